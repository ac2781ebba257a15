#pragma once

#include <juce_dsp/juce_dsp.h>

namespace qm::effects
{

/** Runs a juce::dsp processor prepared for two channels in place over samples start ... start + n - 1
    of the block's first two channels. JUCE's processors insist on the channel count they were
    prepared for, so a one-channel block goes through the two-channel scratch (made in prepare, at
    least n samples long) with channel 0 standing in for both sides; only channel 0 comes back. */
template <typename DspProcessor>
void runOnTwoChannels (DspProcessor& processor, juce::AudioBuffer<float>& buffer, int start, int n,
                       juce::AudioBuffer<float>& scratch) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);

    if (n <= 0 || channels == 0)
        return;

    if (channels == 2)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2,
                                            static_cast<size_t> (start), static_cast<size_t> (n));
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    scratch.copyFrom (0, 0, buffer, 0, start, n);
    scratch.copyFrom (1, 0, buffer, 0, start, n);
    juce::dsp::AudioBlock<float> block (scratch.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (n));
    processor.process (juce::dsp::ProcessContextReplacing<float> (block));
    buffer.copyFrom (0, start, scratch, 0, 0, n);
}

} // namespace qm::effects
