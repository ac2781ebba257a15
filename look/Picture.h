#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qm
{
/** Part of a component drawn once into an image at the screen's pixel scale and blitted back on later
    paints: a blit costs a fraction of drawing paths and text again, and the picture stays as sharp as
    drawing them directly on a screen that scales. */
class Picture
{
public:
    /** Whether the picture was made for this area at the scale the graphics draw at. */
    bool fits (juce::Graphics& target, juce::Rectangle<int> area) const;

    /** Draws the picture anew: draw paints in the component's coordinates, clipped to the area. */
    void make (juce::Graphics& target, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& draw);

    /** Draws it back where it was made, only as far as the clip reaches (JUCE clips a blit by an
        edge table of the whole image, which costs a paint that reaches a corner of it). */
    void drawTo (juce::Graphics&) const;

    bool isValid() const noexcept                       { return image.isValid(); }
    juce::Rectangle<int> getArea() const noexcept       { return area; }

private:
    juce::Image image;
    juce::Rectangle<int> area;
    float scale = 1.0f;

    static float scaleOf (juce::Graphics&);
};
} // namespace qm
