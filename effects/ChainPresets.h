#pragma once

#include "effects/EffectChain.h"

#include <vector>

namespace qm::effects
{

/** The seven chain presets, "Vocal" first and "Master Bus" last. */
std::vector<EffectChain> chainPresets();

} // namespace qm::effects
