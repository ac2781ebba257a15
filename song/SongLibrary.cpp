#include "song/SongLibrary.h"

#include "song/SongFolder.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/XmlReader.h"
#include "song/SessionKeys.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace qm::songLibrary
{
namespace
{
// Case folded by Unicode's full rules ("Über" to "über", "Straße" to "strasse"), and composed and
// compatibility forms made one, so a name typed one way finds a name stored another.
icu::UnicodeString searchForm (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const auto source = icu::UnicodeString::fromUTF8 (icu::StringPiece (utf8.data(), (int32_t) utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    const auto* fold = icu::Normalizer2::getNFKCCasefoldInstance (status);

    if (U_FAILURE (status) || fold == nullptr)
        return icu::UnicodeString (source).foldCase();

    auto folded = fold->normalize (source, status);
    return U_SUCCESS (status) ? folded : icu::UnicodeString (source).foldCase();
}

// A name cut to fit the disk ends within a character of the longest a made name keeps: only then
// is the song's own document asked for the title it keeps.
juce::String titleOf (const juce::File& folder, const juce::File& edit)
{
    const auto name = songFolder::displayName (folder);

    if ((int) name.getNumBytesAsUTF8() > songFolder::longestMadeName - 4)
        if (const auto parsed = eng::XmlReader::parseFile (edit); parsed.wasOk())
            if (const auto title = parsed.element->getStringAttribute (keys::title); title.isNotEmpty())
                return title;

    return name;
}

double durationOf (juce::AudioFormatManager& formats, const juce::File& file)
{
    // A regular file read with its extension's format only: never a guess over every decoder.
    const auto reader = eng::AudioFileManager::createReaderFor (formats, file);

    if (reader == nullptr || reader->sampleRate <= 0.0)
        return 0.0;

    return (double) reader->lengthInSamples / reader->sampleRate;
}
} // namespace

std::vector<LibrarySong> list (const juce::File& libraryFolder)
{
    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);

    std::vector<LibrarySong> songs;

    for (const auto& folder : libraryFolder.findChildFiles (juce::File::findDirectories, false,
                                                            juce::String ("*") + songFolder::extension))
    {
        const auto edit = folder.getChildFile (songFolder::editFileName);
        const auto audio = folder.getChildFile (songFolder::audioFolderName);
        const auto backings = audio.findChildFiles (juce::File::findFiles, false, "* (backing).wav");

        if (! edit.existsAsFile() || backings.isEmpty())
            continue;

        bool sung = false;

        for (const auto& entry : juce::RangedDirectoryIterator (audio, false, "*.wav", juce::File::findFiles))
        {
            const auto name = entry.getFile().getFileName();
            sung = sung || ! (entry.isHidden() || name.startsWithChar ('.') || name.endsWith (" (backing).wav") || name.endsWith (" (vocals).wav"));
        }

        songs.push_back ({ folder,
                           titleOf (folder, edit),
                           durationOf (formats, backings.getFirst()),
                           folder.getChildFile (songFolder::lyricsFileName).existsAsFile(),
                           edit.getLastModificationTime(),
                           sung });
    }

    std::sort (songs.begin(), songs.end(), [] (const auto& a, const auto& b) { return a.modified > b.modified; });
    return songs;
}

std::vector<LibrarySong> filter (const std::vector<LibrarySong>& songs, const juce::String& searchText)
{
    const auto text = searchForm (searchText.trim());
    std::vector<LibrarySong> kept;

    for (const auto& song : songs)
        if (text.isEmpty() || searchForm (song.name).indexOf (text) >= 0)
            kept.push_back (song);

    return kept;
}

juce::String ageText (juce::Time modified, juce::Time now)
{
    const auto days = (juce::int64) (now - modified).inDays();

    if (days > 1)
        return juce::String (days) + " days ago";

    if (days == 1)
        return "yesterday";

    return modified.getDayOfMonth() == now.getDayOfMonth() ? "today" : "yesterday";
}
} // namespace qm::songLibrary
