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

void SendStep::process (Context& c) noexcept
{
    auto n = c.block.numSamples;
    auto gain = dbToGain (send.getGainDb());
    auto& dest = c.buses[bus];

    // Nothing to delay or ramp (the usual case): straight into the bus.
    if (c.muteRamp == nullptr && tapDelay.getDelay() == 0)
    {
        for (int ch = 0; ch < 2; ++ch)
            dest.addFrom (ch, 0, c.buffer, ch, 0, n, gain);

        return;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        scratch.copyFrom (ch, 0, c.buffer.getReadPointer (ch), n, gain);

        if (c.muteRamp != nullptr)
            juce::FloatVectorOperations::multiply (scratch.getWritePointer (ch), c.muteRamp, n);
    }

    tapDelay.process (scratch, n);

    for (int ch = 0; ch < 2; ++ch)
        dest.addFrom (ch, 0, scratch, ch, 0, n);
}

void SendStep::reset() noexcept
{
    ChainStep::reset();
    tapDelay.clear();
}

} // namespace qm::eng
