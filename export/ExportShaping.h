#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::exportShaping
{

/** A loop export ends with a 10 ms linear fade whose last sample is scaled by 1/u. */
void fadeOutLoopEnd (juce::AudioBuffer<float>& mix, double sampleRate);

/** Cuts a whole-song render after the song's length or after its last sample above -90 dBFS,
    whichever is later, so that only the audible part of the tail survives. Never below 1 sample. */
void trimTail (juce::AudioBuffer<float>& mix, double songLengthSeconds, double sampleRate);

/** How much of a stem of stemLength samples is written: the mix's length (1 sample for an empty mix). */
int matchedLength (int stemLength, int mixLength);

} // namespace qm::exportShaping
