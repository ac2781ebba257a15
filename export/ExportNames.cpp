#include "export/ExportNames.h"

#include "engine/core/FileNameSanitiser.h"

namespace qm
{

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
        const auto base = safeFileName (trackName);
        auto candidate = base;

        for (int k = 2; chosen.contains (candidate, true); ++k)
            candidate = base + " " + juce::String (k);

        chosen.add (candidate);
    }

    return chosen;
}

} // namespace qm
