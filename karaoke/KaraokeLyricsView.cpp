/*
 * Shows the lyrics around the line being sung, which fills from left to right as time passes.
 * moveTo() takes the new time and decides how much to repaint; painting then works out the line
 * again from that time. The sung line's glow and its two fillings are kept as pictures by
 * currentLine() and rebuilt only when its text, place or size changes or they no longer fit the
 * target. Between rebuilds, a frame only moves the split between the two fillings.
 */
#include "karaoke/KaraokeLyricsView.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"

namespace qm
{
namespace
{
constexpr int sideMargin = 32;
constexpr double countdownSeconds = 4.0;
}

KaraokeView::LyricsView::LyricsView()
{
    // Clicks pass through to whatever lies behind the lyrics.
    setInterceptsMouseClicks (false, false);
}

int KaraokeView::LyricsView::rowHeight (int viewHeight)
{
    // At a fifth of the height, the centred row and the two after it end just at the bottom edge:
    // a height of 400 gives 80, with rows at 160, 240 and 320. Below 220 the row stays at 44 and
    // the last one is cut off.
    return juce::jlimit (44, 90, viewHeight / 5);
}

float KaraokeView::LyricsView::currentFontSize (int row)
{
    // The cap takes effect from a row of 79 px; a row of 60 gives 39.6.
    return juce::jmin (0.66f * (float) row, 52.0f);
}

float KaraokeView::LyricsView::otherFontSize (int row)
{
    return juce::jmin (0.4f * (float) row, 28.0f);
}

void KaraokeView::LyricsView::moveTo (double newTime, bool linesChanged)
{
    const int line = lines != nullptr && ! lines->empty() ? lyrics::lineIndexAt (*lines, newTime) : -1;
    // Compared before shownLine is overwritten below. The small repaint also needs a glow picture,
    // whose extent gives the area; before the first line there is none to use, and the countdown
    // lies outside it.
    const bool withinTheLine = ! linesChanged && line >= 0 && line == shownLine && cachedLine.glow.isValid();
    time = newTime;
    shownLine = line;

    // A frame is mostly the sung line's fill moving on: the rows around it wait for the next line.
    if (withinTheLine)
        repaint (juce::Rectangle<int> (cachedLine.glowOrigin.x, cachedLine.glowOrigin.y,
                                       cachedLine.glow.getWidth(), cachedLine.glow.getHeight()));
    else
        repaint();
}

void KaraokeView::LyricsView::paint (juce::Graphics& g)
{
    if (lines != nullptr && ! lines->empty())
        paintLines (g, *lines);
    else
        paintEmpty (g);
}

void KaraokeView::LyricsView::paintLines (juce::Graphics& g, const std::vector<LyricLine>& all)
{
    const auto bounds = getLocalBounds();
    const int cw = juce::jmax (0, bounds.getWidth() - 2 * sideMargin);
    const int x0 = bounds.getX() + sideMargin;
    const int hc = juce::jmax (0, bounds.getHeight());

    const int current = lyrics::lineIndexAt (all, time);
    const int e = rowHeight (bounds.getHeight());
    // The top of row 0, which is centred in the view; row j lies j rows below it.
    const int m = bounds.getY() + (hc - e) / 2;
    const auto row = [&] (int j) { return juce::Rectangle<int> (x0, m + j * e, cw, e); };

    // With current at -1, the loop further down puts the first line in row 1 and leaves row 0
    // empty. The countdown or "Get ready" takes row -1.
    if (current < 0)
    {
        const double untilFirst = all.front().time - time;

        if (untilFirst < countdownSeconds)
        {
            const float cy = (float) (m - e) + (float) e / 2.0f;

            for (int k = 0; k < 3; ++k)
            {
                const float cx = (float) x0 + (float) cw / 2.0f + (float) (k - 1) * 30.0f;
                // The dots light from the left at 3, 2 and 1 seconds before the first line: with
                // 2.5 s to go only the first is pink, with 0.5 s all three. Between 4 and 3 s none
                // is lit.
                g.setColour (untilFirst < 3.0 - k ? palette::pink : juce::Colours::white.withAlpha (0.15f));
                g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ cx, cy }));
            }
        }
        else
        {
            g.setColour (palette::dim);
            g.setFont (uiFont (20.0f, 2));
            g.drawText ("Get ready", row (-1), juce::Justification::centred, true);
        }
    }

    // Indexed by j + 1. The entry for j = 0 is not used, since the sung line is drawn from its
    // pictures.
    static constexpr float otherAlphas[] = { 0.22f, 0.0f, 0.55f, 0.32f };

    for (int j = -1; j <= 2; ++j)
    {
        const int index = current + j;

        if (index < 0 || index >= (int) all.size())
            continue;

        const auto& text = all[(size_t) index].text;

        if (j != 0)
        {
            g.setColour (juce::Colours::white.withAlpha (otherAlphas[j + 1]));
            g.setFont (uiFont (otherFontSize (e), 2));
            g.drawFittedText (text, row (j), juce::Justification::centred, 1);
            continue;
        }

        const auto& line = currentLine (g, text, row (0), currentFontSize (e));
        const auto b = line.path.getBounds();

        const float p = lyrics::lineProgress (all, index, time);
        // The split follows the width of the text, not of the row: text from x = 200, 400 px wide,
        // at a progress of 0.25 splits at 300.
        const int split = juce::roundToInt (b.getX() + p * b.getWidth());

        // Blits of the line's pictures: each frame moves only the split between them.
        g.setOpacity (1.0f);
        g.drawImageAt (line.glow, line.glowOrigin.x, line.glowOrigin.y);

        {
            juce::Graphics::ScopedSaveState state (g);
            // The two clips meet at the split, so each column shows one filling only and the white
            // never lies under the coloured part.
            g.reduceClipRegion (0, 0, split, getHeight());
            line.sung.drawTo (g);
        }

        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (split, 0, getWidth() - split, getHeight());
            line.unsung.drawTo (g);
        }
    }
}

// Returns the cached line, building it first if needed. The reference is to the one cache entry,
// so the next call for another line overwrites what it refers to.
const KaraokeView::LyricsView::CurrentLine& KaraokeView::LyricsView::currentLine (juce::Graphics& target, const juce::String& text,
                                                                                 juce::Rectangle<int> area, float fontSize)
{
    // Testing the sung picture is enough for both, as they are made for the same target and area.
    if (cachedLine.glow.isValid() && cachedLine.text == text && cachedLine.area == area && cachedLine.fontSize == fontSize
        && cachedLine.sung.fits (target, cachedLine.sung.getArea()))
        return cachedLine;

    // Emptying the path matters too: createPath() adds to the path it is given, and the old line's
    // outlines would stay in it.
    cachedLine = { text, area, fontSize, {}, {}, {}, {}, {} };

    juce::GlyphArrangement glyphs;
    // An empty line is drawn as "~", so that there is still an outline to fill and a width to
    // split.
    glyphs.addFittedText (uiFont (fontSize, 3), text.isEmpty() ? juce::String ("~") : text,
                          (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                          juce::Justification::centred, 1);
    glyphs.createPath (cachedLine.path);

    // JUCE's own shadow, made once as an alpha image of its whole extent and coloured: painting that
    // image later gives the same pixels as drawing the shadow each frame.
    constexpr int glowRadius = 28;
    // 29 px are added on each side, so text of 400 x 50 makes an image of 458 x 108.
    const auto extent = cachedLine.path.getBounds().getSmallestIntegerContainer().expanded (glowRadius + 1);
    juce::Image mask (juce::Image::SingleChannel, juce::jmax (1, extent.getWidth()), juce::jmax (1, extent.getHeight()), true);
    cachedLine.glowOrigin = extent.getPosition();

    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        // Moves the outline from view coordinates to the mask's, whose origin is the extent's top
        // left corner.
        g.fillPath (cachedLine.path, juce::AffineTransform::translation (-extent.getPosition().toFloat()));
    }

    stage::blurAsDropShadow (mask, glowRadius);
    cachedLine.glow = juce::Image (juce::Image::ARGB, mask.getWidth(), mask.getHeight(), true);

    {
        juce::Graphics g (cachedLine.glow);
        g.setColour (palette::accent.withAlpha (0.55f));
        // The last argument makes the mask a stencil for the current colour, instead of copying
        // its own pixels.
        g.drawImageAt (mask, 0, 0, true);
    }

    // The line filled both ways, sung (pink into the accent across it) and still to sing (white).
    const auto b = cachedLine.path.getBounds();
    const auto textArea = b.getSmallestIntegerContainer().expanded (1);

    const auto fill = [&] (Picture& picture, const juce::FillType& fillType)
    {
        picture.make (target, textArea, [&] (juce::Graphics& g)
        {
            g.setFillType (fillType);
            g.fillPath (cachedLine.path);
        });
    };

    // The gradient spans the whole text, so a letter keeps its colour while the split moves on.
    fill (cachedLine.sung, juce::ColourGradient (palette::pink, b.getX(), 0.0f, palette::accent.brighter (0.3f), b.getRight(), 0.0f, false));
    fill (cachedLine.unsung, juce::Colours::white);
    return cachedLine;
}

void KaraokeView::LyricsView::paintEmpty (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const int cw = juce::jmax (0, bounds.getWidth() - 2 * sideMargin);
    const int x0 = bounds.getX() + sideMargin;
    const int hc = juce::jmax (0, bounds.getHeight());

    // The icon sits 40 px above the middle and the text box 20 px below it: in a height of 400 the
    // icon covers 143 to 177 and the text 180 to 260.
    stage::drawIcon (g, "lyrics",
                     juce::Rectangle<int> (x0 + (cw - 34) / 2, bounds.getY() + (hc - 34) / 2 - 40, 34, 34).toFloat(),
                     palette::dim.withAlpha (0.6f));

    g.setColour (palette::dim);
    g.setFont (uiFont (17.0f, 1));
    g.drawFittedText (emptyText, { x0, bounds.getY() + (hc - 80) / 2 + 20, cw, 80 }, juce::Justification::centred, 3);
}
} // namespace qm
