#include <gtest/gtest.h>

#include "karaoke/KaraokeLyricsView.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "tests/support/LookProbe.h"

namespace qm::test
{
namespace
{
constexpr int width = 600, height = 400;   // rows of 80 px: row j spans 160 + 80 j .. 240 + 80 j

juce::Image paintLyrics (const std::vector<LyricLine>& lines, double time, int h = height)
{
    KaraokeView::LyricsView view;
    view.setSize (width, h);
    view.lines = &lines;
    view.time = time;
    return paintImage (width, h, [&] (juce::Graphics& g) { view.paint (g); });
}

/** Pixels that are drawn at all inside the area. */
int drawnPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                ++n;

    return n;
}

juce::Rectangle<int> row (int j)     { return { 0, 160 + 80 * j, width, 80 }; }

/** Where the current line's glyphs lie, laid out as the view lays them out. */
juce::Rectangle<float> currentLineBounds (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (uiFont (52.0f, 3), text, 32.0f, 160.0f, (float) width - 64.0f, 80.0f, juce::Justification::centred, 1);
    juce::Path path;
    glyphs.createPath (path);
    return path.getBounds();
}
} // namespace

// Rows are a fifth of the height within 44 to 90 px; the current line is 0.66 of a row (at most
// 52 px) and the others 0.4 (at most 28 px).
TEST (KaraokeLyricsView, RowsAndFontsFollowTheHeight)
{
    EXPECT_EQ (KaraokeView::LyricsView::rowHeight (400), 80);
    EXPECT_FLOAT_EQ (KaraokeView::LyricsView::currentFontSize (80), 52.0f);
    EXPECT_FLOAT_EQ (KaraokeView::LyricsView::otherFontSize (80), 28.0f);
    EXPECT_EQ (KaraokeView::LyricsView::rowHeight (150), 44);
    EXPECT_NEAR (KaraokeView::LyricsView::currentFontSize (44), 29.04f, 1e-4f);
    EXPECT_NEAR (KaraokeView::LyricsView::otherFontSize (44), 17.6f, 1e-4f);
    EXPECT_EQ (KaraokeView::LyricsView::rowHeight (1000), 90);

    // The rows land where their height puts them: the current line in the middle, the next below.
    const std::vector<LyricLine> lines { { 0.0, "Now" }, { 10.0, "Next" } };
    const auto image = paintLyrics (lines, 1.0);
    EXPECT_GT (drawnPixels (image, row (0)), 200);
    EXPECT_GT (drawnPixels (image, row (1).reduced (0, 4)), 100);
    EXPECT_EQ (drawnPixels (image, row (-1)), 0);
}

// Before the first line: three dots that light one a second from 3 s on, or "Get ready" earlier;
// line 0 waits in the row below the middle, which stays empty.
TEST (KaraokeLyricsView, TheCountdownBeforeTheFirstLine)
{
    const std::vector<LyricLine> lines { { 10.0, "First" }, { 12.0, "Second" } };
    const juce::Point<int> dots[] = { { 270, 120 }, { 300, 120 }, { 330, 120 } };
    const auto unlit = juce::Colours::white.withAlpha (0.15f);

    struct Case { double before; int lit; };

    for (const auto c : { Case { 3.5, 0 }, Case { 2.5, 1 }, Case { 1.5, 2 }, Case { 0.5, 3 } })
    {
        SCOPED_TRACE (c.before);
        const auto image = paintLyrics (lines, 10.0 - c.before);

        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE (pixelIs (image, dots[k].x, dots[k].y, k < c.lit ? palette::pink : unlit, 4)) << "dot " << k;

        EXPECT_EQ (countPixels (image, row (-1), palette::dim, 10), 0) << "no Get ready";
        EXPECT_EQ (drawnPixels (image, row (0)), 0);
        EXPECT_GT (drawnPixels (image, row (1)), 100);
        EXPECT_GT (drawnPixels (image, row (2)), 100);
    }

    const auto early = paintLyrics (lines, 10.0 - 4.0);
    EXPECT_FALSE (pixelIs (early, 330, 120, unlit, 4)) << "no dots 4 s ahead";
    EXPECT_GT (countPixels (early, row (-1), palette::dim, 10), 20) << "Get ready";
}

// The current line fills from the left: pink before the split, white after it. The last line lasts
// 4 s and no line less than 0.1 s.
TEST (KaraokeLyricsView, TheCurrentLineFillsToItsProgress)
{
    struct Case
    {
        const char* name;
        std::vector<LyricLine> lines;
        double time;
        float progress;
    };

    const std::vector<Case> cases {
        { "half way", { { 0.0, "MMMMMMMM" }, { 2.0, "Next" } }, 1.0, 0.5f },
        { "the last line lasts 4 s", { { 0.0, "MMMMMMMM" } }, 1.0, 0.25f },
        { "a span of at least 0.1 s", { { 1.0, "MMMMMMMM" }, { 1.05, "Soon" } }, 1.025, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto b = currentLineBounds (c.lines.front().text);
        const auto image = paintLyrics (c.lines, c.time);
        const int y = juce::roundToInt (b.getCentreY());
        const int split = juce::roundToInt (b.getX() + c.progress * b.getWidth());
        const auto sung = juce::Rectangle<int> ((int) b.getX(), y - 3, split - (int) b.getX() - 2, 6);
        const auto unsung = juce::Rectangle<int> (split + 2, y - 3, (int) b.getRight() - split - 4, 6);

        EXPECT_EQ (countPixels (image, sung, juce::Colours::white, 20), 0);
        EXPECT_GT (countPixels (image, unsung, juce::Colours::white, 20), 20);
        EXPECT_GT (countPixels (image, sung.withWidth (12), palette::pink, 40), 5);
        EXPECT_EQ (countPixels (image, unsung, palette::pink, 40), 0);
    }
}

// The current line glows as JUCE's own shadow of its glyphs draws it, and the glow moves on with the
// line and the size: a view that painted other lines and sizes paints what a fresh one paints.
TEST (KaraokeLyricsView, TheGlowIsJucesShadowAndFollowsTheLine)
{
    const std::vector<LyricLine> lines { { 0.0, "Shine on" }, { 2.0, "And glow" }, { 4.0, "And fade" } };
    const auto painted = paintLyrics (lines, 0.5);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (uiFont (52.0f, 3), "Shine on", 32.0f, 160.0f, (float) width - 64.0f, 80.0f, juce::Justification::centred, 1);
    juce::Path path;
    glyphs.createPath (path);
    const auto shadow = paintImage (width, height, [&] (juce::Graphics& g)
    {
        juce::DropShadow (palette::accent.withAlpha (0.55f), 28, {}).drawForPath (g, path);
    });

    // Above the glyphs only the glow is drawn; the line before is not there yet.
    const int glyphTop = (int) path.getBounds().getY();
    int glowing = 0;

    for (int y = glyphTop - 30; y < glyphTop; ++y)
        for (int x = 0; x < width; ++x)
        {
            ASSERT_EQ (painted.getPixelAt (x, y).getARGB(), shadow.getPixelAt (x, y).getARGB()) << x << ", " << y;
            glowing += painted.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        }

    EXPECT_GT (glowing, 300);

    KaraokeView::LyricsView view;
    view.lines = &lines;
    const auto paintNow = [&view] (double time, int h)
    {
        view.setSize (width, h);
        view.time = time;
        return paintImage (width, h, [&] (juce::Graphics& g) { view.paint (g); });
    };

    paintNow (0.5, height);

    struct Step { double time; int h; };

    for (const auto step : { Step { 2.5, height }, Step { 2.6, height }, Step { 2.6, 300 }, Step { 4.5, 300 } })
    {
        SCOPED_TRACE (juce::String (step.time) + " s at " + juce::String (step.h));
        const auto got = paintNow (step.time, step.h);
        const auto fresh = paintLyrics (lines, step.time, step.h);

        for (int y = 0; y < step.h; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ (got.getPixelAt (x, y).getARGB(), fresh.getPixelAt (x, y).getARGB()) << x << ", " << y;
    }
}

// An empty line is an instrumental gap: "~" in the middle; an empty text draws nothing elsewhere.
TEST (KaraokeLyricsView, AnEmptyLineShowsATilde)
{
    const std::vector<LyricLine> lines { { 0.0, "" }, { 5.0, "" } };
    const auto image = paintLyrics (lines, 1.0);
    EXPECT_GT (drawnPixels (image, row (0)), 50);
    EXPECT_EQ (drawnPixels (image, row (1)), 0);

    const auto b = currentLineBounds ("~");
    EXPECT_GT (drawnPixels (image, b.toNearestInt()), 20);
    EXPECT_EQ (drawnPixels (image, row (0).withTrimmedLeft ((int) b.getRight() + 30)), 0) << "only the tilde";
}

// Without lines: the icon and the sentence.
TEST (KaraokeLyricsView, WithoutLinesItShowsItsSentence)
{
    KaraokeView::LyricsView view;
    view.setSize (width, height);
    const auto blank = paintImage (width, height, [&] (juce::Graphics& g) { view.paint (g); });
    view.emptyText = "No lyrics yet.";
    const auto withText = paintImage (width, height, [&] (juce::Graphics& g) { view.paint (g); });

    const juce::Rectangle<int> icon (32 + (536 - 34) / 2, (400 - 34) / 2 - 40, 34, 34);
    EXPECT_GT (drawnPixels (blank, icon), 30);
    const juce::Rectangle<int> textBand (32, (400 - 80) / 2 + 20, 536, 80);
    EXPECT_EQ (drawnPixels (blank, textBand), 0);
    EXPECT_GT (drawnPixels (withText, textBand), 50);
}
} // namespace qm::test
