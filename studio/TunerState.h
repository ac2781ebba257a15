#pragma once

#include "audio/PitchReading.h"

namespace qm
{
/** What the tuner shows, fed one pitch reading per tick: the note, its octave, the frequency and the
    smoothed cents that both the needle and the bottom line show. A note holds through 15 readings
    without a pitch (about a second) and clears on the 16th. */
class TunerState
{
public:
    void feed (const PitchReading&);

    bool hasPitch() const noexcept          { return pitch; }
    /** Within 5 cents of the note. */
    bool isInTune() const noexcept          { return pitch && std::abs (cents) < 5.0f; }
    float getCents() const noexcept         { return cents; }
    int getOctave() const noexcept          { return octave; }

    /** "-" without a pitch. */
    juce::String noteText() const;
    /** "440.0 Hz", or "Play a single note" without a pitch. */
    juce::String frequencyText() const;
    /** "+3 cents", "-12 cents"; empty without a pitch. */
    juce::String centsText() const;

private:
    float frequency = 0.0f, rawCents = 0.0f, cents = 0.0f;
    juce::String note;
    int octave = 0, misses = 100;
    bool pitch = false;
};
} // namespace qm
