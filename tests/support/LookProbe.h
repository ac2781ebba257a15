#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::test
{
// Paints into a transparent ARGB image of the given size.
juce::Image paintImage (int width, int height, const std::function<void (juce::Graphics&)>& paint);

// Paints a component (with its children) into an image of its size.
juce::Image snapshot (juce::Component& component);

// Whether the pixel at (x, y) is within tolerance of the colour on every channel, alpha included.
testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3);

// How many mostly opaque pixels inside area are within tolerance of the colour (alpha ignored).
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12);
} // namespace qm::test
