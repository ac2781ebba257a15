// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ChainStep.h"
#include "engine/playback/LatencyDelay.h"

namespace qm::eng
{

/** Engine internal: an aux return. It adds its bus (complete, because every track with a return runs
    after the tracks that send) to the chain, delaying whichever of the two arrives earlier. */
class ReturnStep final : public ChainStep
{
public:
    ReturnStep (Plugin::Ptr, int bus, int ownDelaySamples, int busDelaySamples, int blockSize);

    void process (Context&) noexcept override;
    void reset() noexcept override;

private:
    const int bus;
    LatencyDelay ownDelay, busDelay;
    juce::AudioBuffer<float> scratch;
};

} // namespace qm::eng
