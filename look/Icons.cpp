/*
 * Builds the icons as fillable paths and maps them into the area they are drawn in. Each icon
 * function assembles a new path in the 16-unit box, with lines turned into outlines by
 * strokeOutline, so that one fillPath call draws the whole shape. placement computes the
 * transform, fill applies it, and drawInWidget calls fill with a fixed size. Nothing is shared
 * between calls; a path carries its own winding rule, which settings and metronome change to cut
 * holes.
 */
#include "look/Icons.h"

namespace qm::icons
{
namespace
{
    constexpr float designSize = 16.0f;

    void addRounded (juce::Path& p, float x, float y, float w, float h, float corner)
    {
        p.addRoundedRectangle (x, y, w, h, corner);
    }

    void addOutline (juce::Path& p, const juce::Path& source, float width, bool round)
    {
        p.addPath (strokeOutline (source, width, round));
    }

    juce::Path roundedPolygon (std::initializer_list<juce::Point<float>> points, float corner)
    {
        // Closed first, so that the corner where the outline starts is rounded too.
        return polyline (points, true).createPathWithRoundedCorners (corner);
    }
} // namespace

juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

juce::Path roundedRectangles (std::initializer_list<std::array<float, 5>> xywhCorner)
{
    juce::Path p;
    for (const auto& [x, y, w, h, corner] : xywhCorner)
        p.addRoundedRectangle (x, y, w, h, corner);
    return p;
}

juce::Path strokeOutline (const juce::Path& source, float width, bool round)
{
    juce::Path stroked;
    juce::PathStrokeType (width,
                          round ? juce::PathStrokeType::curved : juce::PathStrokeType::mitered,
                          round ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt)
        .createStrokedPath (stroked, source);
    return stroked;
}

juce::Path goToStart()
{
    juce::Path p;
    addRounded (p, 2.0f, 3.0f, 2.2f, 10.0f, 1.0f);
    p.addTriangle (14.0f, 3.0f, 14.0f, 13.0f, 5.5f, 8.0f);
    return p;
}

juce::Path stop()
{
    return roundedRectangles ({ { 3.5f, 3.5f, 9.0f, 9.0f, 1.5f } });
}

juce::Path play()
{
    return roundedPolygon ({ { 4.5f, 2.6f }, { 13.6f, 8.0f }, { 4.5f, 13.4f } }, 1.2f);
}

juce::Path record()
{
    juce::Path p;
    p.addEllipse (3.0f, 3.0f, 10.0f, 10.0f);
    return p;
}

juce::Path settings()
{
    juce::Path p;
    // The tooth lies 3.8 to 7.2 above the origin, so turning it by k * 45 degrees spreads eight
    // copies evenly; only then is each moved to the centre (8, 8).
    for (int k = 0; k < 8; ++k)
    {
        juce::Path tooth;
        tooth.addRoundedRectangle (-1.4f, -7.2f, 2.8f, 3.4f, 0.8f);
        p.addPath (tooth, juce::AffineTransform::rotation ((float) k * juce::MathConstants<float>::pi / 4.0f).translated (8.0f, 8.0f));
    }
    p.addEllipse (2.9f, 2.9f, 10.2f, 10.2f);
    p.addEllipse (5.6f, 5.6f, 4.8f, 4.8f);
    // Even-odd filling empties points covered twice: the circle of radius 2.4 becomes a hole in
    // the disc of radius 5.1, and the tooth roots, from radius 3.8, are cut out of the disc
    // likewise.
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path plus()
{
    return roundedRectangles ({ { 7.1f, 2.5f, 1.8f, 11.0f, 0.9f }, { 2.5f, 7.1f, 11.0f, 1.8f, 0.9f } });
}

juce::Path cross()
{
    juce::Path bar;
    addRounded (bar, 7.2f, 2.5f, 1.6f, 11.0f, 0.8f);
    const auto quarter = juce::MathConstants<float>::pi / 4.0f;
    juce::Path p;
    // The bar is centred on (8, 8), the point both rotations turn about, so the arms come out
    // symmetrical.
    p.addPath (bar, juce::AffineTransform::rotation (quarter, 8.0f, 8.0f));
    p.addPath (bar, juce::AffineTransform::rotation (-quarter, 8.0f, 8.0f));
    return p;
}

juce::Path headphones()
{
    juce::Path band;
    band.startNewSubPath (2.5f, 10.0f);
    band.cubicTo (2.5f, 1.5f, 13.5f, 1.5f, 13.5f, 10.0f);
    juce::Path p;
    addOutline (p, band, 1.6f, true);
    addRounded (p, 1.5f, 9.0f, 3.5f, 5.5f, 1.4f);
    addRounded (p, 11.0f, 9.0f, 3.5f, 5.5f, 1.4f);
    return p;
}

juce::Path metronome()
{
    auto p = roundedPolygon ({ { 6.2f, 1.5f }, { 9.8f, 1.5f }, { 13.0f, 14.5f }, { 3.0f, 14.5f } }, 1.2f);
    p.addRectangle (4.6f, 11.0f, 6.8f, 1.6f);
    juce::Path pendulum;
    addRounded (pendulum, 7.3f, 4.0f, 1.4f, 9.0f, 0.7f);
    p.addPath (pendulum, juce::AffineTransform::rotation (0.45f, 8.0f, 12.0f));
    // With even-odd filling the crossbar and pendulum are cut out of the body, and their crossing,
    // covered three times, is solid again. The pendulum's tip leaves the body on the right and is
    // solid there.
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path loop()
{
    juce::Path frame;
    addRounded (frame, 2.0f, 4.5f, 12.0f, 7.0f, 3.5f);
    juce::Path p;
    addOutline (p, frame, 1.6f, false);
    p.addTriangle (8.5f, 2.2f, 8.5f, 6.8f, 11.5f, 4.5f);
    return p;
}

juce::Path tuningFork()
{
    juce::Path u;
    u.startNewSubPath (5.0f, 1.5f);
    u.lineTo (5.0f, 7.5f);
    u.quadraticTo (5.0f, 10.0f, 8.0f, 10.0f);
    u.quadraticTo (11.0f, 10.0f, 11.0f, 7.5f);
    u.lineTo (11.0f, 1.5f);
    juce::Path p;
    addOutline (p, u, 1.7f, true);
    addRounded (p, 7.15f, 9.5f, 1.7f, 5.5f, 0.85f);
    return p;
}

juce::Path punch()
{
    auto p = roundedRectangles ({ { 1.5f, 3.0f, 1.6f, 10.0f, 0.8f }, { 12.9f, 3.0f, 1.6f, 10.0f, 0.8f } });
    p.addEllipse (5.0f, 5.0f, 6.0f, 6.0f);
    return p;
}

juce::AffineTransform placement (const juce::Path& icon, juce::Rectangle<float> area, Fit fit)
{
    const juce::Rectangle<float> box { 0.0f, 0.0f, designSize, designSize };
    const juce::RectanglePlacement centred { juce::RectanglePlacement::centred };

    if (fit == Fit::designBox)
        return centred.getTransformToFit (box, area);

    // Width and height scale separately here, so an area that is not square stretches the icon: 32
    // x 16 doubles it horizontally only. The designBox case would keep scale 1 there and centre
    // the box with 8 free on each side.
    return centred.getTransformToFit (icon.getBounds(), box)
        .scaled (area.getWidth() / designSize, area.getHeight() / designSize)
        .translated (area.getX(), area.getY());
}

void fill (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area, juce::Colour colour, Fit fit)
{
    g.setColour (colour);
    g.fillPath (icon, placement (icon, area, fit));
}

void drawInWidget (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area, juce::Colour colour)
{
    // The square is not limited to the area: in a smaller one the icon keeps its 14 / 16 scale and
    // reaches past the edges.
    fill (g, icon, area.withSizeKeepingCentre (14.0f, 14.0f), colour, Fit::designBox);
}
} // namespace qm::icons
