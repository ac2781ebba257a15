/*
 * Draws a round button from its kind and its active flag. Activating a record button starts a 30
 * Hz timer whose ticks advance pulsePhase and repaint, and paintButton() turns that phase into the
 * size and strength of a halo. A play button uses no timer, and its halo stays fixed.
 */
#include "look/RoundButton.h"

#include "look/Palette.h"
#include "look/Stage.h"

namespace qm
{
RoundButton::RoundButton (Kind kindToUse)
    : juce::Button (kindToUse == Kind::play ? "Play" : "Record"), kind (kindToUse)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
}

void RoundButton::setActive (bool shouldBeActive)
{
    // A repeated call must not reach startTimerHz(), which would restart the wait for the next
    // tick.
    if (shouldBeActive == active)
        return;

    active = shouldBeActive;

    if (kind == Kind::record && active)
        startTimerHz (30);
    else
        stopTimer();

    repaint();
}

void RoundButton::timerCallback()
{
    // A full sine cycle is a phase of 2, so one pulse lasts 2 / 0.06, about 33 ticks or 1.1
    // seconds.
    pulsePhase += 0.06f;
    repaint();
}

void RoundButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto s = (float) (juce::jmin (getWidth(), getHeight()) - 8);
    const auto ox = ((float) getWidth() - s) / 2.0f, oy = ((float) getHeight() - s) / 2.0f;
    const juce::Rectangle<float> circle { ox, oy, s, s };
    const auto white = juce::Colour (0xFFFFFFFF);

    const auto iconArea = [&] (float q, float shift) {
        return juce::Rectangle<float> (ox + (s - q) / 2.0f + shift, oy + (s - q) / 2.0f, q, q);
    };

    if (kind == Kind::record)
    {
        // u swings between 0 and 1, which moves the halo's alpha between 0.18 and 0.40; an
        // inactive button rests at the low end.
        const auto u = active ? 0.5f + 0.5f * std::sin (pulsePhase * juce::MathConstants<float>::pi) : 0.0f;
        const auto m = 3.0f + 3.0f * u;
        g.setColour (palette::record.withAlpha (0.18f + 0.22f * u));
        g.fillEllipse (circle.expanded (m));
        g.setColour (palette::record.withMultipliedBrightness (shouldDrawButtonAsDown ? 0.85f : (shouldDrawButtonAsHighlighted ? 1.1f : 1.0f)));
        g.fillEllipse (circle);
        stage::drawIcon (g, active ? "stop" : "record", iconArea (0.36f * s, 0.0f), white);
        return;
    }

    g.setColour (white.withAlpha (0.12f));
    g.fillEllipse (circle.expanded (3.0f));
    g.setColour (white.withMultipliedBrightness (shouldDrawButtonAsDown ? 0.85f : 1.0f));
    g.fillEllipse (circle);
    stage::drawIcon (g, active ? "pause" : "play", iconArea (0.38f * s, active ? 0.0f : 0.03f * s), palette::ink);
}
} // namespace qm
