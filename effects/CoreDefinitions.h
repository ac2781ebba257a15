#pragma once

#include "effects/EffectDef.h"

#include <vector>

namespace qm::effects
{

/** The twelve core effects, reverb to utility, in their own fixed order. */
std::vector<EffectDef> coreDefinitions();

} // namespace qm::effects
