#include "effects/MultibandProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

namespace
{
    enum Param { lowXover, highXover, lowThresh, lowRatio, lowGain, midThresh, midRatio, midGain,
                 highThresh, highRatio, highGain, attack, release };

    constexpr int numBands = 3;
}

float MultibandProcessor::kneeGain (float overDb, float ratio) noexcept
{
    const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);

    if (overDb <= -3.0f)
        return 0.0f;

    if (overDb >= 3.0f)
        return slope * overDb;

    return (overDb + 3.0f) * (overDb + 3.0f) / 12.0f * slope;
}

void MultibandProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    lastLowXover = lastHighXover = -1.0f;
    reset();
}

void MultibandProcessor::reset()
{
    for (auto& section : crossover)
        section.reset();

    for (auto& e : envelope)
        e = 0.0f;
}

void MultibandProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                  const float* params, const ProcessContext&)
{
    const float low = params[Param::lowXover];
    const float high = std::max (1.5f * low, params[Param::highXover]);

    if (! (low == lastLowXover && high == lastHighXover))
    {
        lastLowXover = low;
        lastHighXover = high;
        const double lowHz = limitFrequency (low, sampleRate), highHz = limitFrequency (high, sampleRate);

        for (int i : { 0, 1 })  crossover[static_cast<size_t> (i)].setLowPass (sampleRate, lowHz);
        for (int i : { 2, 3 })  crossover[static_cast<size_t> (i)].setHighPass (sampleRate, lowHz);
        for (int i : { 4, 5 })  crossover[static_cast<size_t> (i)].setLowPass (sampleRate, highHz);
        for (int i : { 6, 7 })  crossover[static_cast<size_t> (i)].setHighPass (sampleRate, highHz);
        crossover[8].setAllPass (sampleRate, highHz);
    }

    const auto attackCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::attack], 0.01f) * 0.001, sampleRate));
    const auto releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::release], 0.01f) * 0.001, sampleRate));

    float threshold[numBands], ratio[numBands], makeupDb[numBands];

    for (int b = 0; b < numBands; ++b)
    {
        threshold[b] = params[Param::lowThresh + 3 * b];
        ratio[b] = std::max (params[Param::lowRatio + 3 * b], 1.0f);
        makeupDb[b] = params[Param::lowGain + 3 * b];
    }

    const ChannelPointers data (buffer, startSample);
    auto& f = crossover;

    for (int i = 0; i < numSamples; ++i)
    {
        float bands[numBands][2] {};
        float peak[numBands] {};

        for (int ch = 0; ch < data.count; ++ch)
        {
            const float x = data.channel[ch][i];
            const float rest = f[3].tick (f[2].tick (x, ch), ch);
            bands[0][ch] = f[8].tick (f[1].tick (f[0].tick (x, ch), ch), ch);
            bands[1][ch] = f[5].tick (f[4].tick (rest, ch), ch);
            bands[2][ch] = f[7].tick (f[6].tick (rest, ch), ch);

            for (int b = 0; b < numBands; ++b)
                peak[b] = std::max (peak[b], std::abs (bands[b][ch]));
        }

        float gain[numBands];

        for (int b = 0; b < numBands; ++b)
        {
            envelope[b] = followPeak (envelope[b], peak[b], attackCoeff, releaseCoeff);
            const float levelDb = 20.0f * std::log10 (std::max (envelope[b], 1.0e-9f));
            gain[b] = std::pow (10.0f, (makeupDb[b] - kneeGain (levelDb - threshold[b], ratio[b])) * 0.05f);
        }

        for (int ch = 0; ch < data.count; ++ch)
            data.channel[ch][i] = gain[0] * bands[0][ch] + gain[1] * bands[1][ch] + gain[2] * bands[2][ch];
    }
}

} // namespace qm::effects
