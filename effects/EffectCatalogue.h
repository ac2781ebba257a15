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

/** A control range for the parameter: 0 ... n - 1 in steps of 1 for a choice; otherwise continuous from
    min to max, skewed so that a centre strictly inside the range sits at the middle of the travel. */
juce::NormalisableRange<float> rangeForParam (const ParamSpec& paramSpec);

} // namespace qm::effects
