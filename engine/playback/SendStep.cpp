/*
 * Taps a chain's stereo signal for an aux bus, adding it either at once in process or later in
 * addHeld, from the slot that process filled. Gain, mute ramp and delay are settled in process
 * both ways. alignTo and setHeld prepare the delay and slots that process relies on.
 */
#include "engine/playback/SendStep.h"

#include "engine/core/Decibels.h"
#include "engine/playback/BlockSums.h"
#include "engine/plugins/AuxSendPlugin.h"

namespace qm::eng
{

SendStep::SendStep (AuxSendPlugin& s, int busNumber, int latencyAtTap, int blockSize)
    : ChainStep (&s), send (s), bus (busNumber), tapLatency (latencyAtTap)
{
    scratch.setSize (2, blockSize);
}

void SendStep::alignTo (int busArrivalLatency)
{
    // A tap at latency 100 on a bus arriving at 356 waits 256 samples.
    tapDelay = LatencyDelay (busArrivalLatency - tapLatency);
}

void SendStep::setHeld (int numSlots, bool tapIsKept)
{
    slots.assign ((size_t) juce::jmax (0, numSlots), {});
    held.resize (slots.size());
    tapKept = tapIsKept;

    for (auto& copy : held)
        copy.setSize (2, scratch.getNumSamples());
}

void SendStep::addHeld (AuxBuses& buses, int slotIndex) noexcept
{
    auto& slot = slots[(size_t) slotIndex];

    if (slot.source != nullptr)
        blockSums::addStereo (buses[bus], *slot.source, slot.numSamples, slot.gain);

    // Emptied once added, so a second call before process refills the slot adds nothing.
    slot.source = nullptr;
}

void SendStep::process (Context& c) noexcept
{
    auto n = c.block.numSamples;

    // levelDb starts as NaN, which differs from every value, so the first block computes the gain.
    if (const auto db = send.getGainDb(); db != levelDb)
    {
        levelDb = db;
        levelGain = dbToGain (db);
    }

    auto gain = levelGain;
    const juce::AudioBuffer<float>* source = &c.buffer;

    // Something to delay or ramp: the share goes through the scratch buffer, added at gain 1.
    if (c.muteRamp != nullptr || tapDelay.getDelay() != 0)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // Gain and mute go in ahead of the delay, so a change stays with the samples it was
            // made for.
            scratch.copyFrom (ch, 0, c.buffer.getReadPointer (ch), n, gain);

            if (c.muteRamp != nullptr)
                juce::FloatVectorOperations::multiply (scratch.getWritePointer (ch), c.muteRamp, n);
        }

        tapDelay.process (scratch, n);
        source = &scratch;
        gain = 1.0f;
    }

    if (slots.empty())
    {
        blockSums::addStereo (c.buses[bus], *source, n, gain);
        return;
    }

    auto& slot = slots[(size_t) c.block.heldSlot];
    slot.numSamples = n;
    slot.gain = gain;
    slot.source = source;

    // A buffer marked clear adds nothing to the bus (not even zeros), so the slot keeps nothing.
    if (source->hasBeenCleared())
        slot.source = nullptr;
    else if (source == &scratch || ! tapKept)
    {
        // The next block overwrites scratch, so a delayed or ramped share is copied even when the
        // tap's buffer is kept.
        auto& copy = held[(size_t) c.block.heldSlot];

        for (int ch = 0; ch < 2; ++ch)
            copy.copyFrom (ch, 0, source->getReadPointer (ch), n);

        slot.source = &copy;
    }
}

void SendStep::reset() noexcept
{
    ChainStep::reset();
    tapDelay.clear();
}

} // namespace qm::eng
