#pragma once

#include "effects/EffectChain.h"
#include "effects/EffectDef.h"

#include <vector>

// The compiled-in catalogue of the built-in effects. Built on first use from any thread, never changed.
namespace qm::effects
{

/** Every definition, grouped by category in display order ("reverb" first, "autotune" last). */
const std::vector<EffectDef>& allEffects();

/** The definition whose id equals effectId exactly, or null. */
const EffectDef* findEffect (const juce::String& effectId);

/** The seven chain presets, in order. */
const std::vector<EffectChain>& effectChains();

/** A fresh list of the six category names in display order. */
juce::StringArray effectCategories();

/** The engine plug-in type name of an effect: "quillmere." + id (the id is not checked). */
juce::String pluginTypeFor (const juce::String& effectId);

/** The names of the ten tempo-sync divisions, "Free" first. */
const juce::StringArray& syncDivisionNames();

/** Each sync division's length in quarter-note beats, by the same index; "Free" is 0. */
inline constexpr double syncDivisionBeats[10] = { 0.0, 4.0, 2.0, 1.0, 0.5, 0.25, 1.5, 0.75, 2.0 / 3.0, 1.0 / 3.0 };

/** A control range for the parameter: 0 ... n - 1 in steps of 1 for a choice; otherwise continuous from
    min to max, skewed so that a centre strictly inside the range sits at the middle of the travel. */
juce::NormalisableRange<float> rangeForParam (const ParamSpec& paramSpec);

// Builders of the definition sets.
ParamSpec numberSpec (const char* id, const char* name, float min, float max, float defaultValue,
                      const char* suffix, float centre);
ParamSpec choiceSpec (const char* id, const char* name, juce::StringArray choices, int defaultIndex);

/** A definition whose processor factory is makeProcessor (id). */
EffectDef effectDef (const char* id, const char* name, const char* category, const char* description,
                     std::vector<ParamSpec> params, std::vector<EffectPreset> presets);

} // namespace qm::effects
