#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm::eng
{

/** A wave output: one or two channels of the audio device that the master can play through. */
class WaveOutputDevice
{
public:
    WaveOutputDevice (const juce::String& name, std::vector<int> deviceChannels, bool enabled);

    const juce::String& getName() const noexcept            { return name; }
    const std::vector<int>& getChannels() const noexcept    { return channels; }
    bool isEnabled() const noexcept                         { return enabled; }

private:
    juce::String name;
    std::vector<int> channels;
    bool enabled;
};

} // namespace qm::eng
