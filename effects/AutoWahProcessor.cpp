/*
 * Follows the input's peak level sample by sample, sets a band-pass frequency from it once per run
 * of up to 16 samples, and mixes the filtered signal over the input. The envelope and filter state
 * carry on between blocks.
 */
#include "effects/AutoWahProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum AutoWahProcessor::Param : int { sensitivity, low, high, resonance, attack, release, mix };

namespace
{
    // The sweep follows the envelope once per run of this many samples.
    constexpr int runLength = 16;
}

void AutoWahProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    reset();
}

void AutoWahProcessor::reset()
{
    svf.reset();
    envelope = 0.0f;
}

void AutoWahProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    attackCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::attack], 0.01f) * 0.001, sampleRate));
    releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::release], 0.01f) * 0.001, sampleRate));
    // Sensitivity 0 gives a factor of 1, 50 gives 10 and 100 gives 100.
    const double sens = std::pow (10.0, params[Param::sensitivity] / 50.0);
    const double q = params[Param::resonance] * 0.09 + 1.0;
    const auto k = static_cast<float> (1.0 / std::max (q, 0.3));
    const double bottom = params[Param::low];
    // Keeps the sweep pointing upward when high is set below low: 500 and 400 Hz give a top of
    // 600.
    const double top = std::max (static_cast<double> (params[Param::high]), bottom * 1.2);
    const float wet = params[Param::mix] * 0.01f;

    const ChannelPointers data (buffer, startSample);

    for (int run = 0; run < numSamples; run += runLength)
    {
        const int m = std::min (runLength, numSamples - run);

        // The whole run's level is read before the loop below overwrites its samples.
        for (int i = 0; i < m; ++i)
            envelope = followPeak (envelope, data.peakAt (run + i), attackCoeff, releaseCoeff);

        const double amount = juce::jlimit (0.0, 1.0, sens * 0.5 * envelope);
        // The sweep is even in pitch, not in Hz: between 200 and 3200 Hz, an amount of 0.5 gives
        // 200 * 4 = 800 Hz.
        svf.setup (sampleRate, bottom * std::pow (top / bottom, amount), q);

        for (int ch = 0; ch < data.count; ++ch)
        {
            auto* x = data.channel[ch] + run;

            for (int i = 0; i < m; ++i)
                x[i] = (1.0f - wet) * x[i] + 2.0f * k * svf.tick (x[i], ch).band * wet;
        }
    }
}

} // namespace qm::effects
