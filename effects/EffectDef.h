#pragma once

#include "effects/EffectPreset.h"
#include "effects/ParamSpec.h"
#include "effects/ProcessorFactory.h"

#include <vector>

namespace qm
{

/** One built-in effect of the catalogue. */
struct EffectDef
{
    juce::String id;            // lower case, unique; keys lookups, plug-in type names and chain entries
    juce::String name;
    juce::String category;      // one of effects::effectCategories()
    juce::String description;
    std::vector<ParamSpec> params;      // in processor order: entry i is the i-th value of the parameter block
    std::vector<EffectPreset> presets;  // in menu order
    effects::ProcessorCreator processorFactory;
};

} // namespace qm
