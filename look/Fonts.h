#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qm
{
/** Interface text in the embedded Inter: weight 0 regular, 1 medium, 2 semibold, 3 bold. Here and in
    monoFont, letters the embedded face lacks are drawn with a system font that has them. */
juce::Font uiFont (float height, int weight);

/** Numbers, times and shortcuts: JetBrains Mono SemiBold for weights 2 and 3, Medium otherwise. */
juce::Font monoFont (float height, int weight);

/** Captions written in capitals: semibold Inter with extra letter spacing; it does not change case. */
juce::Font capsFont (float height);

/** The program's logo, decoded once. */
juce::Image logoImage();

namespace fonts
{
    /** The shared embedded typefaces, created on first use (weights as for uiFont and monoFont). */
    juce::Typeface::Ptr interTypeface (int weight);
    juce::Typeface::Ptr monoTypeface (int weight);
} // namespace fonts
} // namespace qm
