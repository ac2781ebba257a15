#pragma once

#include "engine/devices/WaveDeviceDescription.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm::eng
{

class ExternalPlugin;

/** The questions the engine asks its host program; the defaults are the engine's own answers. */
class EngineBehaviour
{
public:
    struct EditLimits
    {
        int maxNumTracks = 400;
        int maxClipsInTrack = 1500;
        int maxPluginsOnClip = 5;
        int maxPluginsOnTrack = 16;
        int maxNumMasterPlugins = 4;
    };

    virtual ~EngineBehaviour() = default;

    /** Asked before an external plug-in of an edit is instantiated; false leaves it unloaded. */
    virtual bool shouldLoadPlugin (ExternalPlugin&)                 { return true; }
    /** True: plug-in files are scanned in a worker process (when the "useOutOfProcessScanning"
        setting, on by default, agrees). */
    virtual bool scansPluginsOutOfProcess()                         { return false; }
    /** The program started as the scan worker; the default is the running program itself. */
    virtual juce::File getPluginScanWorkerExecutable()              { return juce::File::getSpecialLocation (juce::File::currentExecutableFile); }
    /** How long a scan worker may spend on one file before the file fails. */
    virtual int getPluginScanTimeoutMs()                            { return 30000; }
    /** True: the engine opens the audio devices while it is constructed. */
    virtual bool shouldBeAutoInitialised()                          { return true; }
    virtual bool describesWaveDevicesItself()                       { return false; }

    /** Default: one mono input per channel ("Input i"), stereo output pairs ("Output i+j"). */
    virtual void describeWaveDevices (std::vector<WaveDeviceDescription>&, juce::AudioIODevice&, bool isInput);

    /** True: disabled plug-ins are left out of the playback graph. */
    virtual bool dropsDisabledPlugins()                             { return false; }
    /** Told while a take has paused its latency-adding plug-ins; a behaviour that drops disabled
        plug-ins from the graph may do so only meanwhile. */
    virtual void setPluginsPausedForTake (bool)                     {}
    virtual juce::String recordingFilePattern()                     { return "%projectdir%/%edit%_%track%_Take_%take%"; }
    /** The engine refuses to add tracks, clips and plug-ins beyond these (fixed plug-ins included). */
    virtual EditLimits getEditLimits()                              { return {}; }
};

} // namespace qm::eng
