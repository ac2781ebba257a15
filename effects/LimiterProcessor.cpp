#include "effects/LimiterProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

void LimiterProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    lookAhead = std::max (1, static_cast<int> (std::lround (sampleRate * 0.0015)));

    for (auto& line : lines)
        line.setMaximumDelay (lookAhead + 2);

    window.assign (static_cast<size_t> (lookAhead + 1), 1.0f);
    reset();
}

void LimiterProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    std::fill (window.begin(), window.end(), 1.0f);
    windowIndex = 0;
    smoothedGain = 1.0f;
}

double LimiterProcessor::getLatencySeconds() const
{
    return lookAhead / sampleRate;
}

float LimiterProcessor::smallestWindowGain() const noexcept
{
    // A plain loop over a small array: the compiler turns it into packed minimums.
    float smallest = 1.0f;

    for (const float g : window)
        smallest = g < smallest ? g : smallest;

    return smallest;
}

void LimiterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0 || window.empty())
        return;

    const auto ceiling = static_cast<float> (std::pow (10.0, params[0] / 20.0));
    const auto inputGain = static_cast<float> (std::pow (10.0, params[2] / 20.0));
    const auto releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[1], 1.0f) * 0.001, sampleRate));
    // The look-ahead as a real number: an integer fifth would be 0 for short look-aheads.
    const auto attackCoeff = static_cast<float> (std::exp (-1.0 / (lookAhead / 5.0)));
    const auto readDelay = static_cast<float> (std::min (lookAhead, static_cast<int> (lines[0].buffer.size()) - 3));
    const int windowSize = static_cast<int> (window.size());

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = inputGain * data.channel[ch][i];
            lines[ch].push (v);
            peak = std::max (peak, std::abs (v));
        }

        window[static_cast<size_t> (windowIndex)] = peak > ceiling ? ceiling / peak : 1.0f;

        if (++windowIndex == windowSize)
            windowIndex = 0;

        const float target = smallestWindowGain();
        const float coeff = smoothedGain > target ? attackCoeff : releaseCoeff;
        smoothedGain = coeff * (smoothedGain - target) + target;
        const float applied = std::min (smoothedGain, 1.0f);

        for (int ch = 0; ch < channels; ++ch)
            data.channel[ch][i] = std::clamp (lines[ch].read (readDelay) * applied, -ceiling, ceiling);
    }
}

} // namespace qm::effects
