#pragma once

#include "effects/ProcessContext.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm
{

/** The DSP of one built-in effect: knows nothing of the engine.

    Users call prepare() before the first process() and again when the sample rate or largest block
    size changes; reset() may come between blocks. process() and reset() never allocate or lock.
*/
struct Processor
{
    virtual ~Processor();

    /** Sizes buffers for the rate and the largest block; processors with signal state end with reset(). */
    virtual void prepare (double sampleRate, int maxBlockSize, int numChannels) = 0;

    /** Works in place on numSamples samples from startSample of at most the first two channels.
        params holds one float per parameter of the effect's definition, in definition order. */
    virtual void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                          const float* params, const ProcessContext& context) = 0;

    /** Clears all signal memory (filter states, envelopes, delay contents, phases). */
    virtual void reset() {}

    /** The delay the processor adds to the signal; valid after prepare(). */
    virtual double getLatencySeconds() const { return 0.0; }

    /** Seconds its output can stay silent after silent input while sound still waits in it (its
        longest delay); negative when skipping silent blocks could change what it plays later (an
        oscillator, noise, a clock of its own). See eng::Plugin::getQuietBeforeRest. */
    virtual double getQuietBeforeRest() const { return -1.0; }
};

} // namespace qm
