// Engine internal: the delays that line up the playback graph's paths.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

/** A fixed delay of whole samples for up to two channels, used to line paths up. A delay of 0
    passes the audio unchanged. The buffer is allocated up front; processing never allocates. */
class LatencyDelay
{
public:
    LatencyDelay() = default;
    explicit LatencyDelay (int delaySamples, int numChannels = 2);

    int getDelay() const noexcept       { return delay; }

    /** Delays the first numSamples of each channel of the buffer in place. */
    void process (juce::AudioBuffer<float>&, int numSamples) noexcept;
    void clear() noexcept;

private:
    int delay = 0, writePos = 0;
    juce::AudioBuffer<float> line;
};

} // namespace qm::eng
