/*
 * Draws a pill-shaped toggle with an icon, a label and an optional badge at the right. The setters
 * store state and repaint only on a real change; idealWidth and badgeArea derive their numbers
 * from the same fonts and margins as paintButton, so the three must be changed together.
 */
#include "look/PillToggle.h"

#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/Palette.h"

namespace qm
{
namespace
{
    juce::Font labelFont() { return uiFont (11.5f, 2); }
    juce::Font badgeFont() { return monoFont (11.0f, 1); }

    int textWidth (const juce::Font& font, const juce::String& text)
    {
        return (int) std::ceil (font.getStringWidthFloat (text));
    }
} // namespace

PillToggle::PillToggle (const juce::String& name, juce::Path iconToUse)
    : juce::Button (name), icon (std::move (iconToUse))
{
    setButtonText (name);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

void PillToggle::setBadge (const juce::String& text)
{
    if (text == badge)
        return;

    // The badge also changes idealWidth, but nothing is resized here; the owner has to lay out
    // again.
    badge = text;
    repaint();
}

void PillToggle::setCompact (bool shouldBeCompact)
{
    if (shouldBeCompact == compact)
        return;

    compact = shouldBeCompact;
    repaint();
}

juce::Rectangle<int> PillToggle::badgeArea() const
{
    if (badge.isEmpty() || compact)
        return {};

    const auto bounds = getLocalBounds();
    // Same width as bw in paintButton: the text plus 18, at most the whole button.
    return bounds.withLeft (bounds.getRight() - juce::jmin (textWidth (badgeFont(), badge) + 18, bounds.getWidth()));
}

int PillToggle::idealWidth() const
{
    if (compact)
        return 34;

    const auto label = textWidth (labelFont(), getButtonText());
    // The label starts at 32 and keeps 12 free on the right, so 46 leaves 2 spare. With a badge
    // the label ends at w - bw - 6, which for this width is label + 40, leaving 8 spare.
    return badge.isEmpty() ? label + 46 : label + textWidth (badgeFont(), badge) + 64;
}

void PillToggle::clicked (const juce::ModifierKeys& modifiers)
{
    // JUCE calls this before the listeners and onClick, so lastModifiers already belongs to the
    // current click when they run.
    lastModifiers = modifiers;
}

void PillToggle::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto on = getToggleState();
    // Half a pixel in, so that the 1 px outline falls on whole pixels inside the bounds.
    const auto b = getLocalBounds().toFloat().reduced (0.5f);
    const auto corner = b.getHeight() / 2.0f;

    auto fill = on ? palette::accent.withAlpha (0.16f) : (shouldDrawButtonAsHighlighted ? palette::raisedHover : palette::raised);
    if (shouldDrawButtonAsDown)
        fill = fill.brighter (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (b, corner);
    g.setColour (on ? palette::accent : palette::lineSoft);
    g.drawRoundedRectangle (b, corner, 1.0f);

    const auto x = 0, y = 0, w = getWidth(), h = getHeight();
    // The room between the 12 px margins; it limits the icon area and the label's start when the
    // button is narrow.
    const auto cw = juce::jmax (w - 24, 0);
    const auto iconArea = compact ? getLocalBounds() : juce::Rectangle<int> (x + 12, y, juce::jmin (cw, 14), h);
    icons::drawInWidget (g, icon, iconArea.toFloat(), on ? palette::accent.brighter (0.3f) : palette::dim);

    if (compact)
        return;

    const auto labelLeft = x + 12 + juce::jmin (cw, 20);
    auto labelRight = x + w - 12;

    if (badge.isNotEmpty())
    {
        const auto bw = juce::jmin (textWidth (badgeFont(), badge) + 18, w);
        g.setFont (badgeFont());
        g.setColour (on ? palette::dim : palette::faint);
        g.drawText (badge, juce::Rectangle<int> (x + w - bw, y, juce::jmax (bw - 12, 0), h), juce::Justification::centredRight, true);
        labelRight = x + w - bw - 6;
    }

    g.setFont (labelFont());
    g.setColour (on ? palette::text : palette::dim);
    // The right edge is never left of the left one, so a button too narrow for its label gets an
    // empty rectangle, not a negative width.
    g.drawText (getButtonText(), juce::Rectangle<int>::leftTopRightBottom (labelLeft, y, juce::jmax (labelLeft, labelRight), y + h),
                juce::Justification::centredLeft, true);
}
} // namespace qm
