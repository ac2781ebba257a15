/*
 * Turns a grid mode, a tempo and a bar length into a step in seconds, and rounds edit times to
 * multiples of that step counted from time 0. snapTime handles off itself, so gridStepSeconds only
 * supplies it with real grid steps.
 */
#include "song/EditGrid.h"

#include <cmath>

namespace qm
{

double gridStepSeconds (GridMode mode, double bpm, int beatsPerBar)
{
    // The floor of 1 bpm also keeps a zero tempo from dividing by zero. At 120 bpm a beat lasts
    // 0.5 s.
    const auto beat = 60.0 / std::max (bpm, 1.0);

    switch (mode)
    {
        case GridMode::bar:     return std::max (beatsPerBar, 1) * beat;
        case GridMode::beat:    return beat;
        case GridMode::half:    return beat * 0.5;
        case GridMode::quarter: return beat * 0.25;
        case GridMode::eighth:  return beat * 0.125;
        case GridMode::off:     break;
    }

    return 0.01;
}

double snapTime (double timeSeconds, GridMode mode, double bpm, int beatsPerBar)
{
    const auto t = std::max (timeSeconds, 0.0);

    if (mode == GridMode::off)
        return t;

    const auto step = gridStepSeconds (mode, bpm, beatsPerBar);
    // At 120 bpm a quarter step is 0.125 s: 0.3 s is 2.4 steps, rounds to 2 and gives 0.25 s.
    return std::round (t / step) * step;   // std::round takes halves away from zero
}

juce::String gridName (GridMode mode)
{
    switch (mode)
    {
        case GridMode::bar:     return "Bar";
        case GridMode::beat:    return "Beat";
        case GridMode::half:    return "1/2";
        case GridMode::quarter: return "1/4";
        case GridMode::eighth:  return "1/8";
        case GridMode::off:     break;
    }

    return "Off";
}

} // namespace qm
