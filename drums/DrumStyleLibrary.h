#pragma once

#include "drums/DrumPattern.h"
#include "drums/DrumStyle.h"

#include <vector>

namespace qm::drums
{
    enum class Section { groove = 0, variation = 1, fill = 2 };

    /** The twelve built-in styles in library order, built once on first use. */
    const std::vector<DrumStyle>& allStyles();

    /** The style with exactly this id (case-sensitive), or null. */
    const DrumStyle* findStyle (const juce::String& id);

    /** A pattern of the style for 1..64 bars in any meter up to 16 beats: groove bars, the variation
        on every fourth bar from the third, and the fill as the last bar (a single bar has no fill). */
    DrumPattern patternForStyle (const DrumStyle& style, int bars, int beatsPerBar, int beatUnit);
}
