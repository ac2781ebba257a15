#include <gtest/gtest.h>

#include "look/Fonts.h"
#include "look/Picture.h"

namespace qm::test
{
namespace
{
/** Paints into an image at a pixel scale, as a window on a scaling screen paints. */
juce::Image paintAtScale (float scale, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (200 * scale), juce::roundToInt (100 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

void drawSomething (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colours::hotpink, 20.0f, 0.0f, juce::Colours::cyan, 180.0f, 0.0f, false));
    g.fillEllipse (23.3f, 17.7f, 90.0f, 51.0f);
    g.setColour (juce::Colours::white);
    g.setFont (uiFont (30.0f, 3));
    g.drawText ("Sing", 60, 30, 120, 40, juce::Justification::centred);
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB() ? 1 : 0;

    return n;
}
} // namespace

// A picture blitted back gives the pixels that drawing directly gives, at the screen's own scale (so
// text stays sharp where the screen scales), and only inside the clip; it is made again for a new scale.
TEST (Picture, BlittedBackItIsWhatDrawingDirectlyGives)
{
    const juce::Rectangle<int> area (10, 10, 180, 80);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto direct = paintAtScale (scale, drawSomething);
        Picture picture;
        const auto blitted = paintAtScale (scale, [&] (juce::Graphics& g)
        {
            EXPECT_FALSE (picture.fits (g, area));
            picture.make (g, area, drawSomething);
            EXPECT_TRUE (picture.fits (g, area));
            picture.drawTo (g);
        });

        EXPECT_EQ (differingPixels (direct, blitted), 0);

        const auto clipped = paintAtScale (scale, [&] (juce::Graphics& g)
        {
            EXPECT_TRUE (picture.fits (g, area));
            g.reduceClipRegion (100, 0, 100, 100);
            picture.drawTo (g);
        });
        const auto directClipped = paintAtScale (scale, [] (juce::Graphics& g)
        {
            g.reduceClipRegion (100, 0, 100, 100);
            drawSomething (g);
        });

        EXPECT_EQ (differingPixels (directClipped, clipped), 0);
        paintAtScale (scale == 1.0f ? 2.0f : 1.0f, [&] (juce::Graphics& g) { EXPECT_FALSE (picture.fits (g, area)); });
    }
}
} // namespace qm::test
