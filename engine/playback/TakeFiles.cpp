/*
 * Builds numbered candidate paths from a naming pattern or an existing take and returns the first
 * that nothing uses. Both name builders work out the unchanging part of the path once, then pass a
 * lambda that adds the number to one shared search. Nothing is created here, so a caller naming
 * several files before writing them passes the earlier ones as claimed.
 */
#include "engine/playback/TakeFiles.h"

#include "engine/core/FileNameSanitiser.h"
#include "engine/model/Edit.h"

namespace qm::eng::takeFiles
{

namespace
{
    constexpr int maxTrackNameBytes = 120;
}

juce::File firstFreeFile (const Edit& edit, const std::function<juce::File (int)>& candidate, const juce::Array<juce::File>& claimed)
{
    // There is no upper limit, so candidate has to give a different file for each n or the search
    // may not end.
    for (int n = 1;; ++n)
    {
        auto file = candidate (n);

        if (! file.exists() && ! claimed.contains (file) && ! edit.hasReferencedFile (file))
            return file;
    }
}

juce::String legalTrackName (const juce::String& trackName)
{
    fileNames::SanitiseRules rules;
    rules.replacement = "_";
    rules.maxUtf8Bytes = maxTrackNameBytes;
    rules.fallback = "Track";
    return fileNames::sanitise (trackName, rules);
}

juce::File nextTakeFile (const Edit& edit, const juce::String& pattern, const juce::String& trackName,
                         const juce::Array<juce::File>& claimed)
{
    auto editFile = edit.getEditFile();
    auto path = pattern.replace ("%projectdir%", editFile.getParentDirectory().getFullPathName())
                       .replace ("%edit%", editFile.getFileNameWithoutExtension())
                       .replace ("%track%", legalTrackName (trackName));

    return firstFreeFile (edit, [&] (int n) { return juce::File (path.replace ("%take%", juce::String (n)) + ".wav"); }, claimed);
}

juce::File nextTakeFileBeside (const Edit& edit, const juce::File& take, const juce::Array<juce::File>& claimed)
{
    auto name = take.getFileNameWithoutExtension();
    // "Vox_Take_3" gives "Vox"; a name without "_Take_" is kept whole, so "Vox" leads to
    // "Vox_Take_1.wav".
    auto stem = name.upToLastOccurrenceOf ("_Take_", false, false);
    auto folder = take.getParentDirectory();

    return firstFreeFile (edit, [&] (int n) { return folder.getChildFile (stem + "_Take_" + juce::String (n) + ".wav"); }, claimed);
}

} // namespace qm::eng::takeFiles
