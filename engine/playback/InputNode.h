// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/BlockContext.h"
#include "engine/playback/LatencyDelay.h"

namespace qm::eng
{

class WaveInputDevice;

/** Engine internal: a wave input monitored through a track. While the input's monitor mode is
    automatic (the builder only makes the node for a record-enabled target) its samples are added to
    both channels of the track, delayed as far as the track's clips are, whether or not the transport runs. */
class InputNode
{
public:
    InputNode (WaveInputDevice&, int alignDelaySamples, int blockSize);

    /** Adds the input's block to the track buffer when it is monitored. */
    void process (const BlockContext&, juce::AudioBuffer<float>& trackBuffer) noexcept;
    void reset() noexcept                           { delay.clear(); }

private:
    WaveInputDevice& device;
    LatencyDelay delay;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (InputNode)
};

} // namespace qm::eng
