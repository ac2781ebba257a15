/*
 * Draws buttons, toggles, text fields, combo boxes and sliders from translucent white shapes and
 * accent-to-pink gradients. For text buttons the style property decides: without one the
 * background, font and text come from Theme, with one all three are drawn here, so these methods
 * have to test the same property. Styled buttons and combo boxes also show the icon named in their
 * properties. Toggles, fields and sliders do not consult either property. Nothing is kept between
 * calls, so each paint follows the control's current state.
 */
#include "look/StageLook.h"

#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/LookProperties.h"
#include "look/Palette.h"
#include "look/Stage.h"

namespace qm
{
namespace
{
    const juce::Colour white { 0xFFFFFFFF };

    bool hasIcon (const juce::Component& c)
    {
        return look::text (c, look::icon).isNotEmpty();
    }
} // namespace

void StageLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto style = look::text (button, look::style);
    if (style.isEmpty())
    {
        Theme::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto b = button.getLocalBounds().toFloat().reduced (1.0f);
    // Half the height as corner gives a pill: a 44 pixel button has b 42 high and a corner of 21.
    const auto corner = b.getHeight() / 2.0f;
    const auto e = button.isEnabled() ? 1.0f : 0.4f;

    if (style == "primary")
    {
        g.setGradientFill (stage::accentGradient (b));
        // Opacity applies to the current fill and setting a new fill resets it, so this has to
        // follow the gradient.
        g.setOpacity (e);
        g.fillRoundedRectangle (b, corner);

        // The press overlay is not dimmed with the button.
        if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        {
            g.setColour (white.withAlpha (shouldDrawButtonAsDown ? 0.18f : 0.1f));
            g.fillRoundedRectangle (b, corner);
        }
        return;
    }

    if (style == "danger")
    {
        // The factors multiply, so a disabled button drawn as pressed would have 0.85 * 0.4 = 0.34
        // of the colour's alpha. Hovering changes nothing in this style.
        g.setColour (palette::record.withMultipliedAlpha ((shouldDrawButtonAsDown ? 0.85f : 1.0f) * e));
        g.fillRoundedRectangle (b, corner);
        return;
    }

    // Every other non-empty style ends here, "glass" as well as a name that is not known. Pressed
    // wins over highlighted in the fill, while the outline reacts to highlighting alone.
    const auto fillAlpha = shouldDrawButtonAsDown ? 0.16f : (shouldDrawButtonAsHighlighted ? 0.11f : 0.065f);
    g.setColour (white.withAlpha (fillAlpha * e));
    g.fillRoundedRectangle (b, corner);
    g.setColour (white.withAlpha ((shouldDrawButtonAsHighlighted ? 0.22f : 0.12f) * e));
    g.drawRoundedRectangle (b.reduced (0.5f), corner, 1.0f);
}

juce::Font StageLook::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (look::text (button, look::style).isEmpty())
        return Theme::getTextButtonFont (button, buttonHeight);

    // The font takes 36% of the height within its limits: 36 pixels give 12.96, 44 would give
    // 15.84 and is held at 15, and 30 would give 10.8 and is raised to 11.5.
    return uiFont (juce::jlimit (11.5f, 15.0f, 0.36f * (float) buttonHeight), 2);
}

void StageLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (look::text (button, look::style).isEmpty())
    {
        Theme::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const auto font = getTextButtonFont (button, button.getHeight());
    const auto colour = white.withAlpha (button.isEnabled() ? 0.95f : 0.45f);
    const auto text = button.getButtonText();
    const auto tw = font.getStringWidthFloat (text);
    const auto fh = font.getHeight();
    const auto bw = (float) button.getWidth(), bh = (float) button.getHeight();

    auto x = (bw - tw) / 2.0f;

    if (hasIcon (button))
    {
        const auto s = 1.05f * fh;
        const auto gap = text.isEmpty() ? 0.0f : 8.0f;
        // Icon, gap and text are centred as one group. For a 160 pixel button with text 60 wide
        // and a font 20 high, s = 21, the group is 89 wide, the icon starts at 35.5 and the text
        // at 64.5. Without text the gap is dropped, so the icon alone is centred.
        const auto x0 = (bw - (s + gap + tw)) / 2.0f;
        stage::drawIcon (g, look::text (button, look::icon), { x0, (bh - s) / 2.0f, s, s }, colour);
        x = x0 + s + gap;
    }

    g.setFont (font);
    g.setColour (colour);
    // The two spare pixels keep a rounded text width from cutting the last character, as no
    // ellipsis is used.
    g.drawText (text, juce::Rectangle<float> (x, 0.0f, tw + 2.0f, bh), juce::Justification::centredLeft, false);
}

void StageLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto t = (float) button.getHeight() / 2.0f - 11.0f;
    const juce::Rectangle<float> track { 1.0f, t, 40.0f, 22.0f };
    const auto on = button.getToggleState();

    if (on)
        g.setGradientFill (juce::ColourGradient (palette::accent, 1.0f, t, palette::pink, 41.0f, t, false));
    else
        g.setColour (white.withAlpha (shouldDrawButtonAsHighlighted ? 0.2f : 0.14f));
    g.fillRoundedRectangle (track, 11.0f);

    const auto enabled = button.isEnabled();
    g.setColour (white.withAlpha (enabled ? 1.0f : 0.5f));
    // The 18 pixel knob keeps 2 pixels to the track's end in both states: it spans 3 to 21 when
    // off and 21 to 39 when on, in a track from 1 to 41.
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ on ? 30.0f : 12.0f, t + 11.0f }));

    g.setFont (uiFont (13.5f, 1));
    g.setColour (palette::text.withAlpha (enabled ? 1.0f : 0.5f));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (50, 0, button.getWidth() - 50, button.getHeight()),
                juce::Justification::centredLeft, true);
}

void StageLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (white.withAlpha (0.065f));
    // A 44 pixel field gets a corner of 21.5 and looks like a pill, while a 230 pixel one stops at
    // 22. drawTextEditorOutline() uses the same rectangle and corner, so the two have to change
    // together.
    g.fillRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, juce::jmin (22.0f, ((float) height - 1.0f) / 2.0f));
}

void StageLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // true also counts focus held by a child component of the editor.
    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (focused ? palette::accent : white.withAlpha (0.12f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, juce::jmin (22.0f, ((float) height - 1.0f) / 2.0f),
                            focused ? 1.5f : 1.0f);
}

void StageLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The limits at 0 keep a box smaller than 2 pixels from giving a negative size.
    const juce::Rectangle<float> b { 1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0) };
    const auto corner = b.getHeight() / 2.0f;

    g.setColour (white.withAlpha (box.isMouseOver (true) ? 0.1f : 0.065f));
    g.fillRoundedRectangle (b, corner);
    g.setColour (white.withAlpha (0.12f));
    g.drawRoundedRectangle ({ 1.5f, 1.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f }, corner, 1.0f);

    const auto h = (float) height;
    // The icon is 16 pixels square. In a box 36 high it spans x = 14 to 30, and
    // positionComboBoxText() starts the text at 34.
    if (hasIcon (box))
        stage::drawIcon (g, look::text (box, look::icon), { h / 2.0f - 4.0f, h / 2.0f - 8.0f, 16.0f, 16.0f }, palette::text);

    const auto cx = (float) width - 19.0f, cy = h / 2.0f;
    g.setColour (palette::dim);
    g.fillPath (icons::strokeOutline (icons::polyline ({ { cx - 4.0f, cy - 2.0f }, { cx, cy + 2.0f }, { cx + 4.0f, cy - 2.0f } }, false), 1.5f, true));
}

void StageLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The 16 added to half the height clears the icon by 4 pixels. The 30 taken off at the right
    // leaves room for the arrow, whose centre line spans 23 to 15 pixels from that edge.
    const auto left = hasIcon (box) ? box.getHeight() / 2 + 16 : 16;
    label.setBounds (left, 0, box.getWidth() - left - 30, box.getHeight());
    label.setFont (uiFont (13.5f, 1));
    label.setColour (juce::Label::textColourId, palette::text);
}

void StageLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                                  juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto fx = (float) x, fw = (float) width;
    const auto t = (float) y + (float) height / 2.0f - 2.5f;
    const auto cy = t + 2.5f;

    g.setColour (white.withAlpha (0.12f));
    g.fillRoundedRectangle (fx, t, fw, 5.0f, 2.5f);

    // The filled part is at least 5 pixels long, twice its corner radius, so its ends stay round
    // at the lowest value. The thumb below still uses the true sliderPos.
    const auto p = juce::jmax (sliderPos, fx + 5.0f);
    // The gradient spans the whole track rather than the filled part, so pink shows fully only as
    // the slider nears its right end.
    g.setGradientFill (juce::ColourGradient (palette::accent, fx, cy, palette::pink, fx + fw, cy, false));
    g.fillRoundedRectangle (fx, t, juce::jmax (p - fx, 0.0f), 5.0f, 2.5f);

    g.setColour (palette::accent.withAlpha (slider.isMouseOverOrDragging() ? 0.45f : 0.25f));
    g.fillEllipse (juce::Rectangle<float> (26.0f, 26.0f).withCentre ({ sliderPos, cy }));
    g.setColour (white);
    g.fillEllipse (juce::Rectangle<float> (16.0f, 16.0f).withCentre ({ sliderPos, cy }));
}
} // namespace qm
