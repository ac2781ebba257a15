/*
 * Hands the name to the base class and moves the channel list into place.
 */
#include "engine/devices/WaveInputDevice.h"

namespace qm::eng
{

WaveInputDevice::WaveInputDevice (const juce::String& n, std::vector<int> deviceChannels)
    : InputDevice (n), channels (std::move (deviceChannels))
{
}

} // namespace qm::eng
