#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** One reading of the tuner's pitch detector. */
struct PitchReading
{
    float frequencyHz = 0.0f;   // 0 when invalid
    juce::String noteName;      // sharps only; empty when invalid
    int octave = 0;
    float cents = 0.0f;         // deviation from the nearest equal-tempered note, -50..+50
    bool valid = false;
};

/** Monophonic pitch of a buffer between 60 and 1500 Hz (cumulative-mean-normalised difference with a
    fixed threshold and parabolic refinement). Invalid for fewer than 256 samples, a quiet signal
    (RMS below 0.01) or no clear period. Allocates; call it off the audio thread. */
PitchReading detectPitch (const float* samples, int count, double sampleRate);

} // namespace qm
