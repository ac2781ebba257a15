#include "engine/playback/SendStep.h"

#include "engine/core/Decibels.h"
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
    tapDelay = LatencyDelay (busArrivalLatency - tapLatency);
}

void SendStep::setHeld (bool shouldHold)
{
    holding = shouldHold;
    heldSource = nullptr;
    held.setSize (2, holding ? scratch.getNumSamples() : 0);
}

void SendStep::addHeld (AuxBuses& buses) noexcept
{
    if (heldSource != nullptr)
        addToBus (buses[bus], *heldSource, heldSamples, heldGain);

    heldSource = nullptr;
}

void SendStep::addToBus (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, int n, float gain) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        dest.addFrom (ch, 0, source, ch, 0, n, gain);
}

void SendStep::process (Context& c) noexcept
{
    auto n = c.block.numSamples;
    auto gain = dbToGain (send.getGainDb());

    // Nothing to delay or ramp (the usual case): straight into the bus.
    if (c.muteRamp == nullptr && tapDelay.getDelay() == 0)
    {
        if (! holding)
        {
            addToBus (c.buses[bus], c.buffer, n, gain);
            return;
        }

        // A buffer marked clear adds nothing to the bus (not even zeros), so keep nothing for it.
        heldSource = nullptr;

        if (! c.buffer.hasBeenCleared())
        {
            for (int ch = 0; ch < 2; ++ch)
                held.copyFrom (ch, 0, c.buffer.getReadPointer (ch), n);

            heldSource = &held;
            heldSamples = n;
            heldGain = gain;
        }

        return;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        scratch.copyFrom (ch, 0, c.buffer.getReadPointer (ch), n, gain);

        if (c.muteRamp != nullptr)
            juce::FloatVectorOperations::multiply (scratch.getWritePointer (ch), c.muteRamp, n);
    }

    tapDelay.process (scratch, n);

    if (! holding)
    {
        addToBus (c.buses[bus], scratch, n, 1.0f);
        return;
    }

    heldSource = &scratch;
    heldSamples = n;
    heldGain = 1.0f;
}

void SendStep::reset() noexcept
{
    ChainStep::reset();
    tapDelay.clear();
}

} // namespace qm::eng
