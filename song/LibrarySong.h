#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** One song of the karaoke library. */
struct LibrarySong
{
    juce::File folder;
    juce::String name;
    /** Length of the backing track; 0 when it cannot be read. */
    double durationSeconds = 0.0;
    /** The folder holds a "Lyrics.lrc" file. */
    bool hasLyrics = false;
    /** When the song's edit was last written. */
    juce::Time modified;
    /** The song's folder holds a recording of the singer (any audio besides its two stems). */
    bool sung = false;
};
} // namespace qm
