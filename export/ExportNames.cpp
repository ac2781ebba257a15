#include "export/ExportNames.h"

#include "engine/core/FileNameSanitiser.h"

namespace qm
{
namespace
{
    /** A stem's name leaves room for its number, its extension and its writer's part file. */
    constexpr int longestStemName = 200;
}

juce::String safeFileName (const juce::String& text)
{
    fileNames::SanitiseRules rules;
    rules.trimAfterEachLeadingDot = false;
    return fileNames::sanitise (text, rules);
}

juce::StringArray stemNames (const juce::StringArray& trackNames)
{
    juce::StringArray chosen;

    for (const auto& trackName : trackNames)
    {
        // Room for a number and an extension: a track named by a long file's name still fits.
        const auto base = safeFileName (fileNames::cutToBytes (trackName, longestStemName));
        auto candidate = base;

        for (int k = 2; chosen.contains (candidate, true); ++k)
            candidate = base + " " + juce::String (k);

        chosen.add (candidate);
    }

    return chosen;
}

} // namespace qm
