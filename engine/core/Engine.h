#pragma once

#include "engine/core/AudioFileManager.h"
#include "engine/core/EngineBehaviour.h"
#include "engine/core/PropertyStorage.h"
#include "engine/core/UIBehaviour.h"

namespace qm::eng
{

class PluginManager;
class DeviceManager;
class ThumbnailCache;
class RecordingThumbnailManager;

/** The engine: owns the behaviours, its settings, the audio-file and plug-in managers. */
class Engine
{
public:
    struct Options
    {
        juce::File storageFolder;           // empty: the application-data folder named after the engine
        bool useDefaultDeviceTypes = true;  // false in tests: only device types added for testing
    };

    Engine (const juce::String& applicationName,
            std::unique_ptr<UIBehaviour>,
            std::unique_ptr<EngineBehaviour>);
    Engine (const juce::String& applicationName,
            std::unique_ptr<UIBehaviour>,
            std::unique_ptr<EngineBehaviour>,
            Options);
    ~Engine();

    const juce::String& getName() const noexcept        { return name; }
    const Options& getOptions() const noexcept          { return options; }

    EngineBehaviour& getEngineBehaviour() const noexcept    { return *engineBehaviour; }
    UIBehaviour& getUIBehaviour() const noexcept            { return *uiBehaviour; }
    PropertyStorage& getPropertyStorage() const noexcept    { return *propertyStorage; }
    AudioFileManager& getAudioFileManager() const noexcept  { return *audioFileManager; }
    ThumbnailCache& getThumbnailCache() const noexcept      { return *thumbnailCache; }
    /** Live waveforms of the takes being recorded. */
    RecordingThumbnailManager& getRecordingThumbnailManager() const noexcept   { return *recordingThumbnails; }
    PluginManager& getPluginManager() const noexcept        { return *pluginManager; }
    DeviceManager& getDeviceManager() const noexcept        { return *deviceManager; }

private:
    juce::String name;
    Options options;
    std::unique_ptr<UIBehaviour> uiBehaviour;
    std::unique_ptr<EngineBehaviour> engineBehaviour;
    std::unique_ptr<PropertyStorage> propertyStorage;
    std::unique_ptr<AudioFileManager> audioFileManager;
    std::unique_ptr<ThumbnailCache> thumbnailCache;
    std::unique_ptr<RecordingThumbnailManager> recordingThumbnails;
    std::unique_ptr<PluginManager> pluginManager;
    std::unique_ptr<DeviceManager> deviceManager;      // last: closes the device before anything else goes

    JUCE_DECLARE_NON_COPYABLE (Engine)
};

} // namespace qm::eng
