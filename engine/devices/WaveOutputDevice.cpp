/*
 * Takes over the name, channel list and enabled flag, which stay fixed afterwards.
 */
#include "engine/devices/WaveOutputDevice.h"

namespace qm::eng
{

WaveOutputDevice::WaveOutputDevice (const juce::String& n, std::vector<int> deviceChannels, bool e)
    : name (n), channels (std::move (deviceChannels)), enabled (e)
{
}

} // namespace qm::eng
