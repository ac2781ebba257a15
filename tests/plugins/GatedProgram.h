#pragma once

#include "app/AppContext.h"
#include "app/CreateEngine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/testing/ManualDevicePump.h"
#include "plugins/PluginCatalogue.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{
/** The program's engine and app context, whose catalogue answers the engine's load gate. The
    catalogue searches no default folders, and its settings lie in the engine's storage folder. */
struct GatedProgram
{
    explicit GatedProgram (const juce::File& storage)
    {
        eng::Engine::Options options;
        options.storageFolder = storage;
        options.useDefaultDeviceTypes = false;
        engine = createEngine ("QuillmereTest", false, options);
        engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<eng::ManualAudioIODeviceType>());
        EXPECT_EQ (eng::manualDevice::open (engine->getDeviceManager().deviceManager), juce::String());
        pumpMessageLoop (20);

        settings = std::make_unique<eng::SafePropertiesFile> (settingsOptionsIn (storage.getChildFile ("Settings")));
        context = std::make_unique<AppContext> (*engine, *settings);
        catalogue = &context->pluginCatalogue;
        catalogue->setDefaultLocationsForTesting ([] (auto&) { return juce::FileSearchPath(); });
    }

    /** An orderly shutdown, in the program's order. */
    ~GatedProgram()
    {
        context.reset();
        settings.reset();
    }

    std::unique_ptr<Session> open (const juce::File& songFolder)
    {
        ProjectFolder folder;
        EXPECT_TRUE (songFolder::open (songFolder, folder).wasOk());
        return openSession (*engine, folder);
    }

    std::unique_ptr<eng::Engine> engine;
    std::unique_ptr<eng::SafePropertiesFile> settings;
    std::unique_ptr<AppContext> context;
    PluginCatalogue* catalogue = nullptr;
};
} // namespace qm::test
