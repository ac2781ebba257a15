/*
 * Draws the program's standard widgets in the palette's colours and measures the ones whose size
 * depends on their text. The constructor fills the colour table, which several drawing methods
 * read back through findColour() so that a single widget can override an entry; other colours come
 * straight from the palette. Properties set on a widget switch buttons and combo boxes to a
 * compact chip form and change a rotary slider's arc. Measuring and drawing share their fonts and
 * margins, so a change to one side of a pair, such as menu items or tooltips, usually needs the
 * same change in the other.
 */
#include "look/Theme.h"

#include "look/Fonts.h"
#include "look/Icons.h"
#include "look/LookProperties.h"
#include "look/Palette.h"

namespace qm
{
namespace
{
    const juce::Colour pureWhite { 0xFFFFFFFF };

    // JUCE 7 enlarges what a section header asks for by half its height and a quarter of its width;
    // this gives the smallest request that still comes out at least as large as wanted.
    int requestBeforeGrowth (int wanted, int divisor)
    {
        // The rounded-down start can fall short, so the loop steps up. For 26 with divisor 2 it
        // starts at 17, which grows to 25, and settles on 18, which grows to 27. For 100 with
        // divisor 4 the start of 80 already gives 100.
        int request = (wanted * divisor) / (divisor + 1);
        while (request + request / divisor < wanted)
            ++request;
        return request;
    }

    juce::Font menuItemFont() { return uiFont (12.5f, 1); }
    juce::Font sectionHeaderFont() { return uiFont (9.5f, 2).withExtraKerningFactor (0.08f); }

    void strokeOpenPath (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float width)
    {
        g.fillPath (icons::strokeOutline (icons::polyline (points, false), width, true));
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float r, float from, float to, float width)
    {
        // Angles are in radians, clockwise from twelve o'clock, as JUCE's rotary sliders use them.
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

// The scheme colours the widgets that the table below does not name. The table is applied
// afterwards, so its entries win.
Theme::Theme()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::ColourScheme (palette::base, palette::panel, palette::raised, palette::lineSoft,
                                                                palette::text, palette::accent, juce::Colour (0xFF000000),
                                                                palette::accent, palette::text))
{
    using namespace juce;
    // The popup menu's background is kept just short of opaque because JUCE makes a menu's window
    // opaque when this colour is, and the rounded corners and shadow need see-through pixels.
    const std::initializer_list<std::pair<int, Colour>> colours {
        { ResizableWindow::backgroundColourId, palette::base },
        { TextButton::buttonColourId, palette::raised },
        { TextButton::buttonOnColourId, palette::accent },
        { TextButton::textColourOffId, palette::text },
        { TextButton::textColourOnId, pureWhite },
        { ComboBox::backgroundColourId, palette::raised },
        { ComboBox::outlineColourId, palette::lineSoft },
        { ComboBox::textColourId, palette::text },
        { ComboBox::arrowColourId, palette::faint },
        { Label::textColourId, palette::text },
        { Label::textWhenEditingColourId, palette::text },
        { Label::outlineWhenEditingColourId, palette::accent },
        { TextEditor::backgroundColourId, palette::well },
        { TextEditor::outlineColourId, palette::lineSoft },
        { TextEditor::focusedOutlineColourId, palette::accent },
        { TextEditor::highlightColourId, palette::accent.withAlpha (0.4f) },
        { CaretComponent::caretColourId, palette::accent },
        { PopupMenu::backgroundColourId, palette::raised.withAlpha (0.995f) },
        { PopupMenu::textColourId, palette::text },
        { PopupMenu::highlightedBackgroundColourId, palette::accent },
        { PopupMenu::highlightedTextColourId, pureWhite },
        { AlertWindow::backgroundColourId, palette::panel },
        { AlertWindow::textColourId, palette::text },
        { AlertWindow::outlineColourId, palette::line },
        { TooltipWindow::backgroundColourId, palette::raisedHover },
        { TooltipWindow::textColourId, palette::text },
        { ScrollBar::thumbColourId, palette::line },
        { Slider::thumbColourId, palette::fader },
        { Slider::trackColourId, palette::accent },
        { Slider::backgroundColourId, palette::well },
        { Slider::rotarySliderFillColourId, palette::accent },
        { Slider::rotarySliderOutlineColourId, palette::line },
        { ListBox::backgroundColourId, palette::panel },
        { GroupComponent::outlineColourId, palette::lineSoft },
        { GroupComponent::textColourId, palette::dim },
        { ToggleButton::textColourId, palette::text },
        { ToggleButton::tickColourId, palette::accent },
        { ToggleButton::tickDisabledColourId, palette::faint },
    };

    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}

juce::Point<int> Theme::sectionHeaderSize (const juce::String& name)
{
    return { (int) std::ceil (sectionHeaderFont().getStringWidthFloat (name)) + 40, 26 };
}

//==============================================================================
void Theme::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                           int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    // The thumb keeps 3 pixels free on both sides across the bar; its position and length along
    // the bar come from JUCE unchanged.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + 3, thumbStartPosition, width - 6, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + 3, thumbSize, height - 6);
    g.setColour (isMouseOver || isMouseDown ? palette::faint : palette::line);
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

juce::Typeface::Ptr Theme::getTypefaceForFont (const juce::Font& font)
{
    // Fonts that name no typeface of their own carry JUCE's default sans-serif placeholder, and
    // those are switched to Inter. A font that asks for a particular typeface keeps it through the
    // base class.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return fonts::interTypeface (font.isBold() ? 2 : 0);

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void Theme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f);

    // A chip takes the colour it is given and reacts to the mouse, but shows no toggle state,
    // disabled state or outline here.
    if (look::flag (button, look::chip))
    {
        auto colour = backgroundColour;
        if (shouldDrawButtonAsDown)
            colour = colour.brighter (0.2f);
        else if (shouldDrawButtonAsHighlighted)
            colour = colour.brighter (0.1f);

        g.setColour (colour);
        g.fillRoundedRectangle (bounds, 4.0f);
        return;
    }

    const auto on = button.getToggleState();
    const auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    auto fill = base;
    // Disabled is tested first, so a disabled button does not light up under the mouse.
    if (! button.isEnabled())
        fill = base.withMultipliedAlpha (0.5f);
    else if (shouldDrawButtonAsDown)
        fill = base.brighter (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        fill = base.brighter (0.06f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 5.0f);
    // A button that is on gets an outline in its own fill colour, so its edge seems to vanish.
    g.setColour (on ? fill : palette::lineSoft);
    g.drawRoundedRectangle (bounds, 5.0f, 1.0f);
}

juce::Font Theme::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (look::flag (button, look::chip))
        return monoFont (10.5f, 2);

    // The size follows the height up to a cap: a height of 20 gives 11, and from 22 upwards it
    // stays at 12.
    return uiFont (juce::jmin (0.55f * (float) buttonHeight, 12.0f), 2);
}

void Theme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (4, 0), juce::Justification::centred, 1);
}

//==============================================================================
void Theme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Both entry points draw through one method, so menus look the same whichever one is called.
    drawPopupMenuBackgroundWithOptions (g, width, height, juce::PopupMenu::Options());
}

void Theme::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    // The panel stays 4 pixels inside the window to leave room for its shadow, and a tiny window
    // gives zero instead of a negative size.
    const auto w = (float) juce::jmax (width - 8, 0);
    const auto h = (float) juce::jmax (height - 8, 0);
    const juce::Rectangle<float> panelArea { 4.0f, 4.0f, w, h };

    juce::Path shape;
    shape.addRoundedRectangle (panelArea, 8.0f);
    // The shadow goes first so that the panel covers its inner part.
    juce::DropShadow (juce::Colours::black.withAlpha (0.45f), 10, { 0, 3 }).drawForPath (g, shape);

    g.setColour (palette::raised);
    g.fillPath (shape);
    g.setColour (palette::line);
    g.drawRoundedRectangle ({ 4.5f, 4.5f, w - 1.0f, h - 1.0f }, 8.0f, 1.0f);
}

void Theme::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                          const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (item.isSeparator)
    {
        g.setColour (palette::lineSoft);
        g.fillRect (x + 8, y + (h - 1) / 2, w - 16, 1);
        return;
    }

    // The item's text alone marks it as a deletion, and the match is case-sensitive. "Delete
    // track" gets the record colour, while a translated or reworded label is drawn like other
    // items.
    const auto isDelete = item.text.startsWith ("Delete");

    // A disabled item gets no highlight even under the mouse.
    if (isHighlighted && item.isEnabled)
    {
        g.setColour (palette::raisedHover);
        g.fillRoundedRectangle (area.toFloat().reduced (4.0f, 1.0f), 5.0f);
        g.setColour (isDelete ? palette::record : palette::accent);
        g.fillRoundedRectangle ((float) x + 4.0f, (float) y + 6.0f, 3.0f, (float) (h - 12), 1.5f);
    }

    // The row's vertical centre, shared by the tick and the submenu arrow; a row of 28 puts it 14
    // below the top.
    const auto cm = (float) y + 1.0f + (float) (h - 2) / 2.0f;

    // The tick and the colour swatch use the same column on the left, so a ticked item shows no
    // swatch.
    if (item.isTicked)
    {
        juce::Path tick;
        tick.startNewSubPath (0.0f, 4.5f);
        tick.lineTo (3.5f, 8.0f);
        tick.lineTo (10.0f, 1.0f);
        g.setColour (palette::accent);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                      juce::AffineTransform::translation ((float) x + 15.0f, cm - 4.5f));
    }
    else if (! item.colour.isTransparent())
    {
        g.setColour (item.colour);
        g.fillRoundedRectangle ((float) x + 18.0f, (float) y + 1.0f + (float) (h - 12) / 2.0f, 10.0f, 10.0f, 2.5f);
    }

    // Leaves 37 pixels on the left for the tick or swatch and 12 on the right. The 110 added to
    // the ideal width has to cover these 49.
    auto textArea = juce::Rectangle<int> (x + 37, y + 1, w - 49, h - 2);

    if (item.subMenu != nullptr)
    {
        // Keeps the shortcut off the arrow: the text now ends 22 pixels from the right edge, and
        // the arrow begins 19 from it.
        textArea.removeFromRight (10);
        const auto sx = (float) (x + w - 17);
        g.setColour (palette::dim);
        strokeOpenPath (g, { { sx - 2.0f, cm - 4.0f }, { sx + 2.0f, cm }, { sx - 2.0f, cm + 4.0f } }, 1.5f);
    }

    if (item.shortcutKeyDescription.isNotEmpty())
    {
        g.setFont (monoFont (11.0f, 1));
        g.setColour (palette::faint);
        g.drawText (item.shortcutKeyDescription, textArea, juce::Justification::centredRight, true);
    }

    g.setFont (menuItemFont());
    // Disabled wins over deletion, so a disabled delete item is faint.
    g.setColour (! item.isEnabled ? palette::faint : (isDelete ? palette::record : palette::text));
    g.drawText (item.text, textArea, juce::Justification::centredLeft, true);
}

void Theme::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName,
                                                   const juce::PopupMenu::Options&)
{
    g.setFont (sectionHeaderFont());
    g.setColour (palette::faint);
    // The 6 pixels taken off the top push the name down, closer to the items it heads.
    g.drawText (sectionName.toUpperCase(),
                juce::Rectangle<int> (area.getX() + 12, area.getY() + 6, area.getWidth() - 12, area.getHeight() - 6),
                juce::Justification::centredLeft, true);
}

juce::Font Theme::getPopupMenuFont()
{
    return uiFont (13.0f, 0);
}

void Theme::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight, const juce::PopupMenu::Options&)
{
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 9;
        return;
    }

    // JUCE asks for a section header's size with a standard height of -1.
    if (standardMenuItemHeight == -1)
    {
        // The divisors match JUCE's growth: a quarter for the width, a half for the height. A
        // height of 26 is requested as 18 and comes out as 27.
        const auto size = sectionHeaderSize (text);
        idealWidth = requestBeforeGrowth (size.x, 4);
        idealHeight = requestBeforeGrowth (size.y, 2);
        return;
    }

    idealWidth = (int) std::ceil (menuItemFont().getStringWidthFloat (text)) + 110;
    idealHeight = 28;
}

void Theme::preparePopupMenuWindow (juce::Component& window)
{
    // The panel does not cover the window's corners and margin, so an opaque window would leave
    // those pixels undrawn.
    window.setOpaque (false);
}

int Theme::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    // With the panel's edge at 4, the first item starts 6 pixels inside it.
    return 10;
}

//==============================================================================
void Theme::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds { 0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f };
    const auto selectedId = box.getSelectedId();

    // The plain box. Passing true to hasKeyboardFocus() also counts focus on a child, so the
    // outline lights up while the label inside is being edited.
    if (! look::flag (box, look::chip))
    {
        g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (bounds, 5.0f);
        g.setColour (box.hasKeyboardFocus (true) ? palette::accent : palette::lineSoft);
        g.drawRoundedRectangle (bounds, 5.0f, 1.0f);

        // The arrow reaches from 13.5 to 6.5 pixels before the right edge, clear of the label,
        // which positionComboBoxText() ends 16 before it.
        const auto x0 = (float) width - 10.0f, cy = (float) height / 2.0f;
        juce::Path arrow;
        arrow.addTriangle (x0 - 3.5f, cy - 1.5f, x0 + 3.5f, cy - 1.5f, x0, cy + 2.5f);
        g.setColour (palette::faint);
        g.fillPath (arrow);
        return;
    }

    g.setColour (box.isMouseOver (true) ? palette::raisedHover : palette::raised);
    g.fillRoundedRectangle (bounds, 4.0f);
    // JUCE reports 0 for no selection, and a chip treats id 1 the same way: both get the stronger
    // outline and faint text. Choices that should look set need ids from 2 upwards.
    g.setColour (selectedId > 1 ? palette::lineSoft : palette::line);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    // The label's colour follows the selection, which does not resize the box.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setColour (juce::Label::textColourId, selectedId < 2 ? palette::faint : palette::dim);

    const auto cy = (float) height / 2.0f;

    if (look::text (box, look::chipIcon) == "grid")
    {
        // Four squares of 3 pixels with one pixel between them, from 8 to 15 across, so they end
        // before the label at 16.
        g.setColour (selectedId > 1 ? palette::accent : palette::faint);
        for (auto sx : { 8.0f, 12.0f })
            for (auto sy : { cy - 4.0f, cy })
                g.fillRect (sx, sy, 3.0f, 3.0f);
        return;
    }

    // Any other icon name, or none, gets this bent arrow.
    g.setColour (palette::faint);
    strokeOpenPath (g, { { 8.0f, cy - 4.0f }, { 8.0f, cy + 1.0f }, { 15.0f, cy + 1.0f } }, 1.2f);
    strokeOpenPath (g, { { 12.5f, cy - 1.5f }, { 15.0f, cy + 1.0f }, { 12.5f, cy + 3.5f } }, 1.2f);
}

juce::Font Theme::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (11.5f, 1);
}

void Theme::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    if (look::flag (box, look::chip))
    {
        // Starts the text just after the icon that drawComboBox() paints.
        label.setBounds (16, 0, box.getWidth() - 18, box.getHeight());
        label.setFont (uiFont (11.0f, 1));
        // Sets the colour for the current selection; drawComboBox() renews it when the choice
        // changes without a new layout.
        label.setColour (juce::Label::textColourId, box.getSelectedId() < 2 ? palette::faint : palette::dim);
        return;
    }

    // The label ends 16 pixels before the right edge, which leaves the arrow free.
    label.setBounds (2, 0, box.getWidth() - 18, box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void Theme::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // Only this style gets the fader; any other style passed here is drawn as a horizontal bar.
    if (style == juce::Slider::LinearVertical)
    {
        const auto cx = fx + fw / 2.0f;
        g.setColour (palette::well);
        g.fillRoundedRectangle (cx - 1.5f, fy, 3.0f, fh, 1.5f);
        g.setColour (palette::fader);
        // The cap is centred on the value, so at either end it can reach 6 pixels past sliderPos.
        g.fillRoundedRectangle (cx - 13.0f, sliderPos - 6.0f, 26.0f, 12.0f, 3.0f);
        g.setColour (juce::Colour (0xFF9A97A8));
        // Whole-pixel rows keep the two lines sharp while the cap moves by fractions. At a
        // sliderPos of 50.4 the cap ends at 56.4, the lower line sits on row 55 and the middle one
        // on row 50.
        g.fillRect (cx - 11.0f, (float) ((int) (sliderPos + 6.0f) - 1), 22.0f, 1.0f);
        g.setColour (juce::Colour (0xFF4A4758));
        g.fillRect (cx - 10.0f, (float) (int) sliderPos, 20.0f, 1.0f);
        return;
    }

    const auto cy = fy + fh / 2.0f;
    g.setColour (palette::raisedHover);
    g.fillRoundedRectangle (fx, cy - 2.0f, fw, 4.0f, 2.0f);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // The filled part runs from the left end to the thumb; a position left of the track gives zero
    // width instead of a negative one.
    g.fillRoundedRectangle (juce::jmin (sliderPos, fx), cy - 2.0f, juce::jmax (sliderPos - fx, 0.0f), 4.0f, 2.0f);
    g.setColour (palette::fader);
    g.fillEllipse (sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);
}

void Theme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                              float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (1.5f);
    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    const auto knob = area.withSizeKeepingCentre (size, size);
    const auto cx = knob.getCentreX(), cy = knob.getCentreY();
    // Leaves room for half the arc's thickness: at a size of 30 the radius is 13.5 and the
    // 2.5-pixel stroke reaches 14.75, still inside 15.
    const auto r = size / 2.0f - 1.5f;
    const auto lineWidth = size >= 30.0f ? 2.5f : 2.0f;

    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const auto& props = slider.getProperties();
    // The property holds the colour as a signed int, where an opaque colour is negative; the cast
    // to uint32 restores the same bits.
    const auto arcColour = props.contains (look::arcColour) ? juce::Colour ((juce::uint32) (int) props[look::arcColour]) : palette::accent;
    // A bipolar slider fills from the middle of its range instead of the start. With a range from
    // 4 to 8 radians and a proportion of 0.25, the angle is 5 and the arc runs from 5 to 6.
    const auto fromAngle = look::flag (slider, look::bipolar) ? (rotaryStartAngle + rotaryEndAngle) / 2.0f : rotaryStartAngle;

    g.setColour (palette::line);
    strokeArc (g, cx, cy, r, rotaryStartAngle, rotaryEndAngle, lineWidth);

    // Rounded stroke ends would leave a dot at the starting point for an arc of almost no length.
    if (std::abs (angle - fromAngle) > 0.01f)
    {
        g.setColour (slider.isEnabled() ? arcColour : palette::faint);
        // The value may lie before the starting point on a bipolar slider, so the ends are put in
        // rising order.
        strokeArc (g, cx, cy, r, juce::jmin (angle, fromAngle), juce::jmax (angle, fromAngle), lineWidth);
    }

    // The knob's radius leaves a gap between it and the arc: at a size of 30 it is 9.5.
    const auto k = r - lineWidth - 1.5f;
    g.setColour (palette::raisedHover);
    g.fillEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k);

    const auto s = std::sin (angle), c = std::cos (angle);
    g.setColour (palette::text);
    // Angle 0 points up and y grows downwards, hence the sine for x and the negative cosine for y.
    // The pointer runs from a fifth of the radius to the knob's edge.
    g.drawLine (cx + 0.2f * k * s, cy - 0.2f * k * c, cx + k * s, cy - k * c, 1.6f);
}

//==============================================================================
juce::Rectangle<int> Theme::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    // The 18 covers the 8 pixels that drawTooltip() keeps free on each side, with 2 to spare. It
    // must grow if those margins do.
    const auto w = juce::jmin ((int) std::ceil (uiFont (12.0f, 0).getStringWidthFloat (tipText)) + 18, 320, parentArea.getWidth());
    const auto h = juce::jmin (26, parentArea.getHeight());
    // The tip sits right of and below the mouse and is pushed back inside the parent area. With an
    // area from 0 to 1000, a width of 200 and the mouse at 950, the wanted 962 becomes 800. The
    // outer jmax gives the left and top edges the last word.
    const auto px = juce::jmax (parentArea.getX(), juce::jmin (screenPos.x + 12, parentArea.getRight() - w));
    const auto py = juce::jmax (parentArea.getY(), juce::jmin (screenPos.y + 18, parentArea.getBottom() - h));
    return { px, py, w, h };
}

void Theme::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (palette::raisedHover);
    g.setColour (palette::line);
    g.drawRect (0, 0, width, height, 1);
    // Must be the font that getTooltipBounds() measures with, or the text would not fit the width
    // worked out there.
    g.setFont (uiFont (12.0f, 0));
    g.setColour (palette::text);
    g.drawFittedText (text, 8, 0, width - 16, height, juce::Justification::centredLeft, 3);
}
} // namespace qm
