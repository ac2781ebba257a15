#include "tests/karaoke/KaraokeTestKit.h"

#include "look/Palette.h"
#include "prep/KnownFolders.h"
#include "song/SongLibrary.h"

namespace qm::test
{
namespace
{
juce::StringArray namesOf (const std::vector<LibrarySong>& songs)
{
    juce::StringArray names;

    for (const auto& s : songs)
        names.add (s.name);

    return names;
}

juce::StringArray textsOf (const juce::OwnedArray<juce::TextButton>& chips)
{
    juce::StringArray texts;

    for (auto* chip : chips)
        texts.add (chip->getButtonText());

    return texts;
}

/** The rightmost pixel in the band that is close to the colour, or -1. */
int rightmostPixel (const juce::Image& image, juce::Rectangle<int> band, juce::Colour colour)
{
    for (int x = band.getRight() - 1; x >= band.getX(); --x)
        for (int y = band.getY(); y < band.getBottom(); ++y)
            if (pixelIs (image, x, y, colour, 40))
                return x;

    return -1;
}

/** A file in the downloads folder, last written that long ago. */
juce::File downloaded (const juce::String& name, juce::RelativeTime age)
{
    const auto file = knownFolders::downloads().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("audio");
    file.setLastModificationTime (juce::Time::getCurrentTime() - age);
    return file;
}
} // namespace

// Prepared songs newest first, half-prepared ones absent; the search keeps the names that hold it,
// and a search that matches nothing leaves a 1 px list and its own sentence.
TEST_F (KaraokeViewTest, TheLibraryListsPreparedSongsNewestFirstAndTheSearchFilters)
{
    const auto now = juce::Time::getCurrentTime();
    const struct { const char* name; double hoursAgo; } songs[] = { { "Alpha Song", 50.0 }, { "Beta Song", 1.0 }, { "Gamma Tune", 26.0 } };

    for (const auto& s : songs)
        ASSERT_TRUE (editOf (makeSong (s.name)).setLastModificationTime (now - juce::RelativeTime::hours (s.hoursAgo)));

    ProjectFolder half;
    ASSERT_TRUE (songFolder::create (karaokeFolder(), "Half Done", half).wasOk());
    ASSERT_TRUE (editOf (half.folder).replaceWithText ("<EDIT/>"));

    inside().refreshHome();
    auto& list = inside().libraryList();
    EXPECT_EQ (namesOf (list.songs), juce::StringArray ("Beta Song", "Gamma Tune", "Alpha Song"));
    EXPECT_EQ (list.getHeight(), 180);

    const auto emptyTextBand = [this]
    {
        const auto image = snapshot (*view);
        const auto vp = inside().libraryViewport().getBounds();
        return rightmostPixel (image, vp.withHeight (40), palette::dim) - vp.getX();
    };

    struct Case { const char* search; juce::StringArray names; };

    for (const auto& c : { Case { "song", { "Beta Song", "Alpha Song" } }, Case { "  TUNE ", { "Gamma Tune" } }, Case { "zzz", {} } })
    {
        SCOPED_TRACE (c.search);
        inside().search().setText (c.search, true);
        ASSERT_TRUE (pumpUntil ([&] { return namesOf (list.songs) == c.names; }));
        EXPECT_EQ (list.getHeight(), juce::jmax (1, 60 * c.names.size()));
    }

    // A keystroke filters the last scan; a song added since shows at the next refresh.
    makeSong ("Song Added Later");
    inside().search().setText ("song", true);
    ASSERT_TRUE (pumpUntil ([&] { return namesOf (list.songs) == juce::StringArray ("Beta Song", "Alpha Song"); }));
    inside().refreshHome();
    EXPECT_EQ (namesOf (list.songs), juce::StringArray ("Song Added Later", "Beta Song", "Alpha Song"));
    inside().search().setText ("zzz", true);
    ASSERT_TRUE (pumpUntil ([&] { return list.songs.empty(); }));

    const int noMatchEnd = emptyTextBand();
    EXPECT_GT (noMatchEnd, 60);
    EXPECT_LT (noMatchEnd, 160) << "\"No songs match.\"";

    inside().search().setText ({}, true);
    ASSERT_TRUE (pumpUntil ([&] { return list.songs.size() == 4; }));
    ASSERT_TRUE (karaokeFolder().deleteRecursively());
    inside().refreshHome();
    EXPECT_TRUE (list.songs.empty());
    EXPECT_GT (emptyTextBand(), 300) << "the empty library's longer sentence";
}

// A row says its length, its lyrics and when it was sung; a click opens it, also one held a moment,
// the end of a drag or a click below the last row nothing; the row under the mouse is lit and shows the pointing hand.
TEST_F (KaraokeViewTest, LibraryRowsShowTheirDetailsAndOpenOnAClick)
{
    const auto now = juce::Time::getCurrentTime();
    const struct { double seconds; bool lyrics; juce::Time modified; bool sung; const char* text; } details[] = {
        { 185.4, true, now, true, "3:05   \xc2\xb7   Lyrics ready   \xc2\xb7   Sung today" },
        { 7.0, false, now - juce::RelativeTime::days (1), true, "0:07   \xc2\xb7   No lyrics yet   \xc2\xb7   Sung yesterday" },
        { 185.4, true, now, false, "3:05   \xc2\xb7   Lyrics ready" },
    };

    for (const auto& d : details)
        EXPECT_EQ (KaraokeView::LibraryList::detailsText ({ {}, "Song", d.seconds, d.lyrics, d.modified, d.sung }, now),
                   juce::String::fromUTF8 (d.text));

    const auto older = makeSong ("Older");
    ASSERT_TRUE (editOf (older).setLastModificationTime (now - juce::RelativeTime::hours (2)));
    makeSong ("Newer");

    // A view made now lists them at once.
    view.reset();
    makeView();

    auto& list = inside().libraryList();
    ASSERT_EQ (list.songs.size(), 2u);
    const auto rowCentre = [] (int row) { return juce::Point<int> (200, row * 60 + 30); };

    mouse.move (list, rowCentre (1));
    EXPECT_EQ (list.getHover(), 1);
    EXPECT_TRUE (list.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    mouse.move (*view, { 5, 5 });
    EXPECT_EQ (list.getHover(), -1);
    EXPECT_TRUE (list.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // A drag that ends on a row, and a click under the rows, open nothing.
    mouse.down (list, rowCentre (0));
    mouse.drag (list, rowCentre (0).translated (0, 40));
    mouse.drag (list, rowCentre (1));
    mouse.up (list, rowCentre (1));
    EXPECT_EQ (inside().page(), 0);
    EXPECT_EQ (inside().session(), nullptr);

    list.setSize (list.getWidth(), 400);
    mouse.click (list, rowCentre (3));
    EXPECT_EQ (inside().session(), nullptr);

    // A click held half a second opens its row: it used to count as a drag.
    mouse.slowClick (list, rowCentre (1), 500);
    ASSERT_EQ (inside().page(), 2);
    ASSERT_NE (inside().session(), nullptr);
    EXPECT_EQ (inside().session()->folder.folder, older);
}

// Audio files new in the downloads folder come as chips, the four newest; an old, hidden or
// already prepared one gives none.
TEST_F (KaraokeViewTest, NewDownloadsComeAsChips)
{
    const auto hours = [] (double h) { return juce::RelativeTime::hours (h); };

    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, juce::RelativeTime>> files;
        juce::StringArray chips;
    };

    makeSong ("Prepared");
    const std::vector<Case> cases {
        { "the four newest of five",
          { { "a.mp3", hours (1) }, { "b.wav", hours (5) }, { "c.m4a", hours (3) }, { "d.flac", hours (2) }, { "e.ogg", hours (4) } },
          { "a", "d", "c", "e" } },
        { "older than 3 days", { { "Old.mp3", hours (73) } }, {} },
        { "already prepared", { { "Prepared.mp3", hours (1) } }, {} },
        { "hidden", { { ".hidden.mp3", hours (1) } }, {} },
        { "not audio", { { "notes.txt", hours (1) } }, {} },
        { "cleaned and made safe", { { "01 - My Song (Official Video).mp3", hours (1) } }, { "My Song" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        knownFolders::downloads().deleteRecursively();

        for (const auto& [name, age] : c.files)
            downloaded (name, age);

        inside().refreshHome();
        EXPECT_EQ (textsOf (inside().chips()), c.chips);
    }

    knownFolders::downloads().deleteRecursively();
    downloaded ("Fresh Song.mp3", hours (1));
    inside().refreshHome();
    ASSERT_EQ (inside().chips().size(), 1);
    auto* chip = inside().chips().getFirst();
    EXPECT_EQ (chip->getTooltip(), "Sing Fresh Song.mp3");
    EXPECT_TRUE (chip->isVisible());

    inside().setPage (2);
    EXPECT_FALSE (chip->isVisible()) << "only on the home page";
}

// The home page rescans both folders about every 151st tick while it shows, never on other pages;
// the library is read on a job thread and shown at a later tick.
TEST_F (KaraokeViewTest, TheHomePageRefreshesEvery151Ticks)
{
    inside().stopTimer();
    const auto ticksUntilChips = [this] (int chips)
    {
        for (int i = 1; i <= 400; ++i)
        {
            inside().tick();

            // The scan's thread may take many ticks' time on a busy machine: its answer is waited
            // for outside the count, so the count is the ticks between two scans.
            while (inside().libraryScanRuns())
            {
                juce::Thread::sleep (2);
                inside().deliverJobs();
            }

            if (inside().chips().size() == chips)
                return i;
        }

        return -1;
    };

    // Line the count up: the timer has already ticked some.
    downloaded ("First.mp3", juce::RelativeTime::hours (1));
    ASSERT_GT (ticksUntilChips (1), 0);

    downloaded ("Second.mp3", juce::RelativeTime::minutes (10));
    const auto next = ticksUntilChips (2);
    EXPECT_GE (next, 140);
    EXPECT_LE (next, 200);

    inside().setPage (1);
    downloaded ("Third.mp3", juce::RelativeTime::minutes (5));
    EXPECT_EQ (ticksUntilChips (3), -1);
    EXPECT_EQ (inside().chips().size(), 2);
}
} // namespace qm::test
