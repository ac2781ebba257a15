/*
 * Caches a drawing as an image at physical pixel size. A caller asks fits, calls make when the
 * area or scale has changed, then drawTo; area and scale describe the image and are set together
 * with it.
 */
#include "look/Picture.h"

namespace qm
{
float Picture::scaleOf (juce::Graphics& g)
{
    // The lower limit keeps 1 / scale in drawTo finite.
    return juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

bool Picture::fits (juce::Graphics& target, juce::Rectangle<int> wanted) const
{
    return image.isValid() && area == wanted && scale == scaleOf (target);
}

void Picture::make (juce::Graphics& target, juce::Rectangle<int> wanted, const std::function<void (juce::Graphics&)>& draw)
{
    area = wanted;
    scale = scaleOf (target);
    // Rounded up so that the last partial pixel has room: 101 units at scale 1.5 need 152 pixels.
    // An empty area still gets a 1 x 1 image.
    image = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) area.getWidth() * scale)),
                         juce::jmax (1, (int) std::ceil ((float) area.getHeight() * scale)), true);

    juce::Graphics g (image);

    if (scale == 1.0f)
        g.setOrigin (-area.getPosition());
    else
        g.addTransform (juce::AffineTransform::translation (-area.getPosition().toFloat()).scaled (scale));

    draw (g);
}

void Picture::drawTo (juce::Graphics& g) const
{
    const auto clip = g.getClipBounds().getIntersection (area);

    if (! image.isValid() || clip.isEmpty())
        return;

    // Rounded outwards so that partly covered pixels are included: a clip starting 3 units in at
    // scale 1.5 gives 4.5, so pixel 4.
    const auto pixels = ((clip - area.getPosition()).toFloat() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    const auto part = image.getClippedImage (pixels);

    if (scale == 1.0f)
        g.drawImageAt (part, area.getX() + pixels.getX(), area.getY() + pixels.getY());
    else
        g.drawImageTransformed (part, juce::AffineTransform::translation (pixels.toFloat().getPosition()).scaled (1.0f / scale)
                                          .translated (area.getPosition().toFloat()));
}
} // namespace qm
