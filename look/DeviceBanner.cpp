#include "look/DeviceBanner.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace qm
{
void DeviceBanner::show (const juce::String& newMessage)
{
    message = newMessage;
    setVisible (true);
    toFront (false);
    repaint();
    startTimer (8000);
}

void DeviceBanner::hide()
{
    stopTimer();
    setVisible (false);
}

void DeviceBanner::timerCallback()
{
    hide();
}

void DeviceBanner::mouseUp (const juce::MouseEvent&)
{
    hide();
}

void DeviceBanner::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (palette::raisedHover);
    g.setColour (palette::accent);
    g.fillRect (0, 0, 3, h);
    g.setColour (palette::line);
    g.fillRect (0, h - 1, w, 1);

    // The message and the hint share one strip; a long message runs under the hint.
    const juce::Rectangle<int> textArea { 16, 0, w - 32, h };
    g.setFont (uiFont (12.5f, 1));
    g.setColour (palette::text);
    g.drawText (message, textArea, juce::Justification::centredLeft, true);
    g.setFont (uiFont (11.0f, 0));
    g.setColour (palette::faint);
    g.drawText ("Click to dismiss", textArea, juce::Justification::centredRight, true);
}
} // namespace qm
