#pragma once

#include "effects/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::effects
{

/** The pitch processors' output stage: the dry input, delayed by the shifter's latency so that the
    two line up, mixed with the shifted signal. At mix 0 it is the input delayed, bit for bit. */
class AlignedDryMix
{
public:
    /** Sizes the dry lines for a whole-sample latency and clears them. */
    void prepare (int latencySamples);

    void clear() noexcept;

    /** Replaces count samples from start of the first channels (1 or 2) of buffer by
        delayed dry x (1 - wet) + wet x shifted, shifted's channel c from sample 0. */
    void process (juce::AudioBuffer<float>& buffer, int channels, int start, int count,
                  const juce::AudioBuffer<float>& shifted, float wet) noexcept;

private:
    DelayLine lines[2];
    int latency = 0;
};

} // namespace qm::effects
