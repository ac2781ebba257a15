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
    libraryScan.reset();
    librarySongs = songLibrary::list (karaokeFolder());
    filterLibrary();
    refreshChips();
    resized();
    repaint();
}

void KaraokeView::rescanLibrary()
{
    if (libraryScan != nullptr)
        return;

    auto found = std::make_shared<std::vector<LibrarySong>>();
    libraryScan = std::make_shared<Job>();

    runJob (libraryScan,
            [found, library = karaokeFolder()] (Job&) { *found = songLibrary::list (library); },
            [this, found] (Job& job)
            {
                if (libraryScan.get() != &job)
                    return;

                libraryScan.reset();

                if (page != 0)
                    return;

                librarySongs = std::move (*found);
                filterLibrary();
                refreshChips();
                resized();
                repaint();
            });
}

void KaraokeView::refreshChips()
{
    const auto library = karaokeFolder();
    std::vector<std::pair<juce::File, juce::String>> wanted;

    for (const auto& file : recentAudioFiles (knownFolders::downloads(), juce::Time::getCurrentTime(), juce::RelativeTime::days (3)))
    {
        if (wanted.size() >= 4)
            break;

        // The file's whole cleaned name: a song folder's name is cut short, so a long-named file
        // keeps its chip once prepared, and the chip then opens the prepared song.
        auto cleaned = lyrics::cleanTitle (file.getFileNameWithoutExtension());
        const auto name = songFolder::safeName (cleaned.isNotEmpty() ? cleaned : file.getFileNameWithoutExtension());

        if (! library.getChildFile (name + songFolder::extension).isDirectory())
            wanted.emplace_back (file, name);
    }

    // The same chips stay as they are: a chip made anew under a press that began on the old one
    // would lose the click.
    const auto unchanged = (int) wanted.size() == downloadChips.size()
                        && std::equal (wanted.begin(), wanted.end(), downloadChips.begin(), [] (const auto& w, const auto* chip)
                           {
                               return chip->getProperties()["file"].toString() == w.first.getFullPathName() && chip->getButtonText() == w.second;
                           });

    if (unchanged)
        return;

    downloadChips.clear();

    for (const auto& [file, name] : wanted)
    {
        auto* chip = downloadChips.add (std::make_unique<juce::TextButton> (name));
        stage::setStyle (*chip, "glass", "download");
        chip->setTooltip ("Sing " + file.getFileName());
        chip->getProperties().set ("file", file.getFullPathName());

        // The chip goes with the next refresh, which opening the song may run: it opens from the queue.
        chip->onClick = [safe = juce::Component::SafePointer<KaraokeView> (this), file = file]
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
