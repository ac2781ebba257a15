#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qm
{
/** The software input gain of an input device, when the system offers one; this platform has none,
    so the answer is always empty and the mic level control stays disabled. */
std::optional<float> inputGainOf (const juce::String& deviceName);

/** Sets the software input gain of an input device; false when the system offers none. */
bool setInputGain (const juce::String& deviceName, double gain);
} // namespace qm
