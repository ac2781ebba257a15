/*
 * Paints a round letter button in one of two styles, chosen by the toggle state: a filled disc
 * when on, an outlined ring when off. The constructor stores the two "on" colours and turns
 * keyboard focus off; all other colours come from the palette at paint time.
 */
#include "look/Toggle.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace qm
{
Toggle::Toggle (const juce::String& letter, juce::Colour on, juce::Colour onText)
    : juce::Button (letter), onColour (on), onTextColour (onText)
{
    setButtonText (letter);
    setWantsKeyboardFocus (false);
}

void Toggle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = getWidth(), h = getHeight();
    // The circle takes the shorter side less one pixel and is centred: a 24 by 20 button gives a
    // diameter of 19 at x 2.5, y 0.5.
    const auto d = juce::jmin (w, h) - 1;
    const auto circle = juce::Rectangle<float> ((float) (w - d) / 2.0f, (float) (h - d) / 2.0f, (float) d, (float) d);
    juce::Colour letterColour;

    if (getToggleState())
    {
        // The glow goes down before the disc, which then covers its middle and leaves only the
        // halo.
        if (onColour == palette::record)
        {
            juce::Path glow;
            glow.addEllipse (circle);
            juce::DropShadow (onColour.withAlpha (0.7f), 8, {}).drawForPath (g, glow);
        }

        g.setColour (shouldDrawButtonAsDown ? onColour.darker (0.15f) : onColour);
        g.fillEllipse (circle);
        letterColour = onTextColour;
    }
    else
    {
        // Pressed wins over hovered; at rest the fill is transparent, so only the ring shows.
        g.setColour (shouldDrawButtonAsDown ? palette::line : (shouldDrawButtonAsHighlighted ? palette::raisedHover : juce::Colours::transparentBlack));
        g.fillEllipse (circle);
        g.setColour (shouldDrawButtonAsHighlighted ? palette::faint : palette::line);
        // Insetting by half the line width keeps the one-pixel stroke inside the circle.
        g.drawEllipse (circle.reduced (0.5f), 1.0f);
        letterColour = ! isEnabled() ? palette::faint : (shouldDrawButtonAsHighlighted ? palette::text : palette::dim);
    }

    g.setFont (uiFont (9.5f, 3));
    g.setColour (letterColour);
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}
} // namespace qm
