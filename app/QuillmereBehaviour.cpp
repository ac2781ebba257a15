/*
 * Answers two of the engine's questions: whether a plug-in may load, and which wave devices an
 * audio device offers. The load gate runs up to two optional hooks before the base class decides.
 * The device naming works on a plain list of channel names, so it needs no open device.
 */
#include "app/QuillmereBehaviour.h"

#include "engine/plugins/ExternalPlugin.h"

namespace qm
{
QuillmereBehaviour::QuillmereBehaviour (bool autoInitialise)
    : autoInitialiseDevices (autoInitialise)
{
}

bool QuillmereBehaviour::shouldLoadPlugin (eng::ExternalPlugin& plugin)
{
    const auto identifier = plugin.getIdentifierString();

    if (shouldSkipPlugin != nullptr && shouldSkipPlugin (identifier))
        return false;

    // Reached only by a plug-in that wasn't skipped, and before the base class answers.
    if (beforePluginLoad != nullptr)
        beforePluginLoad (identifier);

    return eng::EngineBehaviour::shouldLoadPlugin (plugin);
}

void QuillmereBehaviour::describeWaveDevices (std::vector<eng::WaveDeviceDescription>& list, juce::AudioIODevice& device, bool isInput)
{
    describeChannels (list, isInput ? device.getInputChannelNames() : device.getOutputChannelNames(), isInput);
}

void QuillmereBehaviour::describeChannels (std::vector<eng::WaveDeviceDescription>& list, const juce::StringArray& channelNames, bool isInput)
{
    const auto numChannels = channelNames.size();

    if (isInput)
    {
        for (int i = 0; i < numChannels; ++i)
            list.push_back ({ "In " + juce::String (i + 1) + " - " + channelNames[i].trim(), { i }, true });

        return;
    }

    // Three channels give "Out 1+2" on indices 0 and 1, then "Out 3" on index 2 alone.
    for (int i = 0; i < numChannels; i += 2)
    {
        if (i + 1 < numChannels)
            list.push_back ({ "Out " + juce::String (i + 1) + "+" + juce::String (i + 2), { i, i + 1 }, true });
        else
            list.push_back ({ "Out " + juce::String (i + 1), { i }, true });
    }
}
} // namespace qm
