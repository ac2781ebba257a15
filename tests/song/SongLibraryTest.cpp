/*
 * Builds song folders in a temporary directory and checks what songLibrary::list makes of them:
 * which folders count as songs, their order, and the duration, lyrics and sung state read for
 * each. The folders are written by addSong from a SongFixture, and namesOf turns a result into one
 * string, so a missing, extra or misplaced song fails a single comparison. The filter and age
 * tests touch no files: they pass hand-made songs and fixed times straight to songLibrary::filter
 * and songLibrary::ageText.
 */
#include <gtest/gtest.h>

#include "song/SongFolder.h"
#include "song/SongLibrary.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

using namespace qm;

namespace
{
// What addSong writes to disk. The defaults describe a song that qualifies for the list, so a test
// names just what differs. Designated initialisers must follow the order of declaration, so moving
// a field can break the calls below.
struct SongFixture
{
    juce::String name;
    bool edit = true;
    juce::String backingPath = "Audio/Song (backing).wav"; // empty for none
    // Stereo frames at 44100 Hz: the default 22050 lasts 0.5 s.
    int backingSamples = 22050;
    bool lyrics = false;
    // Sets the age of the edit file, which decides the song's place in the list; without an edit
    // it has no effect.
    int hoursAgo = 1;
};

// Returns the song's folder so that a test can add further files to it or compare it with a listed
// song.
juce::File addSong (const juce::File& library, const SongFixture& fixture)
{
    const auto folder = library.getChildFile (fixture.name + songFolder::extension);
    // Made even when the fixture has no backing, because some tests then write their own file into
    // Audio.
    folder.getChildFile ("Audio").createDirectory();

    if (fixture.backingPath.isNotEmpty())
    {
        const auto backing = folder.getChildFile (fixture.backingPath);
        // A backing path may lie deeper than Audio, as "Audio/Stems/Song (backing).wav" does.
        backing.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> audio (2, fixture.backingSamples);
        // A new AudioBuffer holds undefined samples until it is cleared.
        audio.clear();
        // ASSERT_TRUE returns without a value, so it can't be used in a function that returns a
        // File.
        EXPECT_TRUE (test::writeWav (backing, audio, 44100.0, 16));
    }

    if (fixture.lyrics)
        folder.getChildFile ("Lyrics.lrc").replaceWithText ("[00:01.00]la");

    if (fixture.edit)
    {
        const auto edit = folder.getChildFile ("Song.quillmereedit");
        edit.replaceWithText ("<EDIT/>");
        // Set after the text is written, since writing would reset the time to now.
        edit.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (fixture.hoursAgo));
    }

    return folder;
}

// Joins the names in list order, giving "New|Middle|Old" for three songs and an empty string for
// none.
juce::String namesOf (const std::vector<LibrarySong>& songs)
{
    juce::StringArray names;

    for (const auto& song : songs)
        names.add (song.name);

    return names.joinIntoString ("|");
}
} // namespace

TEST (SongLibrary, MissingOrEmptyLibraryListsNothing)
{
    test::TempFolder temp;
    EXPECT_TRUE (songLibrary::list (temp.getChildFile ("missing")).empty());
    EXPECT_TRUE (songLibrary::list (temp.getFolder()).empty());

    // A plain file given as the library must give an empty list too.
    const auto file = temp.getChildFile ("file");
    file.replaceWithText ("x");
    EXPECT_TRUE (songLibrary::list (file).empty());
}

TEST (SongLibrary, ListsQualifyingSongsNewestFirst)
{
    test::TempFolder temp;
    const auto& library = temp.getFolder();

    addSong (library, { .name = "Old", .backingSamples = 441000, .hoursAgo = 50 });
    const auto newest = addSong (library, { .name = "New", .backingSamples = 66150, .lyrics = true, .hoursAgo = 1 });
    // The text before "(backing)" need not match the folder or the edit, which is called Song
    // here.
    addSong (library, { .name = "Middle", .backingPath = "Audio/Other name (backing).wav", .hoursAgo = 5 });
    addSong (library, { .name = "No edit", .edit = false });
    addSong (library, { .name = "No backing", .backingPath = "" });
    // From here on, each folder misses one condition: a backing directly in Audio, not in a folder
    // below it, and one marked as backing, not vocal.
    addSong (library, { .name = "Deep backing", .backingPath = "Audio/Stems/Song (backing).wav" });
    addSong (library, { .name = "Vocal only", .backingPath = "Audio/Song (vocal).wav" });
    library.getChildFile ("Folder").createDirectory();
    // Inner would qualify at the top level, so its absence from the result shows that subfolders
    // are not searched. The move is asserted because a song left at the top would be listed.
    ASSERT_TRUE (addSong (library, { .name = "Inner" }).moveFileTo (library.getChildFile ("Folder/Inner.quillmere")));
    library.getChildFile ("Plain folder/Audio").createDirectory();

    const auto songs = songLibrary::list (library);
    EXPECT_EQ (namesOf (songs), "New|Middle|Old");
    ASSERT_EQ (songs.size(), 3u);

    EXPECT_EQ (songs[0].folder, newest);
    // 66150 frames / 44100 Hz = 1.5 s; for "Old" below, 441000 / 44100 = 10 s.
    EXPECT_DOUBLE_EQ (songs[0].durationSeconds, 1.5);
    EXPECT_TRUE (songs[0].hasLyrics);
    // The time is read back from the edit file, so any rounding by the file system affects both
    // sides alike.
    EXPECT_EQ (songs[0].modified, newest.getChildFile ("Song.quillmereedit").getLastModificationTime());
    EXPECT_DOUBLE_EQ (songs[2].durationSeconds, 10.0);
    EXPECT_FALSE (songs[2].hasLyrics);
}

// A song counts as sung once a recording lies beside its stems; the stems, a vocal stem and a
// writer's hidden leftover do not count.
TEST (SongLibrary, ASongIsSungOnlyWithARecording)
{
    test::TempFolder temp;
    const auto& library = temp.getFolder();
    // The different ages fix the order as Sung, then Never, so the indices below are certain.
    const auto never = addSong (library, { .name = "Never", .hoursAgo = 2 });
    ASSERT_TRUE (never.getChildFile ("Audio/Song (vocals).wav").replaceWithText ("x"));
    ASSERT_TRUE (never.getChildFile ("Audio/.Song (backing).wav.1a2b.partial").replaceWithText ("x"));
    const auto sung = addSong (library, { .name = "Sung", .hoursAgo = 1 });
    // The content is no valid audio, so a recording is expected to count by its presence, without
    // being decoded.
    ASSERT_TRUE (sung.getChildFile ("Audio/Your vocal - Take 1.wav").replaceWithText ("x"));

    const auto songs = songLibrary::list (library);
    ASSERT_EQ (namesOf (songs), "Sung|Never");
    EXPECT_TRUE (songs[0].sung);
    EXPECT_FALSE (songs[1].sung);
}

TEST (SongLibrary, UnreadableBackingIsListedWithoutDuration)
{
    test::TempFolder temp;
    const auto folder = addSong (temp.getFolder(), { .name = "Broken", .backingPath = "" });
    // The name marks it as a backing, which is enough to list the song; only the duration needs
    // readable audio, and it stays 0.
    folder.getChildFile ("Audio/Broken (backing).wav").replaceWithText ("not audio");

    const auto songs = songLibrary::list (temp.getFolder());
    ASSERT_EQ (songs.size(), 1u);
    EXPECT_EQ (songs[0].durationSeconds, 0.0);
}

// A backing that is a named pipe: reading it would wait for a writer for ever. The song is listed
// without a duration, at once.
TEST (SongLibrary, ABackingThatIsANamedPipeIsListedWithoutDurationAtOnce)
{
    test::TempFolder temp;
    const auto folder = addSong (temp.getFolder(), { .name = "Piped", .backingPath = "" });
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Audio/Piped (backing).wav").getFullPathName().toRawUTF8(), 0600), 0);

    // The lambda shares ownership of the result and holds its own copy of the folder, so it refers
    // to nothing on this test's stack should it still be running when the wait ends.
    auto songs = std::make_shared<std::vector<LibrarySong>>();
    const auto library = temp.getFolder();
    ASSERT_TRUE (test::finishesWithin (1000, [songs, library] { *songs = songLibrary::list (library); }));
    ASSERT_EQ (songs->size(), 1u);
    EXPECT_EQ ((*songs)[0].durationSeconds, 0.0);
}

TEST (SongLibrary, FilterMatchesAnywhereIgnoringCase)
{
    std::vector<LibrarySong> songs;

    for (auto* name : { "Blue Moon", "Moonlight", "Sunny", "blue suede" })
        songs.push_back ({ juce::File(), name });

    // Spaces around the search are ignored, so a blank search keeps every song in its order.
    // Spaces inside it count: "e s" is found in "blue suede" but not in "Blue Moon".
    EXPECT_EQ (namesOf (songLibrary::filter (songs, "   ")), "Blue Moon|Moonlight|Sunny|blue suede");
    EXPECT_EQ (namesOf (songLibrary::filter (songs, " MOON ")), "Blue Moon|Moonlight");
    EXPECT_EQ (namesOf (songLibrary::filter (songs, "e s")), "blue suede");
    EXPECT_TRUE (songLibrary::filter (songs, "jazz").empty());
}

TEST (SongLibrary, FilterFoldsCaseByUnicodeRules)
{
    std::vector<LibrarySong> songs;

    // The bytes CC 81 are the combining acute accent in UTF-8, placed after a plain e. The names
    // go through fromUTF8 because a juce::String built directly from a char pointer expects ASCII.
    for (auto* name : { "Über ♫", "Straße", "ΣΟΦΙΑ", "Ame\xcc\x81lie", "Night" })
        songs.push_back ({ juce::File(), juce::String::fromUTF8 (name) });

    // An empty second value means that no song may match. "strasse" finds "Straße" because folding
    // turns ß into ss, so the folded text can be longer than the original.
    const std::pair<const char*, const char*> cases[] {
        { "über", "Über ♫" },
        { "ÜBER ♫", "Über ♫" },
        { "strasse", "Straße" },
        { "σοφια", "ΣΟΦΙΑ" },
        { "Amélie", "Ame\xcc\x81lie" },       // composed search, decomposed name
        { "NIGHT", "Night" },
        { "uber", "" },                       // folding keeps the accent
    };

    for (const auto& [search, found] : cases)
        EXPECT_EQ (namesOf (songLibrary::filter (songs, juce::String::fromUTF8 (search))), juce::String::fromUTF8 (found)) << search;
}

TEST (SongLibrary, AgeText)
{
    // Local times, so the calendar-day rule holds in any time zone.
    const juce::Time now (2024, 5, 15, 12, 0, 0, 0, true);
    // juce::Time counts months from 0, so month 5 is June.
    const juce::Time earlyMorning (2024, 5, 15, 1, 0, 0, 0, true);

    // Taken together, the same calendar day gives "today"; otherwise whole 24-hour spans count,
    // with at least one. From noon on the 15th, 20 hours back is 16:00 on the 14th, so
    // "yesterday"; 47 hours back is 13:00 on the 13th but still one whole span, so "yesterday"; 49
    // hours make two.
    const std::pair<juce::Time, const char*> cases[] = {
        { now - juce::RelativeTime::hours (2), "today" },
        { now - juce::RelativeTime::hours (20), "yesterday" }, // the previous calendar day
        { now - juce::RelativeTime::hours (30), "yesterday" },
        { now - juce::RelativeTime::hours (47), "yesterday" },
        { now - juce::RelativeTime::hours (49), "2 days ago" },
        { now - juce::RelativeTime::days (400), "400 days ago" },
        { now + juce::RelativeTime::hours (3), "today" },
        { now, "today" },
    };

    for (const auto& [modified, expected] : cases)
        EXPECT_EQ (songLibrary::ageText (modified, now), expected) << modified.toString (true, true);

    // Three hours before 01:00 is 22:00 on the day before: "yesterday", although far less than 24
    // hours have passed.
    EXPECT_EQ (songLibrary::ageText (earlyMorning - juce::RelativeTime::hours (3), earlyMorning), "yesterday");
}
