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
        sums as one thread makes. 0 adds at once. Allocates: call before processing. */
    void setHeld (int numSlots);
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
        bool used = false;      // false: the block adds nothing (as a buffer marked clear adds nothing)
        int numSamples = 0;
        float gain = 1.0f;
    };

    std::vector<Slot> slots;
    juce::AudioBuffer<float> held;      // the slots' audio, one block after another
};

} // namespace qm::eng
