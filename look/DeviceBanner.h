#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The one-line notice strip of a studio window: shows a sentence for 8 seconds or until clicked. */
class DeviceBanner : public juce::Component,
                     public juce::Timer
{
public:
    DeviceBanner() = default;

    /** Shows the message and (re)starts its 8 seconds. */
    void show (const juce::String& message);
    void hide();

    const juce::String& getMessage() const noexcept { return message; }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceBanner)
};
} // namespace qm
