/*
 * Calls the theme's drawing, font and size methods directly and checks what they produce. State
 * that belongs to a widget, such as toggled, disabled or the look properties, is set on the
 * widget, while hover, press and highlight are passed as arguments. The helpers draw into an image
 * where an untouched pixel reads as transparent black, which is how the tests prove that nothing
 * was drawn. The last test opens a real popup menu instead, because JUCE changes some of the sizes
 * a theme asks for.
 */
#include <gtest/gtest.h>

#include "look/Fonts.h"
#include "look/LookProperties.h"
#include "look/Palette.h"
#include "look/Theme.h"
#include "tests/support/LookProbe.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    // GoogleTest builds a new fixture for each test, so no state carries over in the theme. The
    // widgets are locals of the test bodies and are gone before the theme they point to.
    struct ThemeTest : testing::Test
    {
        Theme theme;

        // Draws the background and outline but no text, so glyphs can't disturb the pixels
        // checked. The theme is set first so that findColour answers from its colour table.
        juce::Image paintButton (juce::TextButton& b, bool over, bool down)
        {
            b.setLookAndFeel (&theme);
            return test::paintImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) {
                // The normal button colour is passed even when the button is toggled on, so the
                // theme has to find the on colour by itself.
                theme.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), over, down);
            });
        }

        // The button area is passed as four zeros, so whatever is drawn must be placed from the
        // width and height of the box.
        juce::Image paintCombo (juce::ComboBox& box)
        {
            box.setLookAndFeel (&theme);
            return test::paintImage (box.getWidth(), box.getHeight(), [&] (juce::Graphics& g) {
                theme.drawComboBox (g, box.getWidth(), box.getHeight(), false, 0, 0, 0, 0, box);
            });
        }

        // The default height of 28 is the one the theme asks for in MenuSizes, so items are drawn
        // at their real height and y 14 is their middle.
        juce::Image paintMenuItem (const juce::PopupMenu::Item& item, bool highlighted, int width = 240, int height = 28)
        {
            return test::paintImage (width, height, [&] (juce::Graphics& g) {
                theme.drawPopupMenuItemWithOptions (g, { 0, 0, width, height }, highlighted, item, juce::PopupMenu::Options());
            });
        }
    };

    // The id is set because JUCE keeps 0 for a menu that was dismissed without a choice.
    juce::PopupMenu::Item menuItem (const juce::String& text)
    {
        juce::PopupMenu::Item item (text);
        item.itemID = 1;
        return item;
    }
} // namespace

TEST_F (ThemeTest, ColourTableFeedsJuceComponents)
{
    // Most entries are spelled out as ARGB numbers, so a changed palette colour fails here as well
    // as a wrong id. The two translucent ones are worked out from the palette because their alpha
    // is part of the check.
    const std::vector<std::pair<int, juce::uint32>> table {
        { juce::ResizableWindow::backgroundColourId, 0xFF0D0C12 }, { juce::TextButton::buttonColourId, 0xFF1A1823 },
        { juce::TextButton::textColourOnId, 0xFFFFFFFF },          { juce::ComboBox::arrowColourId, 0xFF5B586C },
        { juce::TextEditor::backgroundColourId, 0xFF0A090E },      { juce::TextEditor::highlightColourId, palette::accent.withAlpha (0.4f).getARGB() },
        { juce::PopupMenu::backgroundColourId, palette::raised.withAlpha (0.995f).getARGB() },
        { juce::AlertWindow::outlineColourId, 0xFF322E45 },        { juce::Slider::thumbColourId, 0xFFD9D7E3 },
        { juce::GroupComponent::textColourId, 0xFF8D8AA0 },        { juce::ToggleButton::tickDisabledColourId, 0xFF5B586C },
        { juce::CaretComponent::caretColourId, 0xFF7C4DFF },
    };
    for (const auto& [id, argb] : table)
        EXPECT_EQ (theme.findColour (id).getARGB(), argb) << std::hex << id;

    // The colour scheme of LookAndFeel_V4 is a store of its own beside the colour ids. Setting the
    // ids alone would leave it at JUCE's defaults.
    EXPECT_EQ (theme.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::highlightedText).getARGB(), 0xFF000000u);
    EXPECT_EQ (theme.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::menuBackground), palette::raised);
}

TEST_F (ThemeTest, TextButtonStates)
{
    juce::TextButton button ("Go");
    button.setSize (80, 24);

    auto image = paintButton (button, false, false);
    EXPECT_TRUE (test::pixelIs (image, 40, 12, palette::raised));
    // The outline covers just part of this row, so its colour is mixed and needs the wide
    // tolerance.
    EXPECT_TRUE (test::pixelIs (image, 40, 0, palette::lineSoft, 40)); // half-covered outline row

    image = paintButton (button, false, true);
    EXPECT_TRUE (test::pixelIs (image, 40, 12, palette::raised.brighter (0.15f)));

    // Toggled on: the on colour, outlined in its own fill.
    button.setToggleState (true, juce::dontSendNotification);
    image = paintButton (button, false, false);
    EXPECT_TRUE (test::pixelIs (image, 40, 12, palette::accent));
    // The outline would lie in the top two rows; none of its normal colour may be left there.
    EXPECT_EQ (test::countPixels (image, { 0, 0, 80, 2 }, palette::lineSoft, 4), 0);

    // Disabled: half alpha.
    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    image = paintButton (button, false, false);
    EXPECT_TRUE (test::pixelIs (image, 40, 12, palette::raised.withMultipliedAlpha (0.5f), 4));
}

TEST_F (ThemeTest, ChipButtonHasNoOutlineAndUsesMonoFont)
{
    juce::TextButton chip ("1/4");
    chip.setSize (60, 20);
    // The theme reads this property from the component, so a plain TextButton gets the chip look
    // without a class of its own.
    chip.getProperties().set (look::chip, true);

    const auto image = paintButton (chip, true, false);
    EXPECT_TRUE (test::pixelIs (image, 30, 10, palette::raised.brighter (0.1f)));
    // At least 50 of the 60 pixels in the top row must be plain fill; the slack leaves room for
    // the rounded corners. An outline would have replaced the fill here.
    EXPECT_GE (test::countPixels (image, { 0, 0, 60, 1 }, palette::raised.brighter (0.1f), 3), 50); // top edge: fill, no outline
    EXPECT_EQ (test::countPixels (image, { 0, 0, 60, 20 }, palette::lineSoft, 2), 0);

    // The typeface pointers are compared, so the chip has to use the shared mono typeface itself
    // and not an equal looking copy.
    EXPECT_EQ (theme.getTextButtonFont (chip, 20).getTypefacePtr(), fonts::monoTypeface (2));
    EXPECT_FLOAT_EQ (theme.getTextButtonFont (chip, 20).getHeight(), 10.5f);

    juce::TextButton normal ("Go");
    // The font of a normal button depends on the height passed in: 12 at 40 and 11 at 20.
    EXPECT_FLOAT_EQ (theme.getTextButtonFont (normal, 40).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (theme.getTextButtonFont (normal, 20).getHeight(), 11.0f);
}

TEST_F (ThemeTest, ChipComboBoxFollowsTheSelection)
{
    juce::ComboBox box;
    box.setSize (90, 22);
    box.getProperties().set (look::chip, true);
    box.getProperties().set (look::chipIcon, "grid");
    box.addItem ("Off", 1);
    box.addItem ("Bar", 2);

    const auto cy = 11;
    // Nothing selected and the first item look the same: line outline, faint grid.
    for (auto id : { 0, 1 })
    {
        // In JUCE a selected id of 0 means that nothing is selected. No notification is sent, so
        // the look must be worked out from the selection at paint time.
        box.setSelectedId (id, juce::dontSendNotification);
        const auto image = paintCombo (box);
        EXPECT_TRUE (test::pixelIs (image, 45, 0, palette::line, 60)) << id;
        // With cy at 11 the two samples are (9, 8) and (13, 12), two marks of the grid that lie
        // diagonally to each other.
        EXPECT_TRUE (test::pixelIs (image, 9, cy - 3, palette::faint)) << id;
        EXPECT_TRUE (test::pixelIs (image, 13, cy + 1, palette::faint)) << id;
    }

    box.setSelectedId (2, juce::dontSendNotification);
    const auto image = paintCombo (box);
    EXPECT_TRUE (test::pixelIs (image, 9, cy - 3, palette::accent));
    EXPECT_TRUE (test::pixelIs (image, 45, 0, palette::lineSoft, 60));
    EXPECT_TRUE (test::pixelIs (image, 45, 11, palette::raised));

    // The box's own label follows the selection as soon as the box paints.
    juce::Label* ownLabel = nullptr;
    // ComboBox keeps its label private, so it is found by type among the children. The paintCombo
    // call above has already run, and that paint is what recolours the label.
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            ownLabel = l;
    ASSERT_NE (ownLabel, nullptr);
    EXPECT_EQ (ownLabel->findColour (juce::Label::textColourId), palette::dim);

    // Placing the label sets its colour and bounds too.
    juce::Label label;
    theme.positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), palette::dim);
    // The text starts at 16, clear of the icon, and ends at 16 + 72 = 88, which is 2 pixels short
    // of the box's right edge.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (16, 0, 72, 22));
    // Going back to the first item must turn the label faint again, so the colour is set in both
    // directions and not just when a choice is made.
    box.setSelectedId (1, juce::dontSendNotification);
    theme.positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), palette::faint);
}

TEST_F (ThemeTest, ChipComboBoxWithoutGridDrawsTheTurnArrow)
{
    juce::ComboBox box;
    box.setSize (90, 22);
    box.getProperties().set (look::chip, true);
    // No chipIcon is set, so the arrow is drawn in place of the grid. With nothing selected it
    // takes the faint colour.
    const auto image = paintCombo (box);
    EXPECT_GT (test::countPixels (image, { 7, 6, 2, 6 }, palette::faint, 20), 0);   // the arrow's stem at x 8
    EXPECT_EQ (test::countPixels (image, { 20, 6, 20, 10 }, palette::faint, 20), 0); // nothing right of it
}

TEST_F (ThemeTest, NormalComboBoxFocusOutlineAndArrow)
{
    juce::ComboBox box;
    box.setSize (120, 24);
    // The box lacks the chip property, so the same method draws the standard look, with its arrow
    // at x 120 - 10 = 110 on the middle row.
    const auto image = paintCombo (box);
    EXPECT_TRUE (test::pixelIs (image, 60, 12, palette::raised));
    EXPECT_TRUE (test::pixelIs (image, 110, 12, palette::faint, 10)); // arrow centre (width - 10, cy)
    EXPECT_FLOAT_EQ (theme.getComboBoxFont (box).getHeight(), 11.5f);
}

TEST_F (ThemeTest, RotarySliderArcs)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setSize (40, 40);
    // Angles are in radians, clockwise from twelve o'clock. Plus and minus 2.5 is about 143
    // degrees to either side, so position 0.5 points straight up.
    const auto start = -2.5f, end = 2.5f;

    // The position is passed in from 0 to 1 and the slider's own value stays untouched; the slider
    // supplies the properties and the enabled state.
    const auto paint = [&] (float pos) {
        return test::paintImage (40, 40, [&] (juce::Graphics& g) { theme.drawRotarySlider (g, 0, 0, 40, 40, pos, start, end, knob); });
    };

    // Full value: the value arc passes twelve o'clock, at radius size / 2 - 1.5 = 17 from the centre.
    auto image = paint (1.0f);
    EXPECT_TRUE (test::pixelIs (image, 20, 3, palette::accent, 25));
    EXPECT_TRUE (test::pixelIs (image, 20, 20, palette::raisedHover)); // knob body

    // At the start there is no value arc, only the background arc.
    image = paint (0.0f);
    EXPECT_TRUE (test::pixelIs (image, 20, 3, palette::line, 25));
    EXPECT_EQ (test::countPixels (image, { 0, 0, 40, 40 }, palette::accent, 30), 0);

    // A bipolar knob at its centre draws no arc; an arc colour replaces the accent.
    knob.getProperties().set (look::bipolar, true);
    image = paint (0.5f);
    EXPECT_EQ (test::countPixels (image, { 0, 0, 40, 40 }, palette::accent, 30), 0);
    // juce::var has no unsigned 32-bit type, so the colour is stored as an int with the same bits.
    // An opaque colour is then a negative number, which must be turned back to unsigned before
    // use.
    knob.getProperties().set (look::arcColour, (int) palette::teal.getARGB());
    image = paint (1.0f);
    EXPECT_GT (test::countPixels (image, { 28, 0, 12, 40 }, palette::teal, 30), 0);
    // A bipolar arc starts at twelve o'clock, so at full value it lies in the right half. The
    // check stops at x 17, not 20, to leave room for the end of the line at the centre.
    EXPECT_EQ (test::countPixels (image, { 0, 0, 17, 40 }, palette::teal, 30), 0);

    // Disabled: faint value arc.
    knob.setEnabled (false);
    // The arc colour property is still set here, so this shows that the disabled look overrides
    // it.
    image = paint (1.0f);
    EXPECT_EQ (test::countPixels (image, { 0, 0, 40, 40 }, palette::teal, 30), 0);
}

TEST_F (ThemeTest, RotaryLineWidthSwitchesAtThirty)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Width of the background arc at its top, counted down the centre column.
    const auto arcThickness = [&] (int size) {
        const auto image = test::paintImage (size, size, [&] (juce::Graphics& g) {
            theme.drawRotarySlider (g, 0, 0, size, size, 0.0f, -2.5f, 2.5f, knob);
        });
        float covered = 0.0f;
        for (int y = 0; y < 6; ++y) // above the knob body
            covered += image.getPixelAt (size / 2, y).getFloatAlpha();
        return covered;
    };
    // The width steps up between sizes 32 and 33. With the radius of size / 2 - 1.5 used above,
    // that is where the arc's diameter goes from 29 to 30.
    EXPECT_NEAR (arcThickness (32), 2.0f, 0.3f);
    EXPECT_NEAR (arcThickness (33), 2.5f, 0.3f);
}

TEST_F (ThemeTest, LinearSliders)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // Set on the slider itself, so the filled part must take the slider's own track colour over
    // the one in the theme's table.
    slider.setColour (juce::Slider::trackColourId, palette::mute);

    auto image = test::paintImage (200, 20, [&] (juce::Graphics& g) {
        // The position is in pixels, not in slider units: 100 in a range from 0 to 200 puts the
        // thumb in the middle, with the filled part to its left.
        theme.drawLinearSlider (g, 0, 0, 200, 20, 100.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    });
    EXPECT_TRUE (test::pixelIs (image, 50, 10, palette::mute));
    EXPECT_TRUE (test::pixelIs (image, 150, 10, palette::raisedHover));
    EXPECT_TRUE (test::pixelIs (image, 100, 10, palette::fader));
    // Five pixels above the middle row there is nothing, so the track is a thin groove and the
    // area around it stays transparent.
    EXPECT_TRUE (test::pixelIs (image, 150, 5, juce::Colours::transparentBlack));

    // A vertical fader: well track, cap with its grip and shade rows.
    image = test::paintImage (40, 200, [&] (juce::Graphics& g) {
        theme.drawLinearSlider (g, 0, 0, 40, 200, 100.0f, 0.0f, 200.0f, juce::Slider::LinearVertical, slider);
    });
    EXPECT_TRUE (test::pixelIs (image, 20, 30, palette::well, 10));
    // The cap is centred on y 100, where the grip row runs, with the shade row 5 below it. At x 9
    // the same row shows plain cap, so the grip is shorter than the cap is wide.
    EXPECT_TRUE (test::pixelIs (image, 20, 100, juce::Colour (0xFF4A4758)));
    EXPECT_TRUE (test::pixelIs (image, 20, 105, juce::Colour (0xFF9A97A8)));
    EXPECT_TRUE (test::pixelIs (image, 20, 97, palette::fader));
    EXPECT_TRUE (test::pixelIs (image, 9, 100, palette::fader));
}

// The item's text picks the colour of the bar and the text, and case matters: "Delete track" takes
// the record colour, while "delete the word" is drawn like "Rename".
TEST_F (ThemeTest, MenuItemsAndTheDeleteBar)
{
    struct Case
    {
        juce::String text;
        juce::Colour bar;
        juce::Colour textColour;
    };
    const std::vector<Case> cases {
        { "Delete track", palette::record, palette::record },
        { "delete the word", palette::accent, palette::text },
        { "Rename", palette::accent, palette::text },
    };

    for (const auto& c : cases)
    {
        const auto image = paintMenuItem (menuItem (c.text), true);
        EXPECT_TRUE (test::pixelIs (image, 5, 14, c.bar)) << c.text;
        EXPECT_TRUE (test::pixelIs (image, 30, 14, palette::raisedHover)) << c.text;
        EXPECT_GT (test::countPixels (image, { 37, 4, 150, 20 }, c.textColour, 10), 5) << c.text;
        // The first case expects record-coloured text, so its absence can be checked just for the
        // others.
        if (c.textColour != palette::record)
            EXPECT_EQ (test::countPixels (image, { 37, 4, 150, 20 }, palette::record, 10), 0) << c.text;
    }

    // Not highlighted: no panel and no bar; disabled: faint text and no highlight.
    auto image = paintMenuItem (menuItem ("Delete track"), false);
    EXPECT_TRUE (test::pixelIs (image, 5, 14, juce::Colours::transparentBlack));
    auto disabled = menuItem ("Delete track");
    disabled.isEnabled = false;
    // Highlighted is passed as true on purpose: the disabled state has to win over it.
    image = paintMenuItem (disabled, true);
    EXPECT_TRUE (test::pixelIs (image, 5, 14, juce::Colours::transparentBlack));
    EXPECT_GT (test::countPixels (image, { 37, 4, 150, 20 }, palette::faint, 10), 5);
}

TEST_F (ThemeTest, MenuSeparatorTickSwatchAndSubMenu)
{
    juce::PopupMenu::Item separator;
    separator.isSeparator = true;
    auto image = paintMenuItem (separator, false, 200, 9);
    // In a row 9 high the line sits in the middle at y 4. It is inset from the sides, which is why
    // x 4 is still empty.
    EXPECT_TRUE (test::pixelIs (image, 100, 4, palette::lineSoft));
    EXPECT_TRUE (test::pixelIs (image, 4, 4, juce::Colours::transparentBlack));

    auto ticked = menuItem ("Snap");
    ticked.isTicked = true;
    image = paintMenuItem (ticked, false);
    EXPECT_GT (test::countPixels (image, { 15, 8, 11, 12 }, palette::accent, 30), 3);

    auto coloured = menuItem ("Red");
    coloured.colour = palette::record;
    image = paintMenuItem (coloured, false);
    EXPECT_TRUE (test::pixelIs (image, 23, 14, palette::record));

    auto withSub = menuItem ("More");
    // An empty sub-menu is enough: the arrow depends on there being one, not on what it holds.
    withSub.subMenu = std::make_unique<juce::PopupMenu>();
    image = paintMenuItem (withSub, false);
    EXPECT_GT (test::countPixels (image, { 240 - 20, 8, 6, 12 }, palette::dim, 25), 2);
}

TEST_F (ThemeTest, MenuSizes)
{
    juce::PopupMenu::Options options;
    int w = 0, h = 0;
    // The second argument marks a separator. Its size is a fixed 60 by 9, whatever the text says.
    theme.getIdealPopupMenuItemSizeWithOptions ("Rename", true, 0, w, h, options);
    EXPECT_EQ (w, 60);
    EXPECT_EQ (h, 9);

    theme.getIdealPopupMenuItemSizeWithOptions ("Rename", false, 0, w, h, options);
    EXPECT_EQ (h, 28);
    // The text width is rounded up so that the last glyph isn't cut off, then 110 is added for the
    // space beside the text.
    EXPECT_EQ (w, (int) std::ceil (uiFont (12.5f, 1).getStringWidthFloat ("Rename")) + 110);

    // Section headers are sized by their name as given, not upper-cased.
    const auto wanted = Theme::sectionHeaderSize ("Effects");
    EXPECT_EQ (wanted.y, 26);
    EXPECT_EQ (wanted.x, (int) std::ceil (uiFont (9.5f, 2).withExtraKerningFactor (0.08f).getStringWidthFloat ("Effects")) + 40);
    // Capitals are wider, so this comparison would fail if the name were upper-cased before it is
    // measured.
    EXPECT_LT (wanted.x, Theme::sectionHeaderSize ("EFFECTS").x);

    // JUCE grows a header's request by half its height and a quarter of its width.
    theme.getIdealPopupMenuItemSizeWithOptions ("Effects", false, -1, w, h, options);
    // The request is 18, since 18 + 9 = 27. One less gives 17 + 8 = 25, so no whole number reaches
    // the wanted 26.
    EXPECT_EQ (h + h / 2, 27);
    EXPECT_GE (w + w / 4, wanted.x);
    // Whole-number division skips some widths too: a request of 3 stays 3, but 4 becomes 4 + 1 =
    // 5, so 4 can't be reached. The result may therefore be one pixel over, but not under, which
    // would cut the name short.
    EXPECT_LE (w + w / 4, wanted.x + 1);

    EXPECT_EQ (theme.getPopupMenuBorderSizeWithOptions (options), 10);
    EXPECT_FLOAT_EQ (theme.getPopupMenuFont().getHeight(), 13.0f);
}

TEST_F (ThemeTest, MenuBackgroundIsARoundedPanelWithShadow)
{
    const auto image = test::paintImage (200, 100, [&] (juce::Graphics& g) { theme.drawPopupMenuBackground (g, 200, 100); });
    EXPECT_TRUE (test::pixelIs (image, 100, 50, palette::raised));
    EXPECT_TRUE (test::pixelIs (image, 100, 4, palette::line, 30));
    EXPECT_GT (image.getPixelAt (100, 98).getAlpha(), 0);   // shadow below the panel
    // The corner outside the rounded panel and its shadow stays fully transparent, which looks
    // right on screen only in a window that isn't opaque.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (ThemeTest, TooltipBoundsAndPainting)
{
    const juce::Rectangle<int> parent { 0, 0, 1000, 800 };
    const auto shortTip = theme.getTooltipBounds ("Loop", { 100, 100 }, parent);
    // The tip is placed 12 right of and 18 below the mouse position.
    EXPECT_EQ (shortTip.getPosition(), juce::Point<int> (112, 118));
    EXPECT_EQ (shortTip.getHeight(), 26);
    EXPECT_EQ (shortTip.getWidth(), (int) std::ceil (uiFont (12.0f, 0).getStringWidthFloat ("Loop")) + 18);

    const auto longTip = theme.getTooltipBounds (juce::String::repeatedString ("very long tip ", 40), { 990, 790 }, parent);
    // The width is capped at 320, and the tip is moved back inside its parent: x is 1000 - 320 =
    // 680 and y is 800 - 26 = 774.
    EXPECT_EQ (longTip, juce::Rectangle<int> (680, 774, 320, 26));

    const auto tiny = theme.getTooltipBounds (juce::String::repeatedString ("x", 100), { 5, 5 }, { 0, 0, 100, 20 });
    // The parent is lower than a tip's 26 pixels, so moving isn't enough and the tip shrinks to
    // the parent's size.
    EXPECT_EQ (tiny, juce::Rectangle<int> (0, 0, 100, 20));

    const auto image = test::paintImage (80, 26, [&] (juce::Graphics& g) { theme.drawTooltip (g, "Tip", 80, 26); });
    EXPECT_TRUE (test::pixelIs (image, 0, 13, palette::line));
    EXPECT_TRUE (test::pixelIs (image, 70, 13, palette::raisedHover));
}

TEST_F (ThemeTest, ScrollbarThumbOnly)
{
    juce::ScrollBar bar (true);
    const auto paint = [&] (bool over) {
        // The thumb starts at 20 and is 40 long, so it covers y 20 to 60. The sample at y 80
        // proves that no track is drawn, and the one at x 1 that the thumb is narrower than the
        // bar.
        return test::paintImage (12, 100, [&] (juce::Graphics& g) { theme.drawScrollbar (g, bar, 0, 0, 12, 100, true, 20, 40, over, false); });
    };
    auto image = paint (false);
    EXPECT_TRUE (test::pixelIs (image, 6, 40, palette::line));
    EXPECT_TRUE (test::pixelIs (image, 1, 40, juce::Colours::transparentBlack));
    EXPECT_TRUE (test::pixelIs (image, 6, 80, juce::Colours::transparentBlack));
    image = paint (true);
    EXPECT_TRUE (test::pixelIs (image, 6, 40, palette::faint));
}
} // namespace qm

namespace qm
{
// Goes through JUCE's real menu window, since the sizes the theme returns aren't the final ones
// there.
TEST (ThemeMenu, RealMenuItemsTakeTheirSizes)
{
    Theme theme;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&theme);
    menu.addSectionHeader ("Effects");
    menu.addItem (1, "Rename");
    menu.addSeparator();
    menu.addItem (2, "Delete track");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 100, 100, 1, 1 }));

    juce::Component* window = nullptr;
    // The menu opens asynchronously and its window class is private to JUCE, so it is looked for
    // among the desktop's components. Having at least four children, one for each entry added
    // above, tells it apart.
    test::pumpUntil ([&] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getNumChildComponents() >= 4)
                window = c;
        return window != nullptr;
    }, 3000);
    ASSERT_NE (window, nullptr);

    std::vector<int> heights;
    for (auto* item : window->getChildren())
        if (item->isVisible() && item->getHeight() > 0)
            heights.push_back (item->getHeight());

    // JUCE 7 cannot make a header exactly 26 high: it grows the request by half, so 27 it is.
    EXPECT_EQ (heights, (std::vector<int> { 27, 28, 9, 28 }));
    // JUCE makes the menu window opaque when the menu background colour is. The alpha of 0.995 in
    // the colour table is just low enough to prevent that, so the corners and the shadow can show
    // what lies behind.
    EXPECT_FALSE (window->isOpaque());

    // The window closes through the message loop, so the pump lets it go while the theme it draws
    // with still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpMessageLoop (50);
}
} // namespace qm
