/*
 * Registers one plug-in type for each name in a fixed table, provided the catalogue knows the
 * effect. The table index becomes a template argument, so each name gets its own Effect subclass,
 * and the id passed to Effect is cut from that same name. The normal entry point supplies
 * findEffect as the check, while the testing one accepts another and does the work for both.
 */
#include "effects/EffectRegistration.h"

#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "engine/core/Engine.h"
#include "engine/plugins/PluginManager.h"

#include <utility>

namespace qm::effects
{

namespace
{
    // The stored type names of the built-in effects, in registration order. Songs keep these
    // names, so an effect's place here never changes.
    constexpr const char* typeNames[] =
    {
        "quillmere.reverb",      "quillmere.delay",     "quillmere.eq",         "quillmere.compressor",
        "quillmere.limiter",     "quillmere.gate",      "quillmere.deesser",    "quillmere.chorus",
        "quillmere.overdrive",   "quillmere.amp",       "quillmere.tape",       "quillmere.utility",
        "quillmere.convolution", "quillmere.pingpong",  "quillmere.tapeecho",   "quillmere.tilt",
        "quillmere.filter",      "quillmere.autowah",   "quillmere.transient",  "quillmere.multiband",
        "quillmere.flanger",     "quillmere.phaser",    "quillmere.tremolo",    "quillmere.vibrato",
        "quillmere.rotary",      "quillmere.widener",   "quillmere.distortion", "quillmere.bitcrusher",
        "quillmere.pitch",       "quillmere.denoise",   "quillmere.autotune",
    };

    constexpr int numTypes = static_cast<int> (std::size (typeNames));

    // "quillmere.reverb" gives "reverb"; a name without a dot would give an empty id.
    juce::String effectIdOf (const char* typeName)
    {
        return juce::String (typeName).fromFirstOccurrenceOf (".", false, false);
    }

    /** One registered type: an Effect bound to the id in its type name. */
    template <int N>
    struct EffectPlugin final : public Effect
    {
        // Being static, the name can be read while the base class is constructed, before the
        // object has members of its own.
        static constexpr const char* xmlTypeName = typeNames[N];

        explicit EffectPlugin (const eng::PluginCreationInfo& info) : Effect (info, effectIdOf (xmlTypeName)) {}
        ~EffectPlugin() override = default;
    };

    // The comma fold expands from left to right, so the types reach the manager in table order.
    template <int... N>
    void registerTypes (eng::PluginManager& manager, const std::function<bool (const juce::String&)>& catalogueHas,
                        std::integer_sequence<int, N...>)
    {
        const auto registerOne = [&] (auto record, const char* typeName)
        {
            // The record already exists when the check runs. A rejected one is destroyed
            // unregistered, and the later types keep their relative order.
            if (catalogueHas (effectIdOf (typeName)))
                manager.createBuiltInType (std::move (record));
        };

        (registerOne (std::make_unique<eng::PluginManager::BuiltInTypeBase<EffectPlugin<N>>>(), typeNames[N]), ...);
    }
}

void registerBuiltInEffectsForTesting (eng::Engine& engine, const std::function<bool (const juce::String&)>& catalogueHas)
{
    registerTypes (engine.getPluginManager(), catalogueHas, std::make_integer_sequence<int, numTypes>());
}

void registerBuiltInEffects (eng::Engine& engine)
{
    // The first lookup builds the whole catalogue if nothing has used it yet.
    registerBuiltInEffectsForTesting (engine, [] (const juce::String& id) { return findEffect (id) != nullptr; });
}

} // namespace qm::effects
