#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace qm
{

/** A chain preset: effects in chain order, each an effect id with one of its preset names. */
struct EffectChain
{
    juce::String name;
    juce::String description;
    std::vector<std::pair<juce::String, juce::String>> entries;
};

} // namespace qm
