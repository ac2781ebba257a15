/*
 * Shows a one-line notice and takes it away again. Both show overloads end in the same code, which
 * stores the message and action, lays out the button and restarts the timer; the timer, a click on
 * the strip and the button all lead to hide, which also drops the action.
 */
#include "look/DeviceBanner.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace qm
{
namespace
{
constexpr int buttonHeight = 22, margin = 16;
}

DeviceBanner::DeviceBanner()
{
    actionButton.onClick = [this]
    {
        // The action may open a window or show another notice: the banner goes first.
        const auto run = action;
        // hide clears action, so the copy made above is what runs. Running it after hide also
        // keeps up a notice that the action itself shows.
        hide();

        if (run)
            run();
    };
    addChildComponent (actionButton);
}

void DeviceBanner::show (const juce::String& newMessage)
{
    show (newMessage, {}, nullptr);
}

void DeviceBanner::show (const juce::String& newMessage, const juce::String& buttonText, std::function<void()> newAction)
{
    message = newMessage;
    action = std::move (newAction);
    actionButton.setButtonText (buttonText);
    // A text without an action, or an action without a text, gives no button.
    actionButton.setVisible (buttonText.isNotEmpty() && action != nullptr);
    // A new button text changes the width it needs although the banner's own size stays the same,
    // so the layout is run by hand.
    resized();
    setVisible (true);
    toFront (false);
    repaint();
    startTimer (8000);
}

void DeviceBanner::hide()
{
    stopTimer();
    setVisible (false);
    actionButton.setVisible (false);
    action = nullptr;
}

void DeviceBanner::timerCallback()
{
    hide();
}

void DeviceBanner::mouseUp (const juce::MouseEvent&)
{
    hide();
}

void DeviceBanner::resized()
{
    // In a 600 px banner, a best width of 80 gives a 104 px button starting at 480.
    const auto width = juce::jmin (juce::jmax (0, getWidth() - 2 * margin),
                                   actionButton.getBestWidthForHeight (buttonHeight) + 24);
    actionButton.setBounds (getWidth() - margin - width, (getHeight() - buttonHeight) / 2, width, buttonHeight);
}

void DeviceBanner::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (palette::raisedHover);
    g.setColour (palette::accent);
    g.fillRect (0, 0, 3, h);
    g.setColour (palette::line);
    g.fillRect (0, h - 1, w, 1);

    // The message and the hint share one strip; a long message runs under the hint, and the hint
    // stands left of a button.
    const auto right = actionButton.isVisible() ? actionButton.getX() - 12 : w - margin;
    const juce::Rectangle<int> textArea { margin, 0, juce::jmax (0, right - margin), h };
    g.setFont (uiFont (12.5f, 1));
    g.setColour (palette::text);
    g.drawText (message, textArea, juce::Justification::centredLeft, true);
    g.setFont (uiFont (11.0f, 0));
    g.setColour (palette::faint);
    g.drawText ("Click to dismiss", textArea, juce::Justification::centredRight, true);
}
} // namespace qm
