/*
 * Checks the stage look through the pixels, fonts and bounds it produces, from icons, buttons and
 * other controls to the backdrop, the shadow blur and the round buttons. Most tests call one
 * drawing function on an off-screen image and then read single pixels at points chosen from the
 * layout, with some tolerance where colours blend. stage::setStyle attaches a style and an icon to
 * a control, and StageLook draws by them, so the style has to be set before painting. The
 * RoundButton tests instead take snapshots and run the message loop to let the pulse move.
 */
#include <gtest/gtest.h>

#include "look/Icons.h"
#include "look/Palette.h"
#include "look/RoundButton.h"
#include "look/Stage.h"
#include "look/StageLook.h"
#include "tests/support/LookProbe.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    const juce::Colour white { 0xFFFFFFFF };

    // Each test gets its own look. Buttons point to it after setLookAndFeel, so they have to go
    // first; as locals of the test body they do, since the fixture is destroyed after the body
    // returns.
    struct StageLookTest : testing::Test
    {
        StageLook look;

        // Hover and press are passed as arguments, so no mouse is needed. The image has the
        // button's size, which makes the pixel coordinates in the tests the button's own.
        juce::Image paintBackground (juce::TextButton& b, bool over, bool down)
        {
            b.setLookAndFeel (&look);
            return test::paintImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) {
                look.drawButtonBackground (g, b, b.findColour (juce::TextButton::buttonColourId), over, down);
            });
        }

        ~StageLookTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    };
} // namespace

TEST (StageIcons, NamesAreExactAndKnown)
{
    const juce::StringArray names { "play",  "stop",     "record", "headphones", "pause",    "mic",     "note",
                                    "link",  "wave",     "lyrics", "sparkle",    "download", "check",   "external",
                                    "plus",  "studio",   "export", "earlier",    "later" };
    for (const auto& name : names)
        EXPECT_FALSE (stage::iconPath (name).isEmpty()) << name;

    // An unknown name gives an empty path, not a substitute icon; a capital letter or a trailing
    // space is enough to make it unknown.
    for (auto unknown : { "Play", "", "rewind", "play " })
        EXPECT_TRUE (stage::iconPath (unknown).isEmpty()) << unknown;

    // The shared four are the widget icons themselves.
    EXPECT_EQ (stage::iconPath ("play").getBounds(), icons::play().getBounds());
}

TEST (StageIcons, DrawnIconsFillTheirArea)
{
    // The stop square fills all of a 32 x 32 area, whatever its design coordinates.
    const auto image = test::paintImage (32, 32, [] (juce::Graphics& g) { stage::drawIcon (g, "stop", { 0.0f, 0.0f, 32.0f, 32.0f }, palette::pink); });
    // Columns 1 and 30 lie one pixel inside the 32-pixel width, so both are pink only if the
    // square spans nearly all of it.
    EXPECT_TRUE (test::pixelIs (image, 1, 16, palette::pink));
    EXPECT_TRUE (test::pixelIs (image, 30, 16, palette::pink));
}

TEST_F (StageLookTest, ButtonStyles)
{
    juce::TextButton button ("Go");
    button.setSize (100, 40);

    // Empty style: the theme's rounded button.
    auto image = paintBackground (button, false, false);
    EXPECT_TRUE (test::pixelIs (image, 50, 20, palette::raised));

    stage::setStyle (button, "primary", {});
    // Setting a style also changes behaviour: the button gives up keyboard focus and shows the
    // pointing hand.
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    image = paintBackground (button, false, false);
    // The gradient runs from accent at the left to pink at the right. At x 2 of 100 it is already
    // about 2 % along, moving red by roughly 3 steps, which the tolerance of 8 covers.
    EXPECT_TRUE (test::pixelIs (image, 2, 20, palette::accent, 8));
    EXPECT_TRUE (test::pixelIs (image, 97, 20, palette::pink, 8));

    // Disabled primary: 40 % gradient, but a full-strength press overlay.
    button.setEnabled (false);
    image = paintBackground (button, false, false);
    // 40 % of 255 is 102.
    EXPECT_EQ (image.getPixelAt (50, 20).getAlpha(), 102);
    // White at 18 % alone has an alpha of about 46. Laid over the gradient's 102 it gives about 46
    // + 102 x 0.82 = 130, well above the required 46 + 60 = 106.
    const auto pressed = paintBackground (button, false, true).getPixelAt (50, 20);
    const auto overlay = test::paintImage (1, 1, [] (juce::Graphics& g) {
        g.setColour (white.withAlpha (0.18f));
        g.fillAll();
    }).getPixelAt (0, 0);
    EXPECT_GT (pressed.getAlpha(), overlay.getAlpha() + 60);
    // The same button is used for the styles that follow, so it is enabled again first.
    button.setEnabled (true);

    stage::setStyle (button, "danger", {});
    image = paintBackground (button, false, true);
    EXPECT_TRUE (test::pixelIs (image, 50, 20, palette::record.withMultipliedAlpha (0.85f), 3));

    // Any other name is glass.
    for (auto style : { "glass", "anything" })
    {
        stage::setStyle (button, style, {});
        image = paintBackground (button, false, false);
        EXPECT_TRUE (test::pixelIs (image, 50, 20, white.withAlpha (0.065f), 3)) << style;
    }
}

TEST_F (StageLookTest, ButtonFontHeights)
{
    juce::TextButton button ("Go");
    stage::setStyle (button, "primary", {});
    // 14.4 is 0.36 of the button height 40. The same share would be 7.2 at height 20 and 21.6 at
    // height 60, so 11.5 and 15 act as the floor and the ceiling.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 40).getHeight(), 14.4f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 20).getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 60).getHeight(), 15.0f);

    juce::TextButton plain ("Go");
    // Without a style, the same height of 40 gives 12.0 instead of 14.4.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (plain, 40).getHeight(), 12.0f);
}

TEST_F (StageLookTest, IconOnlyButtonIsCentred)
{
    juce::TextButton button;
    button.setSize (60, 40);
    stage::setStyle (button, "glass", "stop");
    button.setLookAndFeel (&look);
    // The text step is painted without the background, so any ink in the image belongs to the icon
    // and the pixels beside it can be expected to be fully transparent.
    const auto image = test::paintImage (60, 40, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });

    // The icon is 1.05 x the font height (14.4) wide and centred: about 22.4 .. 37.6.
    EXPECT_GT (image.getPixelAt (30, 20).getAlpha(), 200);
    // The points at 24, 20 and 40 keep more than a pixel away from the icon's edges at 22.4 and
    // 37.6, so anti-aliasing there cannot sway the result.
    EXPECT_GT (image.getPixelAt (24, 20).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (40, 20).getAlpha(), 0);
}

TEST_F (StageLookTest, SliderStubAndToggleSwitch)
{
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    auto image = test::paintImage (200, 30, [&] (juce::Graphics& g) {
        // The track runs from x 10 to 10 + 180 = 190 and the slider position is passed as 10, its
        // minimum. The thumb is therefore centred on x 10, and x 150 shows bare track.
        look.drawLinearSlider (g, 10, 0, 180, 30, 10.0f, 10.0f, 190.0f, juce::Slider::LinearHorizontal, slider);
    });
    // At its minimum the slider still shows a gradient stub (under the thumb) and the white thumb.
    EXPECT_TRUE (test::pixelIs (image, 10, 15, white));
    EXPECT_TRUE (test::pixelIs (image, 150, 15, white.withAlpha (0.12f), 3));

    juce::ToggleButton toggle ("Hear yourself");
    toggle.setSize (200, 30);
    // Paints whatever state the toggle has at the call, so one helper serves both before and after
    // it is switched on.
    const auto paintToggle = [&] {
        return test::paintImage (200, 30, [&] (juce::Graphics& g) { look.drawToggleButton (g, toggle, false, false); });
    };
    image = paintToggle();
    EXPECT_TRUE (test::pixelIs (image, 12, 15, white));                         // knob left
    EXPECT_TRUE (test::pixelIs (image, 32, 15, white.withAlpha (0.14f), 3));    // track
    toggle.setToggleState (true, juce::dontSendNotification);
    image = paintToggle();
    EXPECT_TRUE (test::pixelIs (image, 30, 15, white));                         // knob right
    // When on, the left end of the track takes the accent colour in place of the 14 % white.
    EXPECT_TRUE (test::pixelIs (image, 4, 15, palette::accent, 12));
}

TEST_F (StageLookTest, TextEditorAndComboBox)
{
    juce::TextEditor editor;
    editor.setSize (200, 30);
    auto image = test::paintImage (200, 30, [&] (juce::Graphics& g) {
        look.fillTextEditorBackground (g, 200, 30, editor);
        look.drawTextEditorOutline (g, 200, 30, editor);
    });
    EXPECT_TRUE (test::pixelIs (image, 100, 15, white.withAlpha (0.065f), 3));
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0); // pill corners

    juce::ComboBox box;
    box.setSize (200, 36);
    stage::setStyle (box, "glass", "note");
    juce::Label label;
    look.positionComboBoxText (box, label);
    // The text starts at 34, clear of the 16-pixel icon that spans 14 to 30, and ends at 34 + 136
    // = 170, leaving 30 pixels on the right for the chevron at 200 - 19 = 181.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (34, 0, 136, 36));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.5f);

    image = test::paintImage (200, 36, [&] (juce::Graphics& g) { look.drawComboBox (g, 200, 36, false, 0, 0, 0, 0, box); });
    // Thin, anti-aliased shapes need not fill any one pixel, so matching pixels are counted over
    // the area where each shape belongs.
    EXPECT_GT (test::countPixels (image, { 14, 10, 16, 16 }, palette::text, 10), 10);  // icon at (h/2 - 4, h/2 - 8)
    EXPECT_GT (test::countPixels (image, { 176, 14, 10, 8 }, palette::dim, 25), 3);    // chevron at width - 19
}

TEST_F (StageLookTest, CardAndBackdrop)
{
    auto image = test::paintImage (400, 300, [] (juce::Graphics& g) { stage::paintBackdrop (g, { 0, 0, 400, 300 }); });
    EXPECT_TRUE (test::pixelIs (image, 399, 0, juce::Colour (0xFF1A0B45), 3));  // top right: gradient start, outside both glows
    EXPECT_TRUE (test::pixelIs (image, 0, 299, palette::base, 3));              // bottom left
    // The point lies 18 % across and 12 % down; more blue there than in the plain corner shows the
    // glow.
    EXPECT_GT (image.getPixelAt (72, 36).getBlue(), image.getPixelAt (399, 0).getBlue()); // the accent glow

    image = test::paintImage (200, 200, [] (juce::Graphics& g) { stage::paintCard (g, { 0.0f, 0.0f, 200.0f, 200.0f }, 12.0f); });
    EXPECT_GT (image.getPixelAt (100, 5).getAlpha(), image.getPixelAt (100, 100).getAlpha()); // sheen on top
    // Equal alpha at the middle and near the bottom shows that the sheen has ended by half height
    // and the fill below is flat.
    EXPECT_EQ (image.getPixelAt (100, 100).getAlpha(), image.getPixelAt (100, 190).getAlpha());

    const auto gradient = stage::accentGradient ({ 10.0f, 20.0f, 100.0f, 40.0f });
    EXPECT_EQ (gradient.getColourAtPosition (0.0), palette::accent);
    EXPECT_EQ (gradient.getColourAtPosition (1.0), palette::pink);
    // The gradient runs level along the middle of the area: y is 20 + 40 / 2 = 40, and x goes from
    // 10 to 10 + 100 = 110.
    EXPECT_EQ (gradient.point1, juce::Point<float> (10.0f, 40.0f));
    EXPECT_EQ (gradient.point2, juce::Point<float> (110.0f, 40.0f));
}

// The blur gives the bytes of JUCE's own shadow blur, edges and rounding included, from the smallest
// image JUCE blurs to a line's glow, on noise and on a shape running off the edges.
TEST (StageBlur, GivesJucesShadowByteForByte)
{
    struct Case { int width, height, radius; };
    // A radius of 28 is close to half the height of 61, so in that case the treatment of the edges
    // affects much of the image.
    const Case cases[] { { 3, 3, 1 }, { 40, 7, 3 }, { 97, 61, 28 }, { 300, 90, 28 } };
    // The fixed seed gives the same noise on each run, so a mismatch can be repeated.
    juce::Random random (7);

    for (const auto& c : cases)
    {
        juce::Image source (juce::Image::SingleChannel, c.width, c.height, true);
        {
            juce::Graphics g (source);
            g.setColour (white);
            // Starting at x -5 and ending one row below the image, the ellipse is cut off by the
            // left and bottom edges.
            g.fillEllipse (-5.0f, 1.0f, (float) c.width * 0.8f, (float) c.height);
        }

        // Noise replaces the right half, leaving the smooth shape on the left and a hard seam
        // between them. The image has a single channel, so the alpha is all that is stored.
        for (int y = 0; y < c.height; ++y)
            for (int x = c.width / 2; x < c.width; ++x)
                source.setPixelAt (x, y, juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) random.nextInt (256)));

        // The shadow of an image is that image blurred, drawn in the shadow's colour.
        juce::Image theirs (juce::Image::SingleChannel, c.width, c.height, true);
        {
            juce::Graphics g (theirs);
            // Opaque white and a zero offset keep the shadow's alpha unscaled and in place, so it
            // can be compared with the blurred image pixel by pixel.
            juce::DropShadow (white, c.radius, {}).drawForImage (g, source);
        }

        // The blur works in place. Assigning a juce::Image shares its pixels, so a real copy is
        // needed to leave the source as it was.
        auto ours = source.createCopy();
        stage::blurAsDropShadow (ours, c.radius);

        // ASSERT ends the test at the first differing pixel, which avoids thousands of messages
        // from one wrong blur.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y).getAlpha(), theirs.getPixelAt (x, y).getAlpha())
                    << c.width << "x" << c.height << " radius " << c.radius << " at " << x << ", " << y;
    }
}

TEST (RoundButton, PulseRunsOnlyForAnActiveRecordButton)
{
    RoundButton record (RoundButton::Kind::record);
    RoundButton play (RoundButton::Kind::play);
    EXPECT_EQ (record.getName(), "Record");
    EXPECT_EQ (play.getName(), "Play");
    EXPECT_FALSE (record.getWantsKeyboardFocus());

    record.setActive (true);
    play.setActive (true);
    // The phase moves in timer callbacks, which need the message loop to run. Once the record
    // button has moved, the play button, active for as long, must still be at 0.
    ASSERT_TRUE (test::pumpUntil ([&] { return record.pulsePhase > 0.0f; }, 10000));
    const auto phase = record.pulsePhase;
    EXPECT_FLOAT_EQ (play.pulsePhase, 0.0f);

    // Active again: the pulse goes on from where it is.
    record.setActive (true);
    EXPECT_GE (record.pulsePhase, phase);

    record.setActive (false);
    // The phase is read after the button is made inactive, so the check holds for whatever value
    // that leaves. Running the loop for 100 ms would let a timer that was still going change it.
    const auto stopped = record.pulsePhase;
    test::pumpMessageLoop (100);
    EXPECT_FLOAT_EQ (record.pulsePhase, stopped);

    // Called by hand, the callback makes exactly one step, which pins the step size at 0.06.
    record.timerCallback();
    EXPECT_FLOAT_EQ (record.pulsePhase, stopped + 0.06f);
}

TEST (RoundButton, Painting)
{
    RoundButton record (RoundButton::Kind::record);
    record.setSize (48, 48);
    auto image = test::snapshot (record);
    // The centre is at 24, so x 8 is 16 pixels out, on the body beyond the icon, and x 2 is 22
    // pixels out, in the halo. The corner lies outside both and stays transparent.
    EXPECT_TRUE (test::pixelIs (image, 8, 24, palette::record));  // body ring outside the icon
    EXPECT_TRUE (test::pixelIs (image, 24, 24, white));           // record dot
    EXPECT_GT (image.getPixelAt (2, 24).getAlpha(), 0);           // halo
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);

    RoundButton play (RoundButton::Kind::play);
    play.setSize (48, 48);
    image = test::snapshot (play);
    // The play button has a white body with an ink icon, where the record button has a coloured
    // body with a white one.
    EXPECT_TRUE (test::pixelIs (image, 8, 24, white));
    EXPECT_TRUE (test::pixelIs (image, 24, 24, palette::ink));
}
} // namespace qm
