/*
 * Builds the engine's parts in the order the header declares them, so each can rely on those
 * before it: the thumbnail cache takes the finished file manager, and the plug-in and device
 * managers take the engine itself. Null behaviours are replaced by the defaults, so their getters
 * can return references.
 */
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginManager.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"
#include "engine/thumbnails/ThumbnailCache.h"

namespace qm::eng
{

Engine::Engine (const juce::String& applicationName,
                std::unique_ptr<UIBehaviour> ui,
                std::unique_ptr<EngineBehaviour> behaviour,
                Options o)
    : name (applicationName),
      options (std::move (o)),
      uiBehaviour (ui != nullptr ? std::move (ui) : std::make_unique<UIBehaviour>()),
      engineBehaviour (behaviour != nullptr ? std::move (behaviour) : std::make_unique<EngineBehaviour>()),
      propertyStorage (std::make_unique<PropertyStorage> (applicationName, options.storageFolder)),
      audioFileManager (std::make_unique<AudioFileManager>()),
      thumbnailCache (std::make_unique<ThumbnailCache> (*audioFileManager)),
      recordingThumbnails (std::make_unique<RecordingThumbnailManager>()),
      pluginManager (std::make_unique<PluginManager> (*this)),
      deviceManager (std::make_unique<DeviceManager> (*this))
{
    // Waits for the constructor's body, when every member exists, before the devices start.
    if (engineBehaviour->shouldBeAutoInitialised())
        deviceManager->initialise();
}

Engine::Engine (const juce::String& applicationName,
                std::unique_ptr<UIBehaviour> ui,
                std::unique_ptr<EngineBehaviour> behaviour)
    : Engine (applicationName, std::move (ui), std::move (behaviour), Options())
{
}

// Defined here because the header only forward-declares some of the owned types, and unique_ptr
// needs them complete to delete them.
Engine::~Engine() = default;

} // namespace qm::eng
