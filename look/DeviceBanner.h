#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The one-line notice strip of a studio window: shows a sentence for 8 seconds or until clicked,
    with a button for what to do about it when the notice offers one. */
class DeviceBanner : public juce::Component,
                     public juce::Timer
{
public:
    DeviceBanner();

    /** Shows the message and (re)starts its 8 seconds. */
    void show (const juce::String& message);
    /** Shows the message with a button at its right end; a click on the button hides the banner
        and runs the action. */
    void show (const juce::String& message, const juce::String& buttonText, std::function<void()> action);
    void hide();

    const juce::String& getMessage() const noexcept { return message; }
    /** The button of a notice that offers one; hidden otherwise. */
    juce::TextButton& getActionButton() noexcept    { return actionButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    juce::String message;
    juce::TextButton actionButton;
    std::function<void()> action;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceBanner)
};
} // namespace qm
