/*
 * The input is split into three bands in runs of up to 64 samples, then each band's shared channel
 * peak feeds an envelope that sets its gain, and the weighted bands replace the input. Filter
 * coefficients are recalculated inside process(), only when a crossover frequency differs from the
 * last one used. Filter states and envelopes carry over between blocks.
 */
#include "effects/MultibandProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum MultibandProcessor::Param : int { lowXover, highXover, lowThresh, lowRatio, lowGain, midThresh, midRatio, midGain,
                                        highThresh, highRatio, highGain, attack, release };

namespace
{
    constexpr int numBands = 3;

    // kneeGain() for the sample loop: a public function of a position-independent build is not
    // inlined, as it could be replaced at load time.
    float knee (float overDb, float ratio) noexcept
    {
        // A ratio of 4 gives a slope of 0.75. At 3 dB over, the quadratic gives 36 / 12 x 0.75 =
        // 2.25 dB, the same as the straight line, so the curve has no step there; at the threshold
        // itself it gives about 0.56 dB.
        const float slope = 1.0f - 1.0f / std::max (ratio, 1.0f);

        if (overDb <= -3.0f)
            return 0.0f;

        if (overDb >= 3.0f)
            return slope * overDb;

        return (overDb + 3.0f) * (overDb + 3.0f) / 12.0f * slope;
    }
}

float MultibandProcessor::kneeGain (float overDb, float ratio) noexcept
{
    return knee (overDb, ratio);
}

void MultibandProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    // No valid crossover frequency is negative, so the next process() must compute the
    // coefficients for the new sample rate. reset() leaves these two values alone, as clearing the
    // signal does not change the frequencies.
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
    // Keeps the mid band from vanishing or turning inside out: with low at 1,000 Hz, a high
    // setting of 1,200 Hz is raised to 1,500 Hz.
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
        // Relies on the enum listing threshold, ratio and gain together for each band, in band
        // order: the thresholds sit at indices 2, 5 and 8. Reordering or inserting a parameter
        // there would mix up the bands.
        threshold[b] = params[Param::lowThresh + 3 * b];
        ratio[b] = std::max (params[Param::lowRatio + 3 * b], 1.0f);
        makeupDb[b] = params[Param::lowGain + 3 * b];
    }

    const ChannelPointers data (buffer, startSample);
    auto& f = crossover;
    Biquad* const lowPath[] = { &f[0], &f[1], &f[8] };
    Biquad* const restPath[] = { &f[2], &f[3] };
    Biquad* const midPath[] = { &f[4], &f[5] };
    Biquad* const highPath[] = { &f[6], &f[7] };

    // The crossovers run a run of samples at a time, each chain in one loop over both channels (see
    // Biquad::processCascade); every section still sees its samples in order, so the bands are the
    // same as sample by sample.
    constexpr int run = 64;
    float bandSamples[numBands][2][run];
    float env[numBands] { envelope[0], envelope[1], envelope[2] };

    for (int done = 0; done < numSamples; done += run)
    {
        // A block of 150 samples is handled as 64, 64 and 22.
        const int n = std::min (run, numSamples - done);
        float* low[] = { bandSamples[0][0], bandSamples[0][1] };
        float* mid[] = { bandSamples[1][0], bandSamples[1][1] };
        float* high[] = { bandSamples[2][0], bandSamples[2][1] };

        for (int ch = 0; ch < data.count; ++ch)
        {
            std::copy (data.channel[ch] + done, data.channel[ch] + done + n, low[ch]);
            std::copy (data.channel[ch] + done, data.channel[ch] + done + n, high[ch]);
        }

        Biquad::processCascade (lowPath, 3, low, data.count, n);
        Biquad::processCascade (restPath, 2, high, data.count, n);

        // At this point high holds everything above the low crossover. It has to be copied to mid
        // before highPath filters it in place, or the mid band would lose its input.
        for (int ch = 0; ch < data.count; ++ch)
            std::copy (high[ch], high[ch] + n, mid[ch]);

        Biquad::processCascade (midPath, 2, mid, data.count, n);
        Biquad::processCascade (highPath, 2, high, data.count, n);

        for (int i = 0; i < n; ++i)
        {
            float gain[numBands];

            for (int b = 0; b < numBands; ++b)
            {
                float peak = 0.0f;

                // One peak across the channels gives both sides the same gain, so compression does
                // not shift the stereo image.
                for (int ch = 0; ch < data.count; ++ch)
                    peak = std::max (peak, std::abs (bandSamples[b][ch][i]));

                env[b] = followPeak (env[b], peak, attackCoeff, releaseCoeff);
                // The lower bound keeps silence from reaching the logarithm as zero.
                const float levelDb = decibelsOf (std::max (env[b], 1.0e-9f));
                // With a threshold of -20 dB, a level of -8 dB and a ratio of 4, the reduction is
                // 9 dB; a band gain of 3 dB leaves -6 dB.
                gain[b] = gainOfDecibels (makeupDb[b] - knee (levelDb - threshold[b], ratio[b]));
            }

            for (int ch = 0; ch < data.count; ++ch)
                data.channel[ch][done + i] = gain[0] * bandSamples[0][ch][i] + gain[1] * bandSamples[1][ch][i]
                                           + gain[2] * bandSamples[2][ch][i];
        }
    }

    // The loop worked on a local copy of the envelopes; without this, each block would start again
    // from the old values.
    std::copy (env, env + numBands, envelope);
}

} // namespace qm::effects
