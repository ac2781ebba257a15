#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** One wave input or output the engine makes for channels of the open audio device. */
struct WaveDeviceDescription
{
    juce::String name;
    std::vector<int> channels;     // device channel indices
    bool enabled = true;
};

} // namespace qm::eng
