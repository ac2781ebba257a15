/*
 * Works out the per-user folders from the environment, JUCE's special locations and the desktop's
 * user-dirs file. Nothing is cached, so each call looks again.
 */
#include "KnownFolders.h"

#include <cstdlib>

namespace qm::knownFolders
{
juce::File localAppData()
{
    // The base directory rules say a relative XDG_DATA_HOME is invalid and must be ignored.
    const juce::String xdg (std::getenv ("XDG_DATA_HOME") != nullptr ? std::getenv ("XDG_DATA_HOME") : "");
    const auto base = juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                       : home().getChildFile (".local").getChildFile ("share");
    return base.getChildFile ("Quillmere");
}

juce::File models()
{
    return localAppData().getChildFile ("Models");
}

juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File music()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

juce::String shownPath (const juce::File& file)
{
    const auto musicFolder = music();

    // A folder is not a child of itself, so the Music folder needs its own comparison.
    if (file != musicFolder && ! file.isAChildOf (musicFolder))
        return file.getFullPathName();

    const auto inside = file.getRelativePathFrom (musicFolder);
    // "A/b.wav" inside the Music folder becomes "Music > A > b.wav". The first word is fixed,
    // whatever the folder is called on disk.
    return file == musicFolder ? juce::String ("Music")
                               : "Music > " + juce::StringArray::fromTokens (inside, "/", {}).joinIntoString (" > ");
}

juce::File downloads()
{
    juce::StringArray lines;
    // A missing file yields no lines, which leads to the fallback at the end.
    home().getChildFile (".config/user-dirs.dirs").readLines (lines);

    for (const auto& entry : lines)
    {
        const auto line = entry.trimStart();

        if (! line.startsWith ("XDG_DOWNLOAD_DIR"))
            continue;

        // e.g. XDG_DOWNLOAD_DIR="$HOME/Downloads"
        const auto path = line.replace ("$HOME", home().getFullPathName()).fromFirstOccurrenceOf ("=", false, false).trim().unquoted();

        // An entry that names no existing folder does not end the search; a later one can still be
        // used.
        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
    }

    return home().getChildFile ("Downloads");
}
} // namespace qm::knownFolders
