/*
 * Drives the studio's list of song windows through restoring, opening, closing and quitting. The
 * tests share a SongWindows built on the fixture's app, with the quit request replaced by a
 * counter so that nothing really quits. Songs are folders on disk, and results are read back from
 * the visible windows, their banners and a settings value holding one open song's path per line.
 * Hooks on app take the part of the karaoke window. A closed window is hidden first and may leave
 * the list later, so tests pump the message loop before counting.
 */
#include "tests/studio/WindowTestKit.h"

#include "studio/SongWindows.h"
#include "tests/support/ShownWindows.h"

namespace qm::test
{
namespace
{
class SongWindowsTest : public StudioWindowTest
{
protected:
    // Tests that start the studio several times replace this with a new list, and must then set
    // requestQuit again, since the callback belongs to the list and not to the fixture.
    std::unique_ptr<SongWindows> list;
    int quitRequests = 0;

    void SetUp() override
    {
        // The base is set up first because the list is built on its app.
        StudioWindowTest::SetUp();
        list = std::make_unique<SongWindows> (app);
        list->requestQuit = [this] { ++quitRequests; };
    }

    void TearDown() override
    {
        // A test may already have reset the list, in which case this does nothing.
        list.reset();
    }

    // The result keeps the list's order, not the order on screen, so front() is the earliest
    // window still visible and back() the latest. The pointers stay owned by the list and dangle
    // once it drops a window.
    std::vector<MainWindow*> visible() const
    {
        std::vector<MainWindow*> shown;

        for (auto& w : list->getWindows())
            if (w->isVisible())
                shown.push_back (w.get());

        return shown;
    }

    // Gives an empty File for a window without a song, so comparing it with an expected folder
    // fails instead of crashing.
    static juce::File shownFolder (MainWindow& w)
    {
        auto* song = w.getContent().getSession();
        return song != nullptr ? song->folder.folder : juce::File();
    }

    juce::StringArray remembered() const
    {
        // Keeps the stored order, so comparisons with it also check in which order the songs are
        // listed.
        return juce::StringArray::fromLines (settings.getValue ("openSongs"));
    }

    /** Whether the window is the visible one nearest the front, and once the X server has handed it
        the focus, the active one. */
    bool inFront (MainWindow& w) const
    {
        auto& desktop = juce::Desktop::getInstance();
        const auto shown = visible();

        // The desktop holds its components from back to front, so the search runs down from the
        // last index. Components that are not visible song windows, such as an alert, are passed
        // over. The first song window found decides: another one gives false at once, and only the
        // right one is worth the wait for the focus.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (const auto found = std::find (shown.begin(), shown.end(), desktop.getComponent (i)); found != shown.end())
                return *found == &w && pumpUntil ([&w] { return w.isActiveWindow(); }, 20000);

        return false;
    }
};
} // namespace

TEST_F (SongWindowsTest, RestoringOpensTheSongsStillThereAndANewOneWhenNoneIs)
{
    const auto live = makeSong ("Live", true).folder;
    const auto gone = temp.getChildFile ("Gone.quillmere").getFullPathName();

    struct Case { const char* what; juce::String openSongs; juce::String expectedName; bool inMusicFolder; };
    // In the first case the value has three lines: a folder that does not exist, an empty line and
    // a live song. One window must come of it. In the second nothing can be restored, so a new
    // Untitled song is made in the songs folder.
    const Case cases[] {
        { "a deleted and a live song", gone + "\n\n" + live.getFullPathName(), "Live", false },
        { "only deleted songs", gone, "Untitled", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list = std::make_unique<SongWindows> (app);
        list->requestQuit = [this] { ++quitRequests; };
        settings.setValue ("openSongs", c.openSongs);
        // Cleared so that a song remembered as last by the previous case cannot affect this one.
        settings.setValue ("lastSong", "");
        list->restoreOpenSongs();

        ASSERT_EQ (visible().size(), 1u);
        auto& window = *visible().front();
        EXPECT_EQ (shownFolder (window).getFileNameWithoutExtension(), c.expectedName);
        EXPECT_EQ (window.getName(), c.expectedName + " - Quillmere");
        EXPECT_EQ (shownFolder (window).getParentDirectory() == songsFolder(), c.inMusicFolder);

        // An untouched new song is never remembered.
        EXPECT_EQ (settings.getValue ("openSongs"), c.inMusicFolder ? juce::String() : live.getFullPathName());
        // The next case's make_unique builds its list before the assignment destroys the old one,
        // so without this reset the two lists and their windows would overlap.
        list.reset();
    }
}

// The song that was in front when the studio was left comes back in front, and stays the last song.
TEST_F (SongWindowsTest, RestoringBringsTheLastSongToTheFront)
{
    const auto a = makeSong ("A", true).folder, b = makeSong ("B", true).folder;

    for (const auto& last : { a, b })
    {
        SCOPED_TRACE (last.getFileName());
        list = std::make_unique<SongWindows> (app);
        list->requestQuit = [this] { ++quitRequests; };
        settings.setValue ("openSongs", a.getFullPathName() + "\n" + b.getFullPathName());
        settings.setValue ("lastSong", last.getFullPathName());
        list->restoreOpenSongs();

        ASSERT_EQ (visible().size(), 2u);
        // The windows stand in the list in the order of the setting, A at 0 and B at 1, whichever
        // is in front. With A as the last song, the window in front is therefore not the last of
        // the list.
        auto& expected = *visible()[last == a ? 0 : 1];
        ASSERT_EQ (shownFolder (expected), last);
        EXPECT_TRUE (inFront (expected));
        EXPECT_EQ (settings.getValue ("lastSong"), last.getFullPathName());
        list.reset();
    }
}

TEST_F (SongWindowsTest, AnUntouchedNewSongIsReplacedOtherwiseANewWindowOpensOffset)
{
    list->newSong();
    ASSERT_EQ (visible().size(), 1u);
    auto& first = *visible().front();
    const auto untitled = shownFolder (first);
    // Being untouched is what lets the next open reuse this window, so it is checked before
    // relying on it.
    ASSERT_TRUE (first.getContent().isUntouchedNewSong());

    const auto a = makeSong ("A", true), b = makeSong ("B", true);
    app.openSong (a, first.getContent());

    ASSERT_EQ (visible().size(), 1u);
    // The same window now shows A, and the folder made for the untitled song has been deleted
    // rather than left behind.
    EXPECT_EQ (shownFolder (first), a.folder);
    EXPECT_FALSE (untitled.exists());
    EXPECT_EQ (first.getName(), "A - Quillmere");

    // The window now holds a saved song, so it is not replaced: B gets a second window, 28 pixels
    // right of and below the first.
    app.openSong (b, first.getContent());
    ASSERT_EQ (visible().size(), 2u);
    auto& second = *visible().back();
    EXPECT_EQ (shownFolder (second), b.folder);
    EXPECT_EQ (second.getPosition(), first.getPosition() + juce::Point<int> (28, 28));

    // Already open: nothing new opens, and its window comes forward.
    ASSERT_TRUE (inFront (second));
    app.openSong (a, second.getContent());
    EXPECT_EQ (visible().size(), 2u);
    EXPECT_TRUE (inFront (first));
    // Asking for A a second time added no second entry and left the order alone.
    EXPECT_EQ (remembered(), (juce::StringArray { a.folder.getFullPathName(), b.folder.getFullPathName() }));
    EXPECT_EQ (app.openSongNames(), juce::StringArray ({ "A", "B" }));
}

TEST_F (SongWindowsTest, ClosingHidesTheWindowButTheLastOneAsksToQuitAndStaysListed)
{
    const auto a = makeSong ("A", true), b = makeSong ("B", true);
    list->openSong (a);
    list->openSong (b);
    ASSERT_EQ (visible().size(), 2u);

    auto& second = *visible().back();
    second.closeButtonPressed();
    // The closed window leaves the list only once messages have been handled, and its song is then
    // no longer remembered.
    ASSERT_TRUE (pumpUntil ([this] { return list->getWindows().size() == 1; }));
    EXPECT_EQ (remembered(), juce::StringArray { a.folder.getFullPathName() });

    auto& last = *visible().front();
    // Closing the only window left just asks to quit. It stays open with its song until the
    // answer, because a quit can still be cancelled.
    last.closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);
    EXPECT_TRUE (last.isVisible());
    EXPECT_NE (last.getContent().getSession(), nullptr);

    // Closing all is part of leaving the studio, so it empties the list but keeps A remembered for
    // the next start.
    list->closeAll();
    EXPECT_TRUE (list->getWindows().empty());
    EXPECT_EQ (remembered(), juce::StringArray { a.folder.getFullPathName() });
}

// With the karaoke window up, closing the studio's last window quits nothing: the window goes, the
// song stays listed, and the next Studio opens it again.
TEST_F (SongWindowsTest, WithKaraokeOpenTheLastWindowGoesAndTheNextStudioReopensItsSong)
{
    const auto a = makeSong ("A", true);
    app.isKaraokeOpen = [] { return true; };
    list->openSong (a);
    ASSERT_EQ (visible().size(), 1u);

    visible().front()->closeButtonPressed();
    // The window is hidden before any message is pumped, while its removal from the list is waited
    // for below.
    EXPECT_TRUE (visible().empty());
    ASSERT_TRUE (pumpUntil ([this] { return list->getWindows().empty(); }));
    EXPECT_EQ (quitRequests, 0);
    EXPECT_EQ (remembered(), juce::StringArray { a.folder.getFullPathName() });

    list->show();
    ASSERT_EQ (visible().size(), 1u);
    EXPECT_EQ (shownFolder (*visible().front()), a.folder);
    app.isKaraokeOpen = nullptr;
}

TEST_F (SongWindowsTest, ANewSongThatCannotBeMadeIsReportedWithOrWithoutAWindow)
{
    songsFolder().getParentDirectory().createDirectory();
    // A plain file where the songs folder belongs makes creating a new song there fail. Its parent
    // has to exist first for the file to be written.
    ASSERT_TRUE (songsFolder().replaceWithText ("in the way"));

    // Nothing is remembered, so restoring tries to make a new song. There is no window whose
    // banner could report the failure, hence an alert.
    list->restoreOpenSongs();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Couldn't make a new song");
    answer (*alert, "OK");
    EXPECT_TRUE (visible().empty());

    // This song is made outside the blocked folder, so it opens and gives the next failure a
    // banner to appear in.
    list->openSong (makeSong ("A"));
    list->newSong();
    ASSERT_EQ (visible().size(), 1u);
    EXPECT_TRUE (visible().front()->getContent().getBanner().getMessage().isNotEmpty());
}

TEST_F (SongWindowsTest, ASongThatRecordsCannotBeClosed)
{
    list->openSong (makeSong ("A"));
    list->openSong (makeSong ("B"));
    auto& window = *visible().back();
    auto& song = *window.getContent().getSession();

    eng::manualDevice::current (engine->getDeviceManager().deviceManager)->setInputSignal (0, eng::testSignals::ramp());
    song.addTrack ("Vocal", true);
    // Recording needs an armed track, so the track is added with an input signal in place and
    // armed before the take starts.
    song.setArmed (0, true);
    song.toggleRecord();
    ASSERT_TRUE (song.isRecording());

    window.closeButtonPressed();
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getContent().getBanner().getMessage(), "Stop recording before closing this song.");

    // The take is stopped and its end waited for, so that the list is not torn down while
    // recording.
    song.toggleRecord();
    ASSERT_TRUE (pumpUntil ([&song] { return ! song.isRecording(); }));
}

// Quitting saves every song first; a song that does not save stops the quit until the user chooses.
TEST_F (SongWindowsTest, AQuitStopsAtASaveThatFailsUntilTheUserChooses)
{
    list->openSong (makeSong ("A"));
    auto& content = visible().front()->getContent();
    // Gives the song an unsaved change, so that the quit has something to save.
    content.getSession()->beginEdit ("Add track");
    content.getSession()->addTrack ("Vocal", false);

    int quits = 0;
    answerFailedSave ([&] { list->saveBeforeQuit ([&] { ++quits; }); }, "Cancel");
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (content.getSession()->hasUnsavedChanges());

    // This answer lets the quit go on although the save failed, so the callback runs once.
    answerFailedSave ([&] { list->saveBeforeQuit ([&] { ++quits; }); }, "Quit without saving");
    EXPECT_EQ (quits, 1);

    // Without the forced failure no question is asked, and the callback has run by the time the
    // call returns.
    list->saveBeforeQuit ([&] { ++quits; });
    EXPECT_EQ (quits, 2);
}
// A new window's content gets its whole 1280 x 800 below the menu bar.
// Shown once, whole: one X window at its final size, which stays.
TEST_F (SongWindowsTest, ANewWindowsContentGetsItsWholeSize)
{
    // Has to exist before the window is made in order to see it appear.
    ShownWindows watch;
    list->newSong();
    ASSERT_EQ (visible().size(), 1u);
    auto& window = *visible().front();
    EXPECT_EQ (window.getContent().getLocalBounds(), juce::Rectangle<int> (1280, 800));
    EXPECT_EQ (window.getHeight(), 800 + window.getMenuBarComponent()->getHeight());

    const auto shown = watch.settled();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].size, window.getLocalBounds());
    // A window that was shown and then replaced by another would be marked as gone.
    EXPECT_FALSE (shown[0].gone);
}

// The quit's own save is the last write: closing the windows after it writes no song again.
TEST_F (SongWindowsTest, AQuitWritesEachSongOnce)
{
    list->openSong (makeSong ("A"));
    auto* session = visible().front()->getContent().getSession();
    session->beginEdit ("Add track");
    session->addTrack ("Vocal", false);
    const auto songFile = session->folder.folder.getChildFile (songFolder::editFileName);

    int quits = 0;
    list->saveBeforeQuit ([&] { ++quits; });
    ASSERT_EQ (quits, 1);
    EXPECT_FALSE (session->hasUnsavedChanges());

    // Anything written from here on would replace this marker.
    ASSERT_TRUE (songFile.replaceWithText ("marker"));
    list->closeAll();
    EXPECT_EQ (songFile.loadFileAsString(), "marker");
}

// One song, one Session: a song the karaoke window has open is neither restored nor opened here.
TEST_F (SongWindowsTest, ASongOpenInKaraokeStaysThere)
{
    const auto sung = makeSong ("Sung", true);
    const auto live = makeSong ("Live", true);
    bool karaokeHasIt = true;
    // Captures by reference, so changing karaokeHasIt below changes the answer without a new hook.
    app.isOpenInKaraoke = [&] (const juce::File& f) { return karaokeHasIt && f == sung.folder; };

    settings.setValue ("openSongs", sung.folder.getFullPathName() + "\n" + live.folder.getFullPathName());
    list->restoreOpenSongs();
    ASSERT_EQ (visible().size(), 1u);
    auto& content = visible().front()->getContent();
    EXPECT_EQ (shownFolder (*visible().front()), live.folder);

    list->openSong (sung, &content);
    // Without a content to report in, the request is still refused and opens no window.
    list->openSong (sung);
    ASSERT_EQ (visible().size(), 1u);
    EXPECT_EQ (shownFolder (*visible().front()), live.folder);
    EXPECT_EQ (content.getBanner().getMessage(), "Sung is open in Karaoke. Close it there first.");

    karaokeHasIt = false;
    list->openSong (sung, &content);
    EXPECT_EQ (visible().size(), 2u);
    // The hook refers to locals of this test, while app is still in use during tear-down.
    app.isOpenInKaraoke = nullptr;
}

TEST_F (SongWindowsTest, NoticesReachTheStudioAgainOnceTheKaraokeWindowHasGone)
{
    list->openSong (makeSong ("A"));
    auto& banner = visible().front()->getContent().getBanner();
    juce::StringArray heardInKaraoke;
    // The returned handle keeps the receiver installed. While it lives notices go there instead of
    // to the studio's banners, and resetting it gives them back.
    auto karaoke = app.installNoticeReceiver ([&] (const juce::String& text) { heardInKaraoke.add (text); });

    app.notifyAll ("Device lost");
    EXPECT_EQ (heardInKaraoke, juce::StringArray ("Device lost"));
    EXPECT_NE (banner.getMessage(), "Device lost");

    karaoke.reset();
    app.notifyAll ("Device back");
    EXPECT_EQ (banner.getMessage(), "Device back");
}
} // namespace qm::test
