/*
 * Stores the input's fixed name; a new input starts disabled and unmonitored.
 */
#include "engine/devices/InputDevice.h"

namespace qm::eng
{

InputDevice::InputDevice (const juce::String& n) : name (n)
{
}

} // namespace qm::eng
