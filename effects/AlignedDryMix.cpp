/*
 * Delays the dry input by the latency set in prepare() and blends it with the shifted signal, in
 * place and with one delay line per channel. prepare() has to run before process(), as it sizes
 * the lines.
 */
#include "effects/AlignedDryMix.h"

namespace qm::effects
{

void AlignedDryMix::prepare (int latencySamples)
{
    latency = latencySamples;

    for (auto& line : lines)
        line.setMaximumDelay (latency + 8);
}

void AlignedDryMix::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
}

void AlignedDryMix::process (juce::AudioBuffer<float>& buffer, int channels, int start, int count,
                             const juce::AudioBuffer<float>& shifted, float wet) noexcept
{
    const float dry = 1.0f - wet;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, start);
        const auto* wetSamples = shifted.getReadPointer (ch);
        auto& line = lines[ch];

        for (int i = 0; i < count; ++i)
        {
            // The input is saved here because the next line overwrites it.
            line.push (samples[i]);
            samples[i] = line.readWhole (latency) * dry + wet * wetSamples[i];
        }
    }
}

} // namespace qm::effects
