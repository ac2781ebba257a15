/*
 * Writes named presets into built-in effects and hands the song's tempo to them. applyPreset
 * checks the name and begins the edit, then writePreset sets the parameters and records the
 * preset's name.
 */
#include "song/Session.h"

#include "effects/Effect.h"
#include "engine/model/TempoSequence.h"

namespace qm
{

namespace
{
// The first preset of that exact name of a built-in effect, or null.
const EffectPreset* findPreset (eng::Plugin& plugin, const juce::String& presetName)
{
    auto* effect = dynamic_cast<Effect*> (&plugin);

    if (effect == nullptr || effect->definition == nullptr)
        return nullptr;

    for (const auto& preset : effect->definition->presets)
        if (preset.name == presetName)
            return &preset;

    return nullptr;
}
} // namespace

bool Session::applyPreset (eng::Plugin* plugin, const juce::String& presetName)
{
    // The preset is looked up before beginEdit so that an unknown name starts no edit.
    if (plugin == nullptr || findPreset (*plugin, presetName) == nullptr || ! beginEdit ("Preset"))
        return false;

    return writePreset (*plugin, presetName);
}

// A preset starts from the defaults, so parameters it does not name end at their defaults.
bool Session::writePreset (eng::Plugin& plugin, const juce::String& presetName)
{
    const auto* preset = findPreset (plugin, presetName);

    if (preset == nullptr)
        return false;

    auto setValue = [&plugin] (const juce::String& id, float value)
    {
        // Ids the plugin has no parameter for are skipped.
        if (auto param = plugin.getAutomatableParameterByID (id))
            param->setParameter (value, juce::sendNotificationSync);
    };

    // findPreset succeeds only for an Effect with a definition, so neither this cast nor the
    // definition below can fail.
    auto& effect = dynamic_cast<Effect&> (plugin);

    // Defaults must come first; written later, they would overwrite the preset's values.
    for (const auto& spec : effect.definition->params)
        setValue (spec.id, spec.defaultValue);

    for (const auto& value : preset->values)
        setValue (value.id, value.value);

    effect.setPresetName (presetName, &edit->getUndoManager());
    return true;
}

// Effects receive only the tempo at time 0, so tempo changes later in the song don't reach them
// here.
void Session::shareTempo()
{
    const auto bpm = edit->getTempoSequence().getTempoAt (0.0).getBpm();

    for (auto* plugin : eng::getAllPlugins (*edit))
        if (auto* effect = dynamic_cast<Effect*> (plugin))
            effect->bpm = bpm;
}

} // namespace qm
