/*
 * Runs an echo on two delay lines whose output is filtered before it is both heard and fed back,
 * so repeats are filtered again on each pass. process() first updates the filters and the glide
 * target for the block, then goes sample by sample: read, filter, push, mix. prepare() has to come
 * first, since line lengths, glide and cut-offs depend on the sample rate.
 */
#include "effects/DelayProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

// A struct, as members of the class share some of these names.
struct DelayProcessor::Param { enum : int { sync, time, feedback, lowCut, highCut, pingPong, mix }; };

void DelayProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    // The 4.5 s of room exceeds the 4.4 s limit in process(): at 48 kHz, 216,000 against 211,200
    // samples.
    for (auto& line : lines)
        line.setMaximumDelay (wholeSamples (4.5, sampleRate));

    // Also jumps to the last target, so a new processor glides up from 0.
    delaySamples.reset (static_cast<int> (std::floor (sampleRate * 0.05)));
    reset();
    // Forgets the cached cut-offs, so the next process() works out coefficients for a new sample
    // rate even if the parameters are unchanged.
    lastLowCut = lastHighCut = -1.0f;
}

void DelayProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    lowCut.reset();
    highCut.reset();
}

void DelayProcessor::updateFilters (float lowCutHz, float highCutHz) noexcept
{
    if (! (lowCutHz == lastLowCut))
    {
        lastLowCut = lowCutHz;
        lowCut.setHighPass (sampleRate, limitFrequency (lowCutHz, sampleRate), 0.7071);
    }

    if (! (highCutHz == lastHighCut))
    {
        lastHighCut = highCutHz;
        highCut.setLowPass (sampleRate, limitFrequency (highCutHz, sampleRate), 0.7071);
    }
}

void DelayProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                              const float* params, const ProcessContext& context)
{
    updateFilters (params[Param::lowCut], params[Param::highCut]);

    const double seconds = syncSeconds (params[Param::sync], params[Param::time] * 0.001, context.bpm);
    // At least 1, so that the read at d - 1 does not go negative; 500 ms at 48 kHz gives 24,000.
    delaySamples.setTargetValue (static_cast<float> (juce::jlimit (1.0, 4.4 * sampleRate, seconds * sampleRate)));

    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    const float feedback = juce::jlimit (0.0f, 0.95f, params[Param::feedback] * 0.01f);
    const float wet = params[Param::mix] * 0.01f;
    const bool pingPong = isOn (params[Param::pingPong]);

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = delaySamples.getNextValue();
        const float inL = left[i];
        const float inR = right != nullptr ? right[i] : inL;

        // Read before the push: d - 1 behind the newest is the input of d samples ago.
        const float wetL = highCut.tick (lowCut.tick (lines[0].read (d - 1.0f), 0), 0);
        const float wetR = highCut.tick (lowCut.tick (lines[1].read (d - 1.0f), 1), 1);

        if (pingPong)
        {
            // The halved sum enters the left line alone and the right line is fed by the left
            // echo, so a sound returns on the left after d samples and on the right after 2d.
            lines[0].push ((inL + inR) * 0.5f + wetR * feedback);
            lines[1].push (wetL * feedback);
        }
        else
        {
            lines[0].push (inL + wetL * feedback);
            lines[1].push (inR + wetR * feedback);
        }

        left[i] = wetL * wet + inL * (1.0f - wet);

        if (right != nullptr)
            right[i] = inR * (1.0f - wet) + wetR * wet;
    }
}

} // namespace qm::effects
