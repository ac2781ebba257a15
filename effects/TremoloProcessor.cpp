/*
 * Multiplies the signal by a periodic wave that only ever lowers the level, at a free rate or one
 * tied to the tempo. One phase, advanced once per sample, serves both channels; the second reads
 * the wave at an offset.
 */
#include "effects/TremoloProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum TremoloProcessor::Param : int { sync, rate, depth, shape, stereo };

namespace
{
    enum Shape { sine, triangle, square };

    /** The wave at phase f in [0, 1): +1 at the top, -1 at the bottom. */
    inline float wave (int shapeIndex, float f) noexcept
    {
        constexpr float twoPi = juce::MathConstants<float>::twoPi;

        // Falls from 1 at f = 0 through 0 at 0.25 to -1 at 0.5, then climbs back.
        if (shapeIndex == triangle)
            return std::abs (f - 0.5f) * 4.0f - 1.0f;

        // The tanh rounds the edges to avoid clicks, and dividing by tanh (4) brings the peaks
        // back to exactly 1 and -1.
        if (shapeIndex == square)
            return std::tanh (4.0f * std::cos (twoPi * f)) / std::tanh (4.0f);

        return std::cos (twoPi * f);
    }
}

void TremoloProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
}

void TremoloProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext& context)
{
    const double period = syncSeconds (params[Param::sync], 1.0 / std::max (params[Param::rate], 0.05f), context.bpm);
    // The 10 ms minimum period keeps the LFO at or below 100 Hz.
    const double lfoHz = 1.0 / std::max (period, 0.01);
    const float dip = params[Param::depth] * 0.01f;
    const int shapeIndex = choiceIndex (params[Param::shape]);
    const float offset = params[Param::stereo] / 360.0f;

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float phase = advancePhase (lfoPhase, lfoHz, sampleRate);

        for (int ch = 0; ch < data.count; ++ch)
        {
            // An offset of 90 degrees is 0.25 cycles; the sum can pass 1, so floor() wraps it back
            // into the range wave() expects.
            const float p = phase + (ch == 1 ? offset : 0.0f);
            const float m = wave (shapeIndex, p - std::floor (p));
            data.channel[ch][i] *= 1.0f - dip * (0.5f - 0.5f * m);
        }
    }
}

} // namespace qm::effects
