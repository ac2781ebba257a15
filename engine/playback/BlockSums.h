// Engine internal: the sums of the playback graph.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng::blockSums
{

/** The first numSamples of both channels of source, times gain, added into dest: exactly what
    juce::AudioBuffer::addFrom does channel by channel (a clear source or a zero gain adds nothing, a
    clear dest takes a copy in its first channel), sample for sample the same floats, with the widest
    vectors the processor has. Audio thread. */
void addStereo (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, int numSamples, float gain = 1.0f) noexcept;

} // namespace qm::eng::blockSums
