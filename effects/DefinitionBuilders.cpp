/*
 * Fills in the plain structs that make up the effect tables, so that a table entry fits on one
 * line. numberSpec and choiceSpec describe parameters, and effectDef gathers them with the presets
 * into a definition.
 */
#include "effects/DefinitionBuilders.h"

namespace qm::effects
{

ParamSpec numberSpec (const char* id, const char* name, float min, float max, float defaultValue,
                      const char* suffix, float centre)
{
    ParamSpec paramSpec;
    paramSpec.id = id;
    paramSpec.name = name;
    paramSpec.suffix = suffix;
    paramSpec.min = min;
    paramSpec.max = max;
    paramSpec.defaultValue = defaultValue;
    paramSpec.centre = centre;
    return paramSpec;
}

ParamSpec choiceSpec (const char* id, const char* name, juce::StringArray choices, int defaultIndex)
{
    ParamSpec paramSpec;
    paramSpec.id = id;
    paramSpec.name = name;
    paramSpec.min = 0.0f;
    // Choices are stored as float indexes, so four of them give a range of 0 to 3. The size must
    // be read before choices is moved from below.
    paramSpec.max = static_cast<float> (choices.size() - 1);
    paramSpec.defaultValue = static_cast<float> (defaultIndex);
    paramSpec.choices = std::move (choices);
    return paramSpec;
}

EffectDef effectDef (const char* id, const char* name, const char* category, const char* description,
                     std::vector<ParamSpec> params, std::vector<EffectPreset> presets)
{
    EffectDef def;
    def.id = id;
    def.name = name;
    def.category = category;
    def.description = description;
    def.params = std::move (params);
    def.presets = std::move (presets);
    // Needs def.id, so it comes after the id is set.
    def.processorFactory = makeProcessor (def.id);
    return def;
}

} // namespace qm::effects
