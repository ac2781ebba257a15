#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The card over the karaoke song page in which the effects on one take are edited. Only what the
    view needs to own and close it is here until the card itself is built. */
class EffectsSheet : public juce::Component
{
public:
    /** Asks the owner to close the sheet. */
    std::function<void()> onDone;
};
} // namespace qm
