#include "effects/ConvolutionProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

namespace
{
    enum Param { impulse, preDelayMs, lowCutHz, highCutHz, mix };

    struct ImpulseRecipe
    {
        double lengthSeconds, decaySeconds, lowPassHz;
        bool earlyReflections, spring;
    };

    constexpr ImpulseRecipe impulseRecipes[ConvolutionProcessor::numResponses] =
    {
        { 0.6, 0.45, 6500.0, true,  false },   // Small Room
        { 1.3, 1.0,  5500.0, true,  false },   // Medium Room
        { 3.2, 2.6,  4500.0, true,  false },   // Large Hall
        { 2.2, 1.8,  9000.0, false, false },   // Plate
        { 1.8, 1.4,  3800.0, false, true },    // Spring
    };

    struct Reflection
    {
        double seconds;
        float gain;
    };

    constexpr Reflection reflections[] = { { 0.007, 0.5f }, { 0.011, -0.44f }, { 0.017, 0.38f },
                                           { 0.023, -0.32f }, { 0.031, 0.26f }, { 0.041, -0.2f } };
}

ConvolutionProcessor::ConvolutionProcessor()
{
    for (auto& engine : engines)
        engine = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { 512 }, queue);
}

ConvolutionProcessor::~ConvolutionProcessor() = default;

juce::AudioBuffer<float> ConvolutionProcessor::makeImpulse (int index, double sampleRate)
{
    const auto& r = impulseRecipes[juce::jlimit (0, numResponses - 1, index)];
    const int n = static_cast<int> (sampleRate * r.lengthSeconds);
    juce::AudioBuffer<float> result (2, n);
    result.clear();

    const double lowPassHz = std::min (0.49 * sampleRate, r.lowPassHz);
    const auto pole = static_cast<float> (lowPassCoeff (lowPassHz, sampleRate));
    const int echoDelay = static_cast<int> (0.034 * sampleRate);
    Biquad springBand;
    springBand.setBandPass (sampleRate, std::min (0.49 * sampleRate, 1800.0));

    for (int c = 0; c < 2; ++c)
    {
        juce::Random random (index * 17 + 1234 + c);
        auto* out = result.getWritePointer (c);
        float lp = 0.0f;

        for (int j = 0; j < n; ++j)
        {
            const double t = j / sampleRate;
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            lp = noise + (lp - noise) * pole;
            auto v = static_cast<float> (std::exp (t * -6.9 / r.decaySeconds) * lp);

            if (r.spring)
                v = 2.0f * springBand.tick (v, c);

            out[j] = static_cast<float> (std::min (t / 0.003, 1.0)) * v;
        }

        if (r.earlyReflections)
        {
            const double scale = index * 0.6 + 1.0;

            for (const auto& tap : reflections)
            {
                const int position = static_cast<int> (scale * tap.seconds * sampleRate) + 13 * c;

                if (position < n)
                    out[position] += tap.gain;
            }
        }

        // Downwards, so this is one echo of the response as it was, not a recirculating one.
        if (r.spring)
            for (int j = n - 1; j >= echoDelay; --j)
                out[j] += 0.55f * out[j - echoDelay];
    }

    return result;
}

void ConvolutionProcessor::prepare (double newSampleRate, int maxBlockSize, int)
{
    sampleRate = newSampleRate;
    maxBlock = std::max (1, maxBlockSize);
    wet.setSize (2, maxBlock);

    // Loading before preparing makes JUCE install each response inside prepare(), on this thread,
    // so the first block after prepare already has its reverb (loaded afterwards, a response would
    // arrive later from JUCE's loader thread, after blocks convolved with a unit impulse).
    for (int i = 0; i < numResponses; ++i)
    {
        auto& engine = *engines[static_cast<size_t> (i)];
        engine.loadImpulseResponse (makeImpulse (i, sampleRate), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                    juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::yes);
        engine.prepare ({ sampleRate, static_cast<juce::uint32> (maxBlock), 2 });
    }

    for (auto& line : preDelay)
        line.setMaximumDelay (wholeSamples (0.21, sampleRate));

    lastLowCut = lastHighCut = -1.0f;
    reset();
}

void ConvolutionProcessor::reset()
{
    for (auto& engine : engines)
        engine->reset();

    for (auto& line : preDelay)
        line.clear();

    lowCut.reset();
    highCut.reset();
}

void ConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                    const float* params, const ProcessContext&)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const int chosen = juce::jlimit (0, numResponses - 1, choiceIndex (params[Param::impulse]));

    if (chosen != current)
    {
        current = chosen;
        engines[static_cast<size_t> (current)]->reset();   // taken up again, it starts without its old tail
    }

    if (! (params[Param::lowCutHz] == lastLowCut))
    {
        lastLowCut = params[Param::lowCutHz];
        lowCut.setHighPass (sampleRate, limitFrequency (lastLowCut, sampleRate));
    }

    if (! (params[Param::highCutHz] == lastHighCut))
    {
        lastHighCut = params[Param::highCutHz];
        highCut.setLowPass (sampleRate, limitFrequency (lastHighCut, sampleRate));
    }

    const auto delay = static_cast<float> (params[Param::preDelayMs] * 0.001 * sampleRate);
    const float wetShare = params[Param::mix] * 0.01f;
    auto& engine = *engines[static_cast<size_t> (current)];

    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int m = std::min (maxBlock, numSamples - done);
        const int start = startSample + done;

        for (int ch = 0; ch < 2; ++ch)
        {
            if (buffer.hasBeenCleared())
                wet.clear (ch, 0, m);
            else
                wet.copyFrom (ch, 0, buffer, ch, start, m);
        }

        juce::dsp::AudioBlock<float> block (wet.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (m));
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = buffer.getWritePointer (ch, start);
            const auto* w = wet.getReadPointer (ch);

            for (int i = 0; i < m; ++i)
            {
                preDelay[ch].push (w[i]);
                const float filtered = highCut.tick (lowCut.tick (preDelay[ch].read (delay), ch), ch);
                out[i] = (1.0f - wetShare) * out[i] + wetShare * filtered;
            }
        }
    }
}

} // namespace qm::effects
