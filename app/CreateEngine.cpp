/*
 * Hands both behaviours to the engine at construction and registers the plug-in types before the
 * caller gets it.
 */
#include "app/CreateEngine.h"

#include "app/QuillmereBehaviour.h"
#include "app/QuillmereUIBehaviour.h"
#include "drums/DrumKitPlugin.h"
#include "effects/EffectRegistration.h"
#include "engine/plugins/PluginManager.h"
#include "export/LoudnessMeterPlugin.h"

namespace qm
{
std::unique_ptr<eng::Engine> createEngine (const juce::String& name, bool autoInitialiseDevices, eng::Engine::Options options)
{
    // AppContext later finds this QuillmereBehaviour by dynamic_cast and sets its plug-in load
    // gate there; with an unrelated class in its place the gate would stay unset without an error.
    auto engine = std::make_unique<eng::Engine> (name,
                                                 std::make_unique<QuillmereUIBehaviour>(),
                                                 std::make_unique<QuillmereBehaviour> (autoInitialiseDevices),
                                                 std::move (options));
    effects::registerBuiltInEffects (*engine);

    auto& plugins = engine->getPluginManager();
    plugins.createBuiltInType<LoudnessMeterPlugin>();
    plugins.createBuiltInType<DrumKitPlugin>();
    return engine;
}
} // namespace qm
