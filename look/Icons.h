#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qm::icons
{
/** Shared vector icons, each drawn in a 16 x 16 design box (y down). */
juce::Path goToStart();
juce::Path stop();
juce::Path play();
juce::Path record();
juce::Path settings();
juce::Path plus();
juce::Path cross();
juce::Path headphones();
juce::Path metronome();
juce::Path loop();
juce::Path tuningFork();
juce::Path punch();

/** Building blocks for icon shapes: a line through points, and the outline of a stroke
    (round: curved joints and rounded ends; otherwise mitered joints and flat ends). */
juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed);
juce::Path strokeOutline (const juce::Path& source, float width, bool round);
juce::Path roundedRectangles (std::initializer_list<std::array<float, 5>> xywhCorner);

/** How an icon is mapped into the area it is drawn in. */
enum class Fit
{
    designBox,  /**< the 16 x 16 design box is placed, centred and proportional, in the area */
    pathBounds  /**< the path's own bounds are fitted into the design box, which then fills the area */
};

juce::AffineTransform placement (const juce::Path& icon, juce::Rectangle<float> area, Fit fit);

/** Fills an icon placed into area. */
void fill (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area, juce::Colour colour, Fit fit);

/** The widgets' rule: the design box on a 14 x 14 square centred in area. */
void drawInWidget (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> area, juce::Colour colour);
} // namespace qm::icons
