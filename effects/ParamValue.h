#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** One parameter id with its value in the parameter's own unit (a choice's index). */
struct ParamValue
{
    juce::String id;
    float value = 0.0f;
};

} // namespace qm
