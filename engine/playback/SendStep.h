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

    /** Offline renders on several threads: the step keeps what it would add until addHeld adds it
        to its bus, so the graph can add the sends of tracks processed at once in track order, with
        the same sums as one thread makes. Allocates: call before processing. */
    void setHeld (bool shouldHold);
    /** Adds what the last process kept, exactly as process adds when not held. */
    void addHeld (AuxBuses&) noexcept;

    void process (Context&) noexcept override;
    void reset() noexcept override;

private:
    void addToBus (juce::AudioBuffer<float>& bus, const juce::AudioBuffer<float>& source, int numSamples, float gain) noexcept;

    AuxSendPlugin& send;
    const int bus, tapLatency;
    LatencyDelay tapDelay;
    juce::AudioBuffer<float> scratch;

    bool holding = false;
    juce::AudioBuffer<float> held;
    const juce::AudioBuffer<float>* heldSource = nullptr;   // held or scratch; null: nothing to add
    int heldSamples = 0;
    float heldGain = 1.0f;
};

} // namespace qm::eng
