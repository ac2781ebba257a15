/*
 * Paints the stage views' backdrop, cards and icons, and blurs shadow images. setStyle() stores a
 * style and an icon name on a control for the look to read when it paints; drawIcon() resolves
 * such a name through iconPath(), which builds a new path from the matching maker. The makers use
 * coordinates between 0 and 16, and since drawIcon() scales the result into its area, their
 * proportions matter rather than their size. The name table is the only lookup state, and it is
 * constant.
 */
#include "look/Stage.h"

#include "look/Icons.h"
#include "look/LookProperties.h"
#include "look/Palette.h"

#include <vector>

namespace qm::stage
{
namespace
{
    const juce::Colour white { 0xFFFFFFFF };

    void paintGlow (juce::Graphics& g, juce::Colour c, float cx, float cy, float r)
    {
        // The outer colour is the same colour at zero alpha, so the glow fades out at radius r
        // without shifting towards another hue.
        g.setGradientFill (juce::ColourGradient (c, cx, cy, c.withAlpha (0.0f), cx + r, cy, true));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    using icons::polyline;

    void addStroked (juce::Path& p, const juce::Path& source, float width, bool round)
    {
        // Icons are filled, not stroked, so a line has to become its outline before it can join
        // the filled shapes in one path.
        p.addPath (icons::strokeOutline (source, width, round));
    }

    void addStar (juce::Path& p, float cx, float cy, float r)
    {
        p.startNewSubPath (cx, cy - r);
        // Each side curves towards the centre, its control point, which gives four sharp tips with
        // hollow sides between them.
        p.quadraticTo (cx, cy, cx + r, cy);
        p.quadraticTo (cx, cy, cx, cy + r);
        p.quadraticTo (cx, cy, cx - r, cy);
        p.quadraticTo (cx, cy, cx, cy - r);
        p.closeSubPath();
    }

    juce::Path pause()
    {
        return icons::roundedRectangles ({ { 4.0f, 3.0f, 3.0f, 10.0f, 1.0f }, { 9.0f, 3.0f, 3.0f, 10.0f, 1.0f } });
    }

    juce::Path mic()
    {
        juce::Path p;
        p.addRoundedRectangle (5.5f, 1.5f, 5.0f, 8.5f, 2.5f);
        juce::Path cradle;
        // JUCE measures arc angles clockwise from the top, so this runs from the right through the
        // bottom to the left. Its lowest point, 7.5 + 4.6 = 12.1, meets the stem that starts at
        // 12.0.
        cradle.addCentredArc (8.0f, 7.5f, 4.6f, 4.6f, 0.0f, juce::MathConstants<float>::halfPi, 1.5f * juce::MathConstants<float>::pi, true);
        addStroked (p, cradle, 1.4f, false);
        p.addRectangle (7.3f, 12.0f, 1.4f, 2.5f);
        p.addRoundedRectangle (5.0f, 14.0f, 6.0f, 1.4f, 0.7f);
        return p;
    }

    juce::Path note()
    {
        juce::Path p;
        p.addEllipse (2.5f, 10.0f, 5.0f, 4.0f);
        p.addEllipse (9.0f, 8.5f, 5.0f, 4.0f);
        p.addRectangle (6.2f, 3.0f, 1.3f, 9.0f);
        p.addRectangle (12.7f, 1.5f, 1.3f, 9.0f);
        // The slanted beam ends at x = 14.0, the right edge of the right stem (12.7 + 1.3), so the
        // outer edges are flush.
        p.addPath (polyline ({ { 6.2f, 3.0f }, { 14.0f, 1.5f }, { 14.0f, 3.6f }, { 6.2f, 5.1f } }, true));
        return p;
    }

    juce::Path link()
    {
        juce::Path links;
        links.addRoundedRectangle (1.5f, 5.5f, 8.0f, 5.0f, 2.5f);
        links.addRoundedRectangle (6.5f, 5.5f, 8.0f, 5.0f, 2.5f);
        juce::Path p;
        addStroked (p, links, 1.5f, false);
        return p;
    }

    juce::Path wave()
    {
        juce::Path p;
        const float heights[] { 4.0f, 8.0f, 12.0f, 7.0f, 10.0f, 5.0f };
        // Each bar is centred on y = 8. The last one starts at 1.5 + 5 * 2.3 = 13.0 and ends at
        // 14.5, leaving the same 1.5 margin as on the left.
        for (int i = 0; i < 6; ++i)
            p.addRoundedRectangle (1.5f + 2.3f * (float) i, 8.0f - heights[i] / 2.0f, 1.5f, heights[i], 0.75f);
        return p;
    }

    juce::Path lyrics()
    {
        return icons::roundedRectangles ({ { 2.0f, 3.0f, 12.0f, 1.6f, 0.8f }, { 2.0f, 7.2f, 9.0f, 1.6f, 0.8f }, { 2.0f, 11.4f, 11.0f, 1.6f, 0.8f } });
    }

    juce::Path sparkle()
    {
        juce::Path p;
        addStar (p, 6.5f, 8.5f, 5.5f);
        addStar (p, 12.5f, 3.5f, 2.6f);
        return p;
    }

    juce::Path download()
    {
        juce::Path p;
        p.addRectangle (7.3f, 1.5f, 1.4f, 8.0f);
        p.addTriangle (3.8f, 7.0f, 12.2f, 7.0f, 8.0f, 11.5f);
        p.addRoundedRectangle (2.0f, 13.0f, 12.0f, 1.5f, 0.75f);
        return p;
    }

    juce::Path check()
    {
        juce::Path p;
        addStroked (p, polyline ({ { 3.0f, 8.5f }, { 6.6f, 12.0f }, { 13.0f, 4.5f } }, false), 2.0f, true);
        return p;
    }

    juce::Path external()
    {
        // The box is left open at its top right corner, where the arrow passes through. The three
        // lines stay separate subpaths and are stroked together.
        juce::Path lines = polyline ({ { 7.0f, 3.0f }, { 3.0f, 3.0f }, { 3.0f, 13.0f }, { 13.0f, 13.0f }, { 13.0f, 9.0f } }, false);
        lines.addPath (polyline ({ { 9.0f, 2.5f }, { 13.5f, 2.5f }, { 13.5f, 7.0f } }, false));
        lines.addPath (polyline ({ { 13.3f, 2.7f }, { 7.5f, 8.5f } }, false));
        juce::Path p;
        addStroked (p, lines, 1.5f, true);
        return p;
    }

    juce::Path plus()
    {
        return icons::roundedRectangles ({ { 7.2f, 2.5f, 1.6f, 11.0f, 0.8f }, { 2.5f, 7.2f, 11.0f, 1.6f, 0.8f } });
    }

    juce::Path studio()
    {
        // The first row holds the three rails, the second their knobs. A knob is 1.2 units wider
        // than its rail on each side.
        return icons::roundedRectangles ({ { 2.0f, 3.0f, 2.0f, 10.0f, 1.0f }, { 7.0f, 3.0f, 2.0f, 10.0f, 1.0f }, { 12.0f, 3.0f, 2.0f, 10.0f, 1.0f },
                                           { 0.8f, 9.0f, 4.4f, 2.2f, 1.0f }, { 5.8f, 5.0f, 4.4f, 2.2f, 1.0f }, { 10.8f, 7.0f, 4.4f, 2.2f, 1.0f } });
    }

    juce::Path exportIcon()
    {
        juce::Path p;
        p.addRectangle (7.3f, 4.5f, 1.4f, 7.5f);
        p.addTriangle (3.8f, 5.5f, 12.2f, 5.5f, 8.0f, 1.0f);
        addStroked (p, polyline ({ { 2.0f, 9.0f }, { 2.0f, 14.0f }, { 14.0f, 14.0f }, { 14.0f, 9.0f } }, false), 1.5f, false);
        return p;
    }

    juce::Path arrow (bool pointsLeft)
    {
        // The shaft overlaps the head by one unit (8 to 9, or 7 to 8 when mirrored), so no seam
        // shows between them. The right arrow is the left one with x replaced by 16 - x.
        juce::Path p;
        if (pointsLeft)
        {
            p.addTriangle (3.0f, 8.0f, 9.0f, 3.5f, 9.0f, 12.5f);
            p.addRoundedRectangle (8.0f, 7.2f, 5.0f, 1.6f, 0.8f);
        }
        else
        {
            p.addTriangle (13.0f, 8.0f, 7.0f, 3.5f, 7.0f, 12.5f);
            p.addRoundedRectangle (3.0f, 7.2f, 5.0f, 1.6f, 0.8f);
        }
        return p;
    }
} // namespace

void paintBackdrop (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF1A0B45), x, y, palette::base, x, y + h, false));
    g.fillRect (area);
    // Both radii follow the width alone: an area of 1000 by 600 at the origin gets glows at (180,
    // 72) with radius 450 and at (880, 492) with radius 400. They reach beyond area, so the clip
    // region decides where they end.
    paintGlow (g, palette::accent.withAlpha (0.22f), x + 0.18f * w, y + 0.12f * h, 0.45f * w);
    paintGlow (g, palette::pink.withAlpha (0.13f), x + w - 0.12f * w, y + h - 0.18f * h, 0.4f * w);
}

void blurAsDropShadow (juce::Image& image, int radius)
{
    // The loops index a line by x, which fits one byte per pixel.
    jassert (image.getFormat() == juce::Image::SingleChannel);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);
    const int w = bitmap.width, h = bitmap.height;

    // JUCE's own blur needs three pixels each way; it is never asked for less.
    if (w <= 2 || h <= 2 || radius <= 0)
        return;

    // JUCE runs 2 * radius passes of a rounded three-pixel average along each row, then along each
    // column, one column at a time. Every pass reads only the pass before, so running each pass over
    // the whole image in 16-bit lanes gives the same bytes while reading memory in order. Each
    // average stays within 0..255, so nothing is lost by not storing bytes between passes.
    std::vector<uint16_t> a ((size_t) (w * h)), b ((size_t) (w * h));

    // Image lines may be padded, whereas the working buffers are packed at exactly w values per
    // row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a[(size_t) (y * w + x)] = bitmap.getLinePointer (y)[x];

    // Adding 1 rounds to the nearest integer: a sum of 5 gives 2 and a sum of 4 gives 1. The
    // largest sum, 3 * 255 = 765, gives 255.
    const auto average = [] (unsigned sum) { return (uint16_t) ((sum + 1) / 3); };

    for (int pass = 0; pass < 2 * radius; ++pass)
    {
        for (int y = 0; y < h; ++y)
        {
            const auto* in = a.data() + y * w;
            auto* out = b.data() + y * w;
            // The divisor stays 3 although there are two pixels, so the missing neighbour counts
            // as zero: two pixels of 255 give 170. The blur therefore fades at the border, and a
            // shape needs a margin around it to keep its full shadow.
            out[0] = average ((unsigned) in[0] + in[1]);

            for (int x = 1; x < w - 1; ++x)
                out[x] = average ((unsigned) in[x - 1] + in[x] + in[x + 1]);

            out[w - 1] = average ((unsigned) in[w - 2] + in[w - 1]);
        }

        // The newest pass is in a after each swap, so the next loop and the final copy can read a
        // whatever the number of passes.
        std::swap (a, b);
    }

    for (int pass = 0; pass < 2 * radius; ++pass)
    {
        for (int y = 0; y < h; ++y)
        {
            // Clamping keeps the pointers inside the buffer. In the first and last row the clamped
            // pointer equals in, and the branch for that row does not read it.
            const auto* above = a.data() + juce::jmax (0, y - 1) * w;
            const auto* in = a.data() + y * w;
            const auto* below = a.data() + juce::jmin (h - 1, y + 1) * w;
            auto* out = b.data() + y * w;

            // The border case is chosen once per row, which keeps the inner loops free of tests.
            if (y == 0)
                for (int x = 0; x < w; ++x)
                    out[x] = average ((unsigned) in[x] + below[x]);
            else if (y == h - 1)
                for (int x = 0; x < w; ++x)
                    out[x] = average ((unsigned) above[x] + in[x]);
            else
                for (int x = 0; x < w; ++x)
                    out[x] = average ((unsigned) above[x] + in[x] + below[x]);
        }

        std::swap (a, b);
    }

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.getLinePointer (y)[x] = (juce::uint8) a[(size_t) (y * w + x)];
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour (white.withAlpha (0.055f));
    g.fillRoundedRectangle (r, corner);

    // The sheen fades out after 60 pixels, or at the bottom edge of a lower card: at 40 pixels for
    // a card 40 high.
    g.setGradientFill (juce::ColourGradient (white.withAlpha (0.06f), r.getX(), r.getY(),
                                             juce::Colour (0x00FFFFFF), r.getX(), r.getY() + juce::jmin (r.getHeight(), 60.0f), false));
    g.fillRoundedRectangle (r, corner);

    g.setColour (white.withAlpha (0.1f));
    // The half-pixel inset puts the one-pixel line wholly inside the card instead of straddling
    // its edge.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, corner, 1.0f);
}

juce::ColourGradient accentGradient (juce::Rectangle<float> r)
{
    const auto cy = r.getCentreY();
    return { palette::accent, r.getX(), cy, palette::pink, r.getRight(), cy, false };
}

juce::Path iconPath (const juce::String& name)
{
    using Maker = juce::Path (*)();
    // Static storage keeps the list's backing array alive between calls. The lambdas capture
    // nothing, so they convert to Maker and can supply the argument that arrow() needs.
    static const std::initializer_list<std::pair<const char*, Maker>> makers {
        { "play", icons::play },
        { "stop", icons::stop },
        { "record", icons::record },
        { "headphones", icons::headphones },
        { "pause", pause },
        { "mic", mic },
        { "note", note },
        { "link", link },
        { "wave", wave },
        { "lyrics", lyrics },
        { "sparkle", sparkle },
        { "download", download },
        { "check", check },
        { "external", external },
        { "plus", plus },
        { "studio", studio },
        { "export", exportIcon },
        { "earlier", [] { return arrow (true); } },
        { "later", [] { return arrow (false); } },
    };

    for (const auto& [key, make] : makers)
        if (name == key)
            return make();

    return {};
}

void drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto path = iconPath (name);
    icons::fill (g, path, area, colour, icons::Fit::pathBounds);
}

void setStyle (juce::Component& component, const juce::String& style, const juce::String& icon)
{
    // Changing a property does not repaint the component, so a control restyled while visible
    // needs its own repaint(). An empty icon name stands for no icon.
    component.getProperties().set (look::style, style);
    component.getProperties().set (look::icon, icon);
    component.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The control does not take the keyboard focus, so this does not suit one that has to receive
    // keys.
    component.setWantsKeyboardFocus (false);
}
} // namespace qm::stage
