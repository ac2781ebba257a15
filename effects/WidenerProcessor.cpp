/*
 * Splits stereo into mid and side, high-passes and scales the side, then rebuilds both channels,
 * with the right one going through a delay line. Filter and line keep their contents between
 * blocks until reset().
 */
#include "effects/WidenerProcessor.h"

#include "effects/Dsp.h"

namespace qm::effects
{

enum WidenerProcessor::Param : int { width, haas, lowMono };

void WidenerProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    delay.setMaximumDelay (wholeSamples (0.035, sampleRate));   // room for the 30 ms maximum
    lastLowMono = -1.0f;
    reset();
}

void WidenerProcessor::reset()
{
    delay.clear();
    side.reset();
}

void WidenerProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const float lowMonoHz = params[Param::lowMono];

    if (! (lowMonoHz == lastLowMono))   // a NaN counts as a change
    {
        lastLowMono = lowMonoHz;
        side.setHighPass (sampleRate, limitFrequency (lowMonoHz, sampleRate));
    }

    const float widthGain = params[Param::width] * 0.01f;
    // 30 ms at 48000 Hz is 1440 samples.
    const auto delaySamples = static_cast<float> (params[Param::haas] * 0.001 * sampleRate);
    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        // Mid and side are both taken before left[i] is overwritten, since each needs the original
        // pair.
        const float mid = (left[i] + right[i]) * 0.5f;
        // There is a single side signal for the pair, so only the filter's channel 0 state is
        // used.
        const float s = side.tick ((left[i] - right[i]) * 0.5f, 0) * widthGain;
        delay.push (mid - s);
        left[i] = mid + s;
        right[i] = delay.read (delaySamples);
    }
}

} // namespace qm::effects
