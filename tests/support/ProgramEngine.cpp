/*
 * Builds an engine for tests that knows the program's own plugin types and plays through a
 * manually driven device. The plugin types are registered before the device opens, and the message
 * loop runs before the engine is handed over.
 */
#include "tests/support/ProgramEngine.h"

#include "drums/DrumKitPlugin.h"
#include "effects/EffectRegistration.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/PluginManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "export/LoudnessMeterPlugin.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::test
{

void registerProgramPluginTypes (eng::Engine& engine)
{
    effects::registerBuiltInEffects (engine);
    auto& plugins = engine.getPluginManager();
    plugins.createBuiltInType<LoudnessMeterPlugin>();
    plugins.createBuiltInType<DrumKitPlugin>();
}

std::unique_ptr<eng::Engine> makeProgramEngine (const juce::File& storageFolder, std::unique_ptr<eng::EngineBehaviour> behaviour)
{
    eng::Engine::Options options;
    options.storageFolder = storageFolder;
    // Without the default types, the manual one added below is the only device type, so tests
    // don't depend on the machine's audio hardware.
    options.useDefaultDeviceTypes = false;

    // A null behaviour selects the program's limits; a caller's own replaces them entirely.
    if (behaviour == nullptr)
        behaviour = std::make_unique<ProgramLimitsBehaviour>();

    auto engine = std::make_unique<eng::Engine> ("QuillmereTest", nullptr, std::move (behaviour), options);
    registerProgramPluginTypes (*engine);
    engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<eng::ManualAudioIODeviceType>());
    const auto error = eng::manualDevice::open (engine->getDeviceManager().deviceManager);

    // This records a failure without returning, so the caller still gets an engine.
    if (error.isNotEmpty())
        ADD_FAILURE() << "The test device did not open: " << error;

    pumpMessageLoop (20);   // the engine makes its wave devices asynchronously

    return engine;
}

} // namespace qm::test
