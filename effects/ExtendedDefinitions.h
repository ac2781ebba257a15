#pragma once

#include "effects/EffectDef.h"

#include <vector>

namespace qm::effects
{

/** The nineteen extended effects, convolution reverb to auto-tune, in their own fixed order. */
std::vector<EffectDef> extendedDefinitions();

} // namespace qm::effects
