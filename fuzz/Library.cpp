// Fuzzing only: the song library, over a song folder whose backing track is the input.
#include "fuzz/FuzzInput.h"

#include "song/SongFolder.h"
#include "song/SongLibrary.h"

// Plants the input as the backing track of one complete song folder under the scratch folder, then
// lists the library around that folder and filters the list by text made from the same input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto song = qm::fuzz::scratchFolder().getChildFile ("Library").getChildFile (juce::String ("Song") + qm::songFolder::extension);
    song.getChildFile (qm::songFolder::audioFolderName).createDirectory();
    song.getChildFile (qm::songFolder::editFileName).replaceWithText ("<EDIT/>");
    song.getChildFile (qm::songFolder::audioFolderName).getChildFile ("Song (backing).wav").replaceWithData (data, size);

    const auto songs = qm::songLibrary::list (song.getParentDirectory());
    // Only the first 16 bytes at most become the search text.
    qm::songLibrary::filter (songs, qm::fuzz::textOf (data, juce::jmin (size, (size_t) 16)));
    return 0;
}
