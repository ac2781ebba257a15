/*
 * Pushes each sample into its channel's delay line and reads it back at a delay swept by a sine;
 * the changing delay bends the pitch. prepare() has to size the lines before process() runs.
 */
#include "effects/VibratoProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum VibratoProcessor::Param : int { rate, depth };

namespace
{
    // The swing is smaller than the centre, so at full depth the delay runs from 0.5 to 6.5 ms,
    // inside the 10 ms lines.
    constexpr double centreSeconds = 0.0035, swingSeconds = 0.003;
}

void VibratoProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;

    for (auto& line : lines)
        line.setMaximumDelay (wholeSamples (0.01, sampleRate));

    reset();
}

void VibratoProcessor::reset()
{
    for (auto& line : lines)
        line.clear();
}

double VibratoProcessor::getLatencySeconds() const
{
    return centreSeconds;
}

void VibratoProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    const auto swing = static_cast<float> (params[Param::depth] * 0.01 * swingSeconds * sampleRate);
    const auto centre = static_cast<float> (centreSeconds * sampleRate);
    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        // Advanced once per sample, outside the channel loop, so both channels bend together and
        // the rate does not depend on the channel count.
        const float lfo = std::sin (juce::MathConstants<float>::twoPi * advancePhase (lfoPhase, params[Param::rate], sampleRate));
        const float d = lfo * swing + centre;

        for (int ch = 0; ch < data.count; ++ch)
        {
            lines[ch].push (data.channel[ch][i]);
            data.channel[ch][i] = lines[ch].read (d);
        }
    }
}

} // namespace qm::effects
