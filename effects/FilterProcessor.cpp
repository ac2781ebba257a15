/*
 * Runs two filter stages in series, with a sine sweep moving their shared cutoff. Each block turns
 * its parameters into stage Qs, a sweep rate and a depth in octaves, then works in short runs that
 * set the coefficients once and filter each channel. Filter state and sweep phase carry over
 * between blocks.
 */
#include "effects/FilterProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum FilterProcessor::Param : int { type, cutoff, resonance, lfoSync, lfoRate, lfoDepth };

enum FilterProcessor::Type : int { lowPass, highPass, bandPass };

namespace
{
    // Coefficients follow the sweep once per run of this many samples.
    constexpr int runLength = 16;
}

void FilterProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    reset();
}

// The sweep phase is left as it is, so the sweep goes on from where it was.
void FilterProcessor::reset()
{
    stage1.reset();
    stage2.reset();
}

void FilterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const float* params, const ProcessContext& context)
{
    const int t = juce::jlimit (0, 2, choiceIndex (params[Param::type]));
    const double q1 = t == bandPass ? 0.707 : 0.541;
    const double q2 = t == bandPass ? 0.707 : 1.307;
    // Resonance 0 gives a factor of 1 and 100 gives 9.18, which raises the second stage's Q from
    // 1.307 to 12.
    const double res = std::pow (12.0 / 1.307, params[Param::resonance] * 0.01);
    // A free rate of 0.5 Hz is passed as a period of 2 s; the floor of 0.01 prevents a division by
    // zero.
    const double period = syncSeconds (params[Param::lfoSync], 1.0 / std::max (params[Param::lfoRate], 0.01f), context.bpm);
    const double lfoHz = 1.0 / std::max (period, 0.01);
    const double octaves = params[Param::lfoDepth] * 0.01 * 3.0;

    const ChannelPointers data (buffer, startSample);

    for (int run = 0; run < numSamples; run += runLength)
    {
        const int m = std::min (runLength, numSamples - run);
        const double lfo = std::sin (juce::MathConstants<double>::twoPi * lfoPhase);

        // Advancing by the actual run length, outside the channel loop, keeps the sweep in time on
        // a short last run and equal for all channels.
        for (int i = 0; i < m; ++i)
            advancePhase (lfoPhase, lfoHz, sampleRate);

        const double fc = params[Param::cutoff] * std::pow (2.0, lfo * octaves);
        stage1.setup (sampleRate, fc, q1);
        stage2.setup (sampleRate, fc, q2 * res);

        for (int ch = 0; ch < data.count; ++ch)
        {
            auto* x = data.channel[ch] + run;

            for (int i = 0; i < m; ++i)
            {
                if (t == lowPass)
                    x[i] = stage2.tick (stage1.tick (x[i], ch).low, ch).low;
                else if (t == highPass)
                    x[i] = stage2.tick (stage1.tick (x[i], ch).high, ch).high;
                else
                    x[i] = stage2.k * stage2.tick (stage1.k * stage1.tick (x[i], ch).band, ch).band;
            }
        }
    }
}

} // namespace qm::effects
