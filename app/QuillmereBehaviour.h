#pragma once

#include "engine/core/EngineBehaviour.h"

#include <atomic>
#include <functional>

namespace qm
{
/** The program's answers to the engine's questions: the plug-in load gate, out-of-process scanning,
    device naming, where takes land, the edit limits and whether disabled plug-ins leave the graph.
    The engine owns it; the Session and the AppContext find it through the engine. */
class QuillmereBehaviour final : public eng::EngineBehaviour
{
public:
    explicit QuillmereBehaviour (bool autoInitialiseDevices);

    /** Asks shouldSkipPlugin first (skipped plug-ins stay unloaded), then marks the plug-in with
        beforePluginLoad, then answers as the engine would. */
    bool shouldLoadPlugin (eng::ExternalPlugin&) override;
    bool scansPluginsOutOfProcess() override                    { return true; }
    bool shouldBeAutoInitialised() override                     { return autoInitialiseDevices; }
    bool describesWaveDevicesItself() override                  { return true; }

    /** Inputs: "In i - <channel name>", one mono input per channel. Outputs: "Out i+j" pairs, and
        "Out i" for an odd last channel. */
    void describeWaveDevices (std::vector<eng::WaveDeviceDescription>&, juce::AudioIODevice&, bool isInput) override;

    bool dropsDisabledPlugins() override                        { return pluginsPausedForTake.load(); }
    void setPluginsPausedForTake (bool paused) override         { pluginsPausedForTake.store (paused); }
    juce::String recordingFilePattern() override                { return "%projectdir%/Audio/%track%_Take_%take%"; }
    EditLimits getEditLimits() override                         { return { 400, 1500, 12, 32, 24 }; }

    /** The names the device naming gives; shared with the audio settings. */
    static void describeChannels (std::vector<eng::WaveDeviceDescription>&, const juce::StringArray& channelNames, bool isInput);

    const bool autoInitialiseDevices;
    /** True while the Session has paused latency-adding plug-ins for a take; read by the engine. */
    std::atomic<bool> pluginsPausedForTake { false };
    /** Message thread: set while the AppContext lives (the catalogue's crashed-while-loading test). */
    std::function<bool (const juce::String& pluginIdentifier)> shouldSkipPlugin;
    /** Message thread: set while the AppContext lives (the catalogue's loading marker). */
    std::function<void (const juce::String& pluginIdentifier)> beforePluginLoad;

private:
    JUCE_DECLARE_NON_COPYABLE (QuillmereBehaviour)
};
} // namespace qm
