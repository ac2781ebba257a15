#include "effects/PingPongProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

// A struct, as members of the class share some of these names.
struct PingPongProcessor::Param { enum : int { sync, time, feedback, spread, tone, mix }; };

void PingPongProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    // The lines hold 4.5 s while process limits the delay to 4.4 s, which leaves room at the end.
    for (auto& line : lines)
        line.setMaximumDelay (wholeSamples (4.5, sampleRate));

    // Also jumps to the last target, so a new processor glides up from 0.
    time.reset (static_cast<int> (std::floor (0.05 * sampleRate)));
    // Forces a new tone coefficient, as the old one belongs to the previous sample rate.
    lastTone = -1.0f;
    reset();
}

void PingPongProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    toneState[0] = toneState[1] = 0.0f;
}

void PingPongProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 const float* params, const ProcessContext& context)
{
    if (buffer.getNumChannels() < 2)
        return;

    if (! (params[Param::tone] == lastTone))
    {
        lastTone = params[Param::tone];
        toneCoeff = static_cast<float> (lowPassCoeff (std::min (0.49 * sampleRate, static_cast<double> (lastTone)), sampleRate));
    }

    const double seconds = syncSeconds (params[Param::sync], params[Param::time] * 0.001, context.bpm);
    // At least one sample, so the read position d - 1 can't fall below zero.
    time.setTargetValue (static_cast<float> (juce::jlimit (1.0, 4.4 * sampleRate, sampleRate * seconds)));

    // Below 1, so the loop dies away.
    const float fb = juce::jlimit (0.0f, 0.95f, params[Param::feedback] * 0.01f);
    const float spreadShare = params[Param::spread] * 0.01f;
    const float wet = params[Param::mix] * 0.01f;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = time.getNextValue();
        const float inL = left[i], inR = right[i];

        // Both read before this sample's writes, so each echo lies d samples behind.
        const float a = lines[0].read (d - 1.0f);
        const float c = lines[1].read (d - 1.0f);

        toneState[1] = c + (toneState[1] - c) * toneCoeff;
        lines[0].push ((inL + inR) * 0.5f + toneState[1] * fb);
        toneState[0] = a + (toneState[0] - a) * toneCoeff;
        lines[1].push (toneState[0] * fb);

        // Spread 0 sends the average to both sides and 100 keeps them apart. With a = 1, c = 0 and
        // spread 50, the sides get 0.75 and 0.25.
        const float mid = (a + c) * 0.5f;
        left[i] = ((a - mid) * spreadShare + mid) * wet + (1.0f - wet) * inL;
        right[i] = ((c - mid) * spreadShare + mid) * wet + (1.0f - wet) * inR;
    }
}

} // namespace qm::effects
