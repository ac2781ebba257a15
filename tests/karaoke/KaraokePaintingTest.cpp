#include "tests/karaoke/KaraokeTestKit.h"

#include "audio/InputPeaks.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "tests/plugins/PanelTestKit.h"

namespace qm::test
{
namespace
{
/** The colour at a pixel differs from another image's there by more than noise. */
bool differs (const juce::Image& a, const juce::Image& b, int x, int y, int by = 60)
{
    const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
    return std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > by;
}
} // namespace

// The working page's ring: at 0 % an arc of 0.02 of a turn from 12 o'clock, at 100 % the whole ring.
TEST_F (KaraokeViewTest, TheProgressRingShowsAtLeastATouchOfArc)
{
    auto in = inside();
    in.stopTimer();
    in.setWorkJob (std::make_shared<KaraokeJob>(), "Taking the vocals out of Song...");
    const auto centre = in.cancelButton().getBounds().getCentre().translated (0, -210);
    const auto onRing = [&] (double turn)
    {
        const auto a = turn * juce::MathConstants<double>::twoPi;
        return centre + juce::Point<int> (juce::roundToInt (75.0 * std::sin (a)), juce::roundToInt (-75.0 * std::cos (a)));
    };

    in.setWorkProgress (0.0);
    const auto none = snapshot (*view);
    in.setWorkProgress (1.0);
    const auto full = snapshot (*view);
    in.setWorkProgress (0.5);
    const auto half = snapshot (*view);

    const auto start = onRing (0.01), beyond = onRing (0.06), quarter = onRing (0.25), late = onRing (0.75);
    EXPECT_FALSE (differs (none, full, start.x, start.y)) << "the first 0.02 turn is drawn at 0 %";
    EXPECT_TRUE (differs (none, full, beyond.x, beyond.y));
    EXPECT_TRUE (differs (none, half, quarter.x, quarter.y));
    EXPECT_FALSE (differs (none, half, late.x, late.y));
    EXPECT_TRUE (differs (none, full, late.x, late.y));

    const float along = (float) (quarter.x - (centre.x - 75)) / 150.0f;
    EXPECT_TRUE (pixelIs (full, quarter.x, quarter.y, palette::accent.interpolatedWith (palette::pink, along), 30));
    saveScreenshot (*view, "karaoke-working-page.png");
}

// Under the position slider each audible take with audio gets a bar at its place in the song, at
// most three; the level dot shows the input's class, red for 3 s after clipping.
TEST_F (KaraokeViewTest, TakeBarsAndTheLevelDot)
{
    const auto song = makeSong ("Bars", 6.0);
    addTakes (song, 4, [] (Session& s) { takes::setAudible (s, 3, false); });   // the second take is off: no bar

    view->openSong (song);
    auto in = inside();
    in.stopTimer();
    ASSERT_EQ (takes::list (*in.session()).size(), 5u);

    const auto slider = in.positionSlider().getBounds();
    const float trackX = (float) slider.getX() + 10.0f, trackWidth = (float) slider.getWidth() - 20.0f;
    const auto barAt = [&] (int drawn, double start)
    {
        const int x0 = juce::roundToInt (trackX + trackWidth * (float) (start / 6.0));
        const int x1 = juce::roundToInt (trackX + trackWidth * (float) ((start + 1.0) / 6.0));
        return juce::Rectangle<int> (x0 + 2, slider.getCentreY() + 12 + 5 * drawn, x1 - x0 - 4, 3);
    };

    const auto image = snapshot (*view);
    struct Bar { int drawn; double start; int number; };

    for (const auto b : { Bar { 0, 1.0, 1 }, Bar { 1, 3.0, 3 }, Bar { 2, 4.0, 4 } })
        EXPECT_GT (countPixels (image, barAt (b.drawn, b.start), takeColour (b.number), 40), 20) << "take " << b.number;

    EXPECT_EQ (countPixels (image, barAt (0, 2.0), takeColour (2), 40), 0) << "a take switched off";
    EXPECT_EQ (countPixels (image, barAt (3, 4.0).expanded (0, 2), takeColour (5), 40), 0) << "no fourth bar";

    // The level dot, class by class.
    const auto dot = in.levelArea().getCentre();
    const auto glowOnly = dot.translated (8, 0);
    in.setInputPeak (0.0f);
    const auto silent = snapshot (*view);

    struct Level { float peak; juce::Colour colour; };

    for (const auto l : { Level { 0.01f, palette::ok }, Level { 0.6f, palette::amber }, Level { 0.99f, palette::record } })
    {
        in.setInputPeak (l.peak);
        const auto shown = snapshot (*view);
        EXPECT_TRUE (pixelIs (shown, dot.x, dot.y, l.colour, 3)) << l.peak;
        EXPECT_TRUE (differs (shown, silent, glowOnly.x, glowOnly.y)) << "glow at " << l.peak;
    }

    // A clipping input stays red for 3 s after its last clipping peak.
    double now = 1000.0;
    in.setClock ([&] { return now; });
    device().setInputSignal (0, [] (juce::int64) { return 1.0f; });
    device().pump (4);
    in.tick();
    device().setInputSignal (0, {});
    device().pump (4);
    now += 2900.0;
    in.tick();
    EXPECT_TRUE (pixelIs (snapshot (*view), dot.x, dot.y, palette::record, 3));
    now += 200.0;
    in.tick();
    EXPECT_FALSE (pixelIs (snapshot (*view), dot.x, dot.y, palette::record, 40));
    saveScreenshot (*view, "karaoke-song-page.png");
}

// The notice pill: its text's width plus 40 px, at most the view's width less 80, centred, its
// bottom 24 px above the view's bottom, or 14 px above the bottom strip on the song page.
TEST_F (KaraokeViewTest, TheNoticePillSitsAboveTheBottom)
{
    auto in = inside();
    in.stopTimer();
    const auto font = uiFont (13.5f, 1);

    struct Case { juce::String text; int page; };

    for (const auto& c : { Case { "Short notice.", 0 }, Case { juce::String::repeatedString ("A very long notice. ", 12), 0 },
                           Case { "On the song page.", 2 } })
    {
        if (c.page == 2 && in.page() != 2)
            view->openSong (makeSong ("Pill"));

        view->showNotice ({});
        const auto without = snapshot (*view);
        view->showNotice (c.text);
        const auto with = snapshot (*view);

        const int width = juce::jmin ((int) std::ceil (font.getStringWidthFloat (c.text)) + 40, 1100 - 80);
        const int bottom = c.page == 2 ? 720 - 158 - 14 : 720 - 24;
        const int left = (1100 - width) / 2, y = bottom - 18;

        EXPECT_TRUE (differs (with, without, left + 6, y, 4)) << c.text;
        EXPECT_TRUE (differs (with, without, left + width - 6, y, 4)) << c.text;
        EXPECT_FALSE (differs (with, without, left - 4, y, 4)) << c.text;
        EXPECT_FALSE (differs (with, without, left + width + 4, y, 4)) << c.text;
        EXPECT_FALSE (differs (with, without, 550, bottom + 4, 4)) << c.text;
        EXPECT_TRUE (differs (with, without, left + 30, bottom - 33, 4)) << c.text;
    }
}

// Pictures of the pages and of a sheet for people to look at.
TEST_F (KaraokeViewTest, Screenshots)
{
    view->showNotice ("Songs you prepare are kept here.");
    saveScreenshot (*view, "karaoke-home-page.png");

    auto sheet = std::make_unique<stage::Sheet> ("mic", "Name this take", "Who sang it? The name shows in the list of takes.", "Save", "check");
    sheet->addEditor ("Ana", "A name, like the singer's", false);
    inside().showSheet (std::move (sheet));
    saveScreenshot (*view, "karaoke-sheet.png");
}
} // namespace qm::test
