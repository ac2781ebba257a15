#pragma once

#include "effects/EffectDef.h"

#include <vector>

// Builders of the catalogue's definition sets.
namespace qm::effects
{

/** A numeric parameter; centre is the value at the middle of a control's travel. */
ParamSpec numberSpec (const char* id, const char* name, float min, float max, float defaultValue,
                      const char* suffix, float centre);

/** A choice parameter: 0 ... number of choices - 1, the value being the index. */
ParamSpec choiceSpec (const char* id, const char* name, juce::StringArray choices, int defaultIndex);

/** A definition whose processor factory is makeProcessor (id). */
EffectDef effectDef (const char* id, const char* name, const char* category, const char* description,
                     std::vector<ParamSpec> params, std::vector<EffectPreset> presets);

} // namespace qm::effects
