#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Painting helpers of the stage look that the karaoke and Setup views share. */
namespace qm::stage
{
/** The dark violet gradient with two soft glows behind a stage view. */
void paintBackdrop (juce::Graphics& g, juce::Rectangle<int> area);

/** A translucent card with a sheen on its top 60 pixels. */
void paintCard (juce::Graphics& g, juce::Rectangle<float> r, float corner);

/** Accent at the left edge to pink at the right edge. */
juce::ColourGradient accentGradient (juce::Rectangle<float> r);

/** The named icon's path; empty for an unknown name (names are case-sensitive). */
juce::Path iconPath (const juce::String& name);

/** Fills a named icon so that it fills area as far as its proportions allow. */
void drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area, juce::Colour colour);

/** Blurs a single-channel image to the same bytes as juce::DropShadow's blur of that radius, several
    times faster: the shadow of a path is the path filled in white into the image, then blurred. */
void blurAsDropShadow (juce::Image& image, int radius);

/** Tags a control with a stage style ("primary", "danger", "glass", ...) and an optional icon name. */
void setStyle (juce::Component& component, const juce::String& style, const juce::String& icon);
} // namespace qm::stage
