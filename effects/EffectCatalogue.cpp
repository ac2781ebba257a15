/*
 * Joins the core and extended effect definitions into one list grouped by category, and answers
 * lookups on it. The list and the chain presets are function-local statics, built once on the
 * first call while any concurrent first callers wait. Neither changes afterwards, so a pointer
 * from findEffect can be kept for as long as the program runs.
 */
#include "effects/EffectCatalogue.h"

#include "effects/ChainPresets.h"
#include "effects/CoreDefinitions.h"
#include "effects/ExtendedDefinitions.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

namespace
{

std::vector<EffectDef> buildCatalogue()
{
    auto result = coreDefinitions();

    for (auto& def : extendedDefinitions())
        result.push_back (std::move (def));

    const auto categories = effectCategories();

    // Stability keeps core effects ahead of extended ones within a category. A category missing
    // from the list has index -1 and would sort before Space.
    std::stable_sort (result.begin(), result.end(), [&categories] (const EffectDef& a, const EffectDef& b)
    {
        return categories.indexOf (a.category) < categories.indexOf (b.category);
    });

    return result;
}

} // namespace

const std::vector<EffectDef>& allEffects()
{
    static const std::vector<EffectDef> catalogue = buildCatalogue();
    return catalogue;
}

const EffectDef* findEffect (const juce::String& effectId)
{
    for (const auto& def : allEffects())
        if (def.id == effectId)
            return &def;

    return nullptr;
}

const std::vector<EffectChain>& effectChains()
{
    static const std::vector<EffectChain> chains = chainPresets();
    return chains;
}

juce::StringArray effectCategories()
{
    return { "Space", "Tone", "Dynamics", "Modulation", "Drive & Amp", "Pitch & Utility" };
}

juce::String pluginTypeFor (const juce::String& effectId)
{
    return "quillmere." + effectId;
}

const juce::StringArray& syncDivisionNames()
{
    // Presets store positions in this list, so 4 means 1/8; reordering it changes what they
    // select.
    static const juce::StringArray names { "Free", "1/1", "1/2", "1/4", "1/8", "1/16",
                                           "1/4 dotted", "1/8 dotted", "1/4 triplet", "1/8 triplet" };
    return names;
}

juce::NormalisableRange<float> rangeForParam (const ParamSpec& paramSpec)
{
    if (! paramSpec.choices.isEmpty())
        return { 0.0f, static_cast<float> (paramSpec.choices.size() - 1), 1.0f, 1.0f, false };

    float skew = 1.0f;

    // With min 0, max 200 and centre 40 the ratio is 0.2 and the skew is log 0.5 / log 0.2, about
    // 0.43. A centre on or beyond a limit has no usable logarithm ratio, so the range stays
    // linear.
    if (paramSpec.min < paramSpec.centre && paramSpec.centre < paramSpec.max)
        skew = static_cast<float> (std::log (0.5) / std::log (static_cast<double> (paramSpec.centre - paramSpec.min)
                                                                 / static_cast<double> (paramSpec.max - paramSpec.min)));

    return { paramSpec.min, paramSpec.max, 0.0f, skew, false };
}

} // namespace qm::effects
