#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** A round toggle that shows one letter (its button text), such as R, S or M. (JUCE's Button
    is already a SettableTooltipClient.) */
class Toggle : public juce::Button
{
public:
    Toggle (const juce::String& letter, juce::Colour on, juce::Colour onText);

    juce::Colour onColour;
    juce::Colour onTextColour;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};
} // namespace qm
