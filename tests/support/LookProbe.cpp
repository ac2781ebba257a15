/*
 * Renders a component or a paint callback into an in-memory image and compares its pixels with
 * expected colours. Both checks share one channel-by-channel comparison, so a tolerance limits the
 * largest difference in a single channel, not the sum over them.
 */
#include "tests/support/LookProbe.h"

namespace qm::test
{
namespace
{
    bool near (juce::Colour a, juce::Colour b, int tolerance, bool withAlpha)
    {
        // Subtracting as int lets the difference go negative before abs: 10 against 12 gives 2.
        const auto d = [] (juce::uint8 p, juce::uint8 q) { return std::abs ((int) p - (int) q); };
        return d (a.getRed(), b.getRed()) <= tolerance && d (a.getGreen(), b.getGreen()) <= tolerance
               && d (a.getBlue(), b.getBlue()) <= tolerance && (! withAlpha || d (a.getAlpha(), b.getAlpha()) <= tolerance);
    }
} // namespace

juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint)
{
    // Cleared on creation, so whatever paint leaves untouched stays at alpha 0.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paint (g);
    return image;
}

juce::Image snapshot (juce::Component& component)
{
    // The false keeps the component's own alpha level in effect, so a faded component is captured
    // faded.
    return paintImage (component.getWidth(), component.getHeight(), [&] (juce::Graphics& g) { component.paintEntireComponent (g, false); });
}

testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected, tolerance, true))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                       << ", expected " << expected.toDisplayString (true);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    // Right and bottom edges are exclusive, and an empty area counts 0.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto pixel = image.getPixelAt (x, y); pixel.getAlpha() >= 128 && near (pixel, colour, tolerance, false))
                ++count;
    return count;
}
} // namespace qm::test
