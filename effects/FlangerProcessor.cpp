/*
 * Each sample enters its channel's delay line with the previous wet sample, scaled by the
 * feedback, added to it, and is then read back at a delay that a sine sweeps below the longest
 * setting. The phase advances once per sample, outside the channel loop, and persists between
 * blocks, as lastOut does.
 */
#include "effects/FlangerProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum FlangerProcessor::Param : int { rate, depth, delay, feedback, mix };

void FlangerProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    for (auto& line : lines)
        line.setMaximumDelay (wholeSamples (0.025, sampleRate));

    reset();
}

void FlangerProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    lastOut[0] = lastOut[1] = 0.0f;
}

void FlangerProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    // The loop gain stays below 1 in size, so the recirculated signal dies away instead of
    // building up.
    const float fb = juce::jlimit (-0.95f, 0.95f, params[Param::feedback] * 0.01f);
    const float wet = params[Param::mix] * 0.01f;
    const auto longest = static_cast<float> (params[Param::delay] * 0.001 * sampleRate);
    const float sweep = params[Param::depth] * 0.01f * 0.95f;
    const auto offset = static_cast<float> (0.00005 * sampleRate);
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float phase = advancePhase (lfoPhase, params[Param::rate], sampleRate);

        for (int ch = 0; ch < data.count; ++ch)
        {
            const float x = data.channel[ch][i];
            const float lfo = std::sin (twoPi * (phase + (ch == 1 ? 0.25f : 0.0f)));
            lines[ch].push (x + fb * lastOut[ch]);

            // With a 5 ms delay at 48 kHz and full depth, 240 samples shrink to 12 at the sine's
            // peak, plus 2.4 of offset.
            const float d = std::max (longest * (1.0f - sweep * (0.5f * lfo + 0.5f)) + offset, 1.0f);
            const float w = lines[ch].read (d);
            lastOut[ch] = w;
            data.channel[ch][i] = (1.0f - wet) * x + wet * w;
        }
    }
}

} // namespace qm::effects
