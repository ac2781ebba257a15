// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ChainStep.h"
#include "engine/playback/LatencyDelay.h"

#include <limits>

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

    /** Offline renders on several threads: the step keeps what it would add, for up to numSlots
        blocks (in the slot BlockContext::heldSlot names), until addHeld adds it to its bus. So the
        graph can add the sends of tracks processed at once and ahead in track order, with the same
        sums as one thread makes. 0 adds at once. tapIsKept: the chain's buffer at the tap stays as
        it is until the slot comes up (the track keeps a buffer per slot and nothing after the tap
        changes it), so the step keeps where it is rather than a copy. Allocates: call before processing. */
    void setHeld (int numSlots, bool tapIsKept);
    /** Adds what a slot kept, exactly as process adds when not held. */
    void addHeld (AuxBuses&, int slot) noexcept;

    void process (Context&) noexcept override;
    void reset() noexcept override;

private:
    AuxSendPlugin& send;
    const int bus, tapLatency;
    float levelDb = std::numeric_limits<float>::quiet_NaN(), levelGain = 0.0f;     // the send level's gain, once per change
    LatencyDelay tapDelay;
    juce::AudioBuffer<float> scratch;

    struct Slot
    {
        const juce::AudioBuffer<float>* source = nullptr;     // null: the block adds nothing
        int numSamples = 0;
        float gain = 1.0f;
    };

    std::vector<Slot> slots;
    std::vector<juce::AudioBuffer<float>> held;     // a slot's copy, where the tap's buffer is not kept
    bool tapKept = false;
};

} // namespace qm::eng
