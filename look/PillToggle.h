#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** A pill-shaped on/off button with an icon, its name as label and an optional badge. (JUCE's
    Button is already a SettableTooltipClient.) */
class PillToggle : public juce::Button
{
public:
    PillToggle (const juce::String& name, juce::Path icon);

    void setBadge (const juce::String& text);
    void setCompact (bool compact); /**< icon only */

    /** The badge's rectangle in local coordinates; empty without a badge or when compact. */
    juce::Rectangle<int> badgeArea() const;
    int idealWidth() const;

    /** The modifier keys of the last click, for the owner's click handler. */
    juce::ModifierKeys lastModifiers;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void clicked (const juce::ModifierKeys& modifiers) override;

private:
    juce::Path icon;
    juce::String badge;
    bool compact = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillToggle)
};
} // namespace qm
