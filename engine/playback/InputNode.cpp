/*
 * Adds a monitored wave input to both channels of a track, passing it through a mono delay first
 * when one is set.
 */
#include "engine/playback/InputNode.h"

#include "engine/devices/WaveInputDevice.h"

namespace qm::eng
{

InputNode::InputNode (WaveInputDevice& d, int alignDelaySamples, int blockSize)
    : device (d), delay (alignDelaySamples, 1)
{
    if (delay.getDelay() > 0)
        scratch.setSize (1, blockSize);
}

void InputNode::process (const BlockContext& block, juce::AudioBuffer<float>& trackBuffer) noexcept
{
    if (! device.isEnabled() || device.getMonitorMode() != InputDevice::MonitorMode::automatic)
        return;

    auto n = block.numSamples;
    const float* source = device.getSamples (block.inputOffset);

    if (delay.getDelay() > 0)
    {
        // The delay works in place and the device's samples are read-only here, so it is given a
        // copy.
        scratch.copyFrom (0, 0, source, n);
        delay.process (scratch, n);
        source = scratch.getReadPointer (0);
    }

    for (int ch = 0; ch < 2; ++ch)
        trackBuffer.addFrom (ch, 0, source, n);
}

} // namespace qm::eng
