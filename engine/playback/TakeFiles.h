#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm::eng
{
class Edit;
}

namespace qm::eng::takeFiles
{

/** The track name as it goes into take file names: characters file systems refuse become "_",
    cut to 120 bytes of UTF-8. Legal, short names come back unchanged. */
juce::String legalTrackName (const juce::String& trackName);

/** The file a new take of a track goes into: the pattern with %projectdir% (the edit file's folder),
    %edit% (its name without extension), %track% (legalTrackName) and %take% (the lowest number from 1
    whose file is free), with ".wav" added. A file is free when it does not exist, is not among those
    already claimed and the edit has never referred to it (Edit::hasReferencedFile): a clip whose
    file went keeps its name to itself. */
juce::File nextTakeFile (const Edit&, const juce::String& pattern, const juce::String& trackName,
                         const juce::Array<juce::File>& claimed = {});

/** The first candidate, for n = 1, 2, ..., whose file is free: it does not exist, is not among
    those claimed and the edit has never referred to it (Edit::hasReferencedFile). A new file the
    song keeps (a take, an imported copy) takes its name from here. */
juce::File firstFreeFile (const Edit&, const std::function<juce::File (int n)>& candidate,
                          const juce::Array<juce::File>& claimed = {});

/** The next free take file beside an existing take ("<name>_Take_<n>.wav" with the lowest n whose
    file is free, as for nextTakeFile). */
juce::File nextTakeFileBeside (const Edit&, const juce::File& take, const juce::Array<juce::File>& claimed = {});

} // namespace qm::eng::takeFiles
