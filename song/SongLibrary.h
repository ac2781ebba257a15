#pragma once

#include "song/LibrarySong.h"

#include <vector>

namespace qm::songLibrary
{
/** The song folders in the library folder that hold an edit and a separated backing track, newest first. */
std::vector<LibrarySong> list (const juce::File& libraryFolder);

/** The songs whose name contains the trimmed search text, ignoring case by Unicode's rules, in the list's order. */
std::vector<LibrarySong> filter (const std::vector<LibrarySong>& songs, const juce::String& searchText);

/** "today", "yesterday" or "N days ago". */
juce::String ageText (juce::Time modified, juce::Time now);
} // namespace qm::songLibrary
