// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ChainStep.h"
#include "engine/playback/LatencyDelay.h"

namespace qm::eng
{

class AuxSendPlugin;

/** Engine internal: an aux send tap. It adds the chain's signal at this point, scaled by the send's
    gain and the track's mute ramp, into its bus, delayed so that it arrives with the bus's latest send. */
class SendStep final : public ChainStep
{
public:
    /** tapLatency: the latency of the chain's signal at the tap. */
    SendStep (AuxSendPlugin&, int bus, int tapLatency, int blockSize);

    int getBus() const noexcept                         { return bus; }
    int getTapLatency() const noexcept                  { return tapLatency; }

    /** Lines the tap up with the latency at which the bus's sends arrive. */
    void alignTo (int busArrivalLatency);

    void process (Context&) noexcept override;
    void reset() noexcept override;

private:
    AuxSendPlugin& send;
    const int bus, tapLatency;
    LatencyDelay tapDelay;
    juce::AudioBuffer<float> scratch;
};

} // namespace qm::eng
