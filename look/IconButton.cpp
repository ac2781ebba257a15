/*
 * Draws a rounded fill with a path icon over it, coloured by the button's kind and state. Painting
 * works in stages: the kind and toggle state pick base colours, pressing or hovering alters the
 * fill, and disabling fades the icon. Each stage builds on the one before, so their order matters.
 */
#include "look/IconButton.h"

#include "look/Icons.h"
#include "look/Palette.h"

namespace qm
{
IconButton::IconButton (const juce::String& tooltip, juce::Path iconToUse, Kind kindToUse)
    : juce::Button (tooltip), icon (std::move (iconToUse)), kind (kindToUse)
{
    setTooltip (tooltip);
    setWantsKeyboardFocus (false);
}

void IconButton::setIcon (juce::Path newIcon)
{
    // Setting an equal path again costs no repaint.
    if (newIcon == icon)
        return;

    icon = std::move (newIcon);
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto on = getToggleState();
    auto fill = juce::Colour (0x00000000);
    auto iconColour = palette::text;

    switch (kind)
    {
        case Kind::plain:
            if (on)
                iconColour = palette::accent;
            break;
        case Kind::primary:
            fill = juce::Colour (0xFFFFFFFF);
            iconColour = palette::ink;
            break;
        case Kind::record:
            fill = on ? palette::record : juce::Colour (0x00000000);
            iconColour = on ? juce::Colour (0xFFFFFFFF) : palette::record;
            break;
    }

    // Pressed is tested before highlighted, since both can be true at once. A transparent fill
    // stays invisible however much it is darkened or brightened, so it gets a palette colour
    // instead.
    if (shouldDrawButtonAsDown)
        fill = fill.isTransparent() ? palette::line : fill.darker (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.isTransparent() ? palette::raisedHover : fill.brighter (0.08f);

    // Only the icon fades, to 40% of its alpha; a disabled primary button keeps its white fill.
    if (! isEnabled())
        iconColour = iconColour.withMultipliedAlpha (0.4f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 6.0f);
    icons::drawInWidget (g, icon, bounds, iconColour);
}
} // namespace qm
