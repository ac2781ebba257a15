#pragma once

#include "effects/ParamValue.h"

#include <vector>

namespace qm
{

/** A factory preset: the values it sets, in order. Parameters it does not list return to their defaults. */
struct EffectPreset
{
    juce::String name;
    std::vector<ParamValue> values;
};

} // namespace qm
