#include "karaoke/KaraokeView.h"

#include "karaoke/KaraokeLibraryList.h"
#include "look/Stage.h"
#include "prep/KnownFolders.h"
#include "prep/LyricsSearch.h"
#include "prep/YtDlp.h"
#include "song/SongFolder.h"
#include "song/SongLibrary.h"

namespace qm
{
void KaraokeView::refreshHome()
{
    const auto library = karaokeFolder();

    librarySongs = songLibrary::list (library);
    filterLibrary();

    downloadChips.clear();

    for (const auto& file : recentAudioFiles (knownFolders::downloads(), juce::Time::getCurrentTime(), juce::RelativeTime::days (3)))
    {
        if (downloadChips.size() >= 4)
            break;

        // The file's whole cleaned name: a song folder's name is cut short, so a long-named file
        // keeps its chip once prepared, and the chip then opens the prepared song.
        auto cleaned = lyrics::cleanTitle (file.getFileNameWithoutExtension());
        const auto name = songFolder::safeName (cleaned.isNotEmpty() ? cleaned : file.getFileNameWithoutExtension());

        if (library.getChildFile (name + songFolder::extension).isDirectory())
            continue;

        auto* chip = downloadChips.add (std::make_unique<juce::TextButton> (name));
        stage::setStyle (*chip, "glass", "download");
        chip->setTooltip ("Sing " + file.getFileName());

        // The chip goes with the next refresh, which opening the song may run: it opens from the queue.
        chip->onClick = [safe = juce::Component::SafePointer<KaraokeView> (this), file]
        {
            juce::MessageManager::callAsync ([safe, file]
            {
                if (safe != nullptr)
                    safe->openSong (file);
            });
        };
        addChildComponent (chip);
    }

    resized();
    repaint();
}

void KaraokeView::filterLibrary()
{
    libraryList->songs = songLibrary::filter (librarySongs, search.getText());
    libraryList->setSize (libraryList->getWidth(), juce::jmax ((int) libraryList->songs.size() * LibraryList::rowHeight, 1));
    libraryList->repaint();
}
} // namespace qm
