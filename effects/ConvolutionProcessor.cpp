/*
 * Synthesises five stereo impulse responses in prepare and loads each into its own pair of
 * convolvers, one per channel. process copies the input to wet, convolves it there with the chosen
 * pair, then sends it sample by sample through the pre-delay, low cut and high cut and mixes it
 * with the dry signal still in the buffer. prepare must run before process, as it sizes wet and
 * the delay lines. current, lastLowCut and lastHighCut remember what is in use, so unchanged
 * settings cost no new work.
 */
#include "effects/ConvolutionProcessor.h"

#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum ConvolutionProcessor::Param : int { impulse, preDelayMs, lowCutHz, highCutHz, mix };

namespace
{
    struct ImpulseRecipe
    {
        // lengthSeconds is how much is rendered, decaySeconds the time the noise takes to fall by
        // about 60 dB (exp (-6.9) is about 0.001). Each length exceeds its decay, so the cut end
        // is quiet: Small Room stops at exp (-6.9 * 0.6 / 0.45), about -80 dB.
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

    // Times are for the smallest room; makeImpulse stretches them for the larger ones.
    constexpr Reflection reflections[] = { { 0.007, 0.5f }, { 0.011, -0.44f }, { 0.017, 0.38f },
                                           { 0.023, -0.32f }, { 0.031, 0.26f }, { 0.041, -0.2f } };

    /** Scales both channels alike, so the louder one has an energy of 1/64, as JUCE's convolution
        normalises a response (a silent one is left as it is). */
    void normalise (juce::AudioBuffer<float>& response)
    {
        double loudest = 0.0;

        for (int ch = 0; ch < response.getNumChannels(); ++ch)
        {
            double energy = 0.0;

            for (int i = 0; i < response.getNumSamples(); ++i)
                energy += juce::square (static_cast<double> (response.getSample (ch, i)));

            loudest = std::max (loudest, energy);
        }

        // The gain works on amplitude and so counts squared in the energy: an energy of 4 gives
        // 0.125 / 2 = 0.0625, and 4 * 0.0625 * 0.0625 = 1/64. The limit keeps near-silence from
        // being divided by almost nothing.
        if (loudest >= 1.0e-8)
            response.applyGain (static_cast<float> (0.125 / std::sqrt (loudest)));
    }
}

juce::AudioBuffer<float> ConvolutionProcessor::makeImpulse (int index, double sampleRate)
{
    const auto& r = impulseRecipes[juce::jlimit (0, numResponses - 1, index)];
    const int n = static_cast<int> (sampleRate * r.lengthSeconds);
    juce::AudioBuffer<float> result (2, n);
    result.clear();

    // Keeps the cutoff below half the sample rate; at 16 kHz the Plate's 9000 Hz becomes 7840 Hz.
    const double lowPassHz = std::min (0.49 * sampleRate, r.lowPassHz);
    const auto pole = static_cast<float> (lowPassCoeff (lowPassHz, sampleRate));
    const int echoDelay = static_cast<int> (0.034 * sampleRate);
    Biquad springBand;
    springBand.setBandPass (sampleRate, std::min (0.49 * sampleRate, 1800.0));

    for (int c = 0; c < 2; ++c)
    {
        // A fixed seed makes the same response on every prepare. The channels differ by one, which
        // gives left and right different noise, and the step of 17 keeps recipes from sharing a
        // seed.
        juce::Random random (index * 17 + 1234 + c);
        auto* out = result.getWritePointer (c);
        float lp = 0.0f;

        for (int j = 0; j < n; ++j)
        {
            const double t = j / sampleRate;
            const float noise = random.nextFloat() * 2.0f - 1.0f;
            // One-pole low-pass: the new value is noise * (1 - pole) + lp * pole, so a larger pole
            // gives a darker sound.
            lp = noise + (lp - noise) * pole;
            auto v = static_cast<float> (std::exp (t * -6.9 / r.decaySeconds) * lp);

            if (r.spring)
                v = 2.0f * springBand.tick (v, c);

            // A 3 ms linear fade-in from zero; at 48 kHz sample 72 is at half level.
            out[j] = static_cast<float> (std::min (t / 0.003, 1.0)) * v;
        }

        if (r.earlyReflections)
        {
            // Gives 1.0, 1.6 and 2.2 for the three rooms, so the last tap moves from 41 ms to
            // about 90 ms in Large Hall. The second channel's taps come 13 samples later, which
            // sets the sides apart.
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
    // At least 1, because process steps through the block by maxBlock and would never finish with
    // 0.
    maxBlock = std::max (1, maxBlockSize);
    wet.setSize (2, maxBlock);

    for (int i = 0; i < numResponses; ++i)
    {
        auto response = makeImpulse (i, sampleRate);
        normalise (response);

        for (int ch = 0; ch < 2; ++ch)
            engines[static_cast<size_t> (i)][static_cast<size_t> (ch)].setResponse (response.getReadPointer (ch), response.getNumSamples());
    }

    for (auto& line : preDelay)
        line.setMaximumDelay (wholeSamples (0.21, sampleRate));

    // Not a frequency, so the next process call computes both filters for the new sample rate.
    lastLowCut = lastHighCut = -1.0f;
    reset();
}

// Clears the sound still held in the convolvers, delay lines and filters; the chosen response and
// the remembered cut settings stay.
void ConvolutionProcessor::reset()
{
    for (auto& pair : engines)
        for (auto& engine : pair)
            engine.reset();

    for (auto& line : preDelay)
        line.clear();

    lowCut.reset();
    highCut.reset();
}

void ConvolutionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                    const float* params, const ProcessContext&)
{
    // Blocks with fewer than two channels pass through unchanged.
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    const int chosen = juce::jlimit (0, numResponses - 1, choiceIndex (params[Param::impulse]));

    // current starts at -1, so the first block also takes this branch.
    if (chosen != current)
    {
        current = chosen;
        for (auto& engine : engines[static_cast<size_t> (current)])
            engine.reset();   // taken up again, it starts without its old tail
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
    auto& pair = engines[static_cast<size_t> (current)];

    // Splits a block longer than wet can hold: with maxBlock 512, 1200 samples run as 512, 512 and
    // 176.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int m = std::min (maxBlock, numSamples - done);
        const int start = startSample + done;

        for (int ch = 0; ch < 2; ++ch)
        {
            // A cleared buffer is silence and needs no reading. getWritePointer below drops that
            // mark, so later pieces of a split block take the copy instead, with the same zeros.
            if (buffer.hasBeenCleared())
                wet.clear (ch, 0, m);
            else
                wet.copyFrom (ch, 0, buffer, ch, start, m);
        }

        for (int ch = 0; ch < 2; ++ch)
            pair[static_cast<size_t> (ch)].process (wet.getReadPointer (ch), wet.getWritePointer (ch), m);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = buffer.getWritePointer (ch, start);
            const auto* w = wet.getReadPointer (ch);

            for (int i = 0; i < m; ++i)
            {
                preDelay[ch].push (w[i]);
                const float filtered = highCut.tick (lowCut.tick (preDelay[ch].read (delay), ch), ch);
                // A linear mix: at 25 % the output is 0.75 dry plus 0.25 wet.
                out[i] = (1.0f - wetShare) * out[i] + wetShare * filtered;
            }
        }
    }
}

} // namespace qm::effects
