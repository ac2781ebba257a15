#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

/** One parameter of a built-in effect: numeric (choices empty) or a choice (value = index). */
struct ParamSpec
{
    juce::String id;        // also the state property that stores the value, and the key of preset values
    juce::String name;
    juce::String suffix;    // unit written after the number ("dB", "ms"); empty for plain numbers and choices
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    float centre = 0.0f;    // value at the middle of a control's travel; applies only strictly inside the range
    juce::StringArray choices;
};

} // namespace qm
