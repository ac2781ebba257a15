#include "effects/TapeProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace qm::effects
{

enum TapeProcessor::Param : int { drive, warmth, wow, mix };

namespace
{
    constexpr double latencySeconds = 0.001;
    constexpr double slowWowHz = 0.5, fastWowHz = 6.0;
    constexpr double maxWowSeconds = 0.0006;

    // sin (2 pi x cycles) for x in 0 ... 1 through JUCE's rational sine; the wow moves the read by
    // at most 0.6 ms, so its small error is far under a thousandth of a sample.
    inline float wowSine (double cycles) noexcept
    {
        constexpr float pi = juce::MathConstants<float>::pi;
        return -juce::dsp::FastMathApproximations::sin (static_cast<float> (cycles) * 2.0f * pi - pi);
    }
}

void TapeProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    for (auto& line : wetLines)
        line.setMaximumDelay (wholeSamples (0.01, sampleRate) + 4);

    // One whole number of samples for the dry delay, the wet read point and the reported latency,
    // so a mix of 0 is the input delayed by exactly the reported latency at every rate.
    latencySamples = roundHalfAway (latencySeconds * sampleRate);

    for (auto& line : dryLines)
        line.setMaximumDelay (latencySamples + 4);

    reset();
}

void TapeProcessor::reset()
{
    for (int ch = 0; ch < 2; ++ch)
    {
        wetLines[ch].clear();
        dryLines[ch].clear();
        warmthState[ch] = 0.0f;
    }

    slowPhase = fastPhase = 0.0;
}

double TapeProcessor::getLatencySeconds() const
{
    return latencySamples / sampleRate;
}

void TapeProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    const double cutoff = std::min (0.49 * sampleRate, 20000.0 * std::pow (0.3, params[Param::warmth] * 0.01));
    const auto warmthCoeff = static_cast<float> (lowPassCoeff (cutoff, sampleRate));
    const float drive = params[Param::drive] * 0.01f;
    const float k = 4.0f * drive + 1.0f;
    const float normalise = 1.0f / std::tanh (k);
    const float wet = params[Param::mix] * 0.01f;

    // Wet and dry are both read at the reported latency; the wow swings the wet read around it.
    const double wowSamples = params[Param::wow] * 0.01 * maxWowSeconds * sampleRate;
    const double slowStep = slowWowHz / sampleRate, fastStep = fastWowHz / sampleRate;

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        slowPhase += slowStep;
        fastPhase += fastStep;

        if (slowPhase > 1.0) slowPhase -= 1.0;
        if (fastPhase > 1.0) fastPhase -= 1.0;

        const auto wetDelay = static_cast<float> (latencySamples + wowSamples * (0.2f * wowSine (fastPhase) + 0.8f * wowSine (slowPhase)));

        for (int ch = 0; ch < channels; ++ch)
        {
            const float x = data.channel[ch][i];
            const float saturated = std::tanh (k * x) * normalise * drive + (1.0f - drive) * x;
            auto& state = warmthState[ch];
            state = (state - saturated) * warmthCoeff + saturated;

            wetLines[ch].push (state);
            dryLines[ch].push (x);
            data.channel[ch][i] = wetLines[ch].read (wetDelay) * wet + dryLines[ch].readWhole (latencySamples) * (1.0f - wet);
        }
    }
}

} // namespace qm::effects
