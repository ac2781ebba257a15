#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** An icon-only button; the tooltip text is also its name. (JUCE's Button is
    already a SettableTooltipClient.) */
class IconButton : public juce::Button
{
public:
    enum class Kind
    {
        plain = 0,
        primary = 1, /**< white with a dark icon */
        record = 2   /**< red when on */
    };

    IconButton (const juce::String& tooltip, juce::Path icon, Kind kind);

    void setIcon (juce::Path newIcon);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path icon;
    Kind kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace qm
