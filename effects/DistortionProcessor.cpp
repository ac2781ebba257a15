/*
 * Shapes a stereo block in place in three passes: a low-cut per channel, the chosen curve through
 * the oversampler, then one loop that smooths, removes DC and scales. prepare() designs the two
 * fixed filters for the sample rate and ends in reset(). The filters and toneState carry their
 * memory from one block to the next, so blocks have to arrive in order.
 */
#include "effects/DistortionProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum DistortionProcessor::Type : int { distortion, fuzz };

// Positions in the params array given to process(); the host fills that array in the order of the
// definition's parameters, so both orders must agree.
enum DistortionProcessor::Param : int { type, drive, tone, level };

void DistortionProcessor::prepare (double newSampleRate, int maxBlockSize, int)
{
    sampleRate = newSampleRate;
    oversampling.prepare (sampleRate, maxBlockSize);
    lowCut.setHighPass (sampleRate, limitFixedFrequency (80.0, sampleRate));
    dcCut.setHighPass (sampleRate, limitFixedFrequency (20.0, sampleRate));
    reset();
}

void DistortionProcessor::reset()
{
    oversampling.reset();
    lowCut.reset();
    dcCut.reset();
    toneState[0] = toneState[1] = 0.0f;
}

double DistortionProcessor::getLatencySeconds() const
{
    return oversampling.getLatencySeconds();
}

// For example, u = 0.5 gives x = 1.5 and, after the clamp, 0.9, while u = -0.5 gives x = -0.4 and
// about -0.38. Such uneven halves can leave a DC offset, which dcCut takes out in process().
float DistortionProcessor::fuzzCurve (float u) noexcept
{
    // Harder on the positive half, so the fuzz gains even harmonics. tanh comes from its [7/6]
    // Pade approximant, within 4e-10 of it for |x| <= 1.5, so only float rounding separates the two,
    // at a fraction of std::tanh's cost. Past tanh (1.4722) the 0.9 clamp
    // decides, which is why the argument can be held at 1.5.
    const float x = juce::jlimit (-1.5f, 1.5f, u > 0.0f ? u * 3.0f : u * 0.8f);
    const float x2 = x * x;
    const float tanhX = x * (135135.0f + x2 * (17325.0f + x2 * (378.0f + x2)))
                          / (135135.0f + x2 * (62370.0f + x2 * (3150.0f + x2 * 28.0f)));
    return juce::jlimit (-0.9f, 0.9f, tanhX);
}

void DistortionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const float* params, const ProcessContext&)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    for (int ch = 0; ch < 2; ++ch)
        lowCut.process (buffer.getWritePointer (ch, startSample), numSamples, ch);

    // Drive 50 means 20 dB, so g = 10.
    const auto g = static_cast<float> (std::pow (10.0, params[Param::drive] * 0.4 / 20.0));   // 0 ... 40 dB

    if (choiceIndex (params[Param::type]) == Type::fuzz)
    {
        oversampling.shapeWith (buffer, startSample, numSamples, [g] (float* samples, size_t length)
        {
            const float gain = 2.0f * g;

            for (size_t i = 0; i < length; ++i)
                samples[i] = fuzzCurve (gain * samples[i]);
        });
    }
    else
    {
        oversampling.shapeWith (buffer, startSample, numSamples, [g] (float* samples, size_t length)
        {
            // atan approaches +-pi/2, and 0.6366, about 2/pi, brings that limit to roughly +-1.
            for (size_t i = 0; i < length; ++i)
                samples[i] = std::atan (g * samples[i]) * 0.6366f;
        });
    }

    // Equal steps of tone multiply the cut-off equally: 50 gives 800 x sqrt (12), about 2,771 Hz.
    const double cutoff = std::min (0.49 * sampleRate, 800.0 * std::pow (12.0, params[Param::tone] * 0.01));
    const auto toneCoeff = static_cast<float> (lowPassCoeff (cutoff, sampleRate));
    const auto outGain = static_cast<float> (0.7 * std::pow (10.0, params[Param::level] / 20.0));

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, startSample);
        float lp = toneState[ch];

        for (int i = 0; i < numSamples; ++i)
        {
            lp = samples[i] + (lp - samples[i]) * toneCoeff;
            samples[i] = dcCut.tick (lp, ch) * outGain;
        }

        // Kept for the next block, whose smoothing would otherwise start from an old value and
        // could click.
        toneState[ch] = lp;
    }
}

} // namespace qm::effects
