#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** The edit grid of a song window. "1/2", "1/4" and "1/8" are parts of a beat, not of a bar. */
enum class GridMode : int
{
    off = 0,
    bar = 1,
    beat = 2,
    half = 3,
    quarter = 4,
    eighth = 5
};

/** One grid step in seconds; a tempo below 1 bpm counts as 1 and fewer than one beat per bar as one.
    Off (or a value outside the enumeration) gives 0.01 s. */
double gridStepSeconds (GridMode, double bpm, int beatsPerBar);

/** The nearest grid line (halves away from zero) at or after time 0; off only clamps to 0. */
double snapTime (double timeSeconds, GridMode, double bpm, int beatsPerBar);

/** "Off", "Bar", "Beat", "1/2", "1/4" or "1/8". */
juce::String gridName (GridMode);

} // namespace qm
