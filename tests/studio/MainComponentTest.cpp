/*
 * Drives the studio's main component through loading, closing and saving songs and checks what is
 * left on screen and on disk. A test builds the component on the fixture's app, puts it in a
 * window where clicks or layout matter, loads or creates a song, then reads the session, the
 * panels or the song folder. Alerts are waited for and answered inside the test, because a failed
 * save goes on or stops by the button pressed. The session ends with its song, so a folder needed
 * afterwards is copied out first.
 */
#include "tests/studio/WindowTestKit.h"

#include "studio/MainWindow.h"

#include "drums/panels/DrumLibrary.h"
#include "drums/panels/StepEditor.h"
#include "engine/model/TempoSequence.h"
#include "studio/ArrangeView.h"
#include "studio/EffectsRack.h"
#include "studio/MixerPanel.h"
#include "studio/TransportBar.h"
#include "tests/support/ReadOnlyFolder.h"

namespace qm::test
{
namespace
{
using MainComponentTest = StudioWindowTest;

// The panels that come and go with a song. The side panel is left out because it stays visible
// without one. The pointers are read from the component on every call, so call this again after a
// load or unload instead of keeping the result.
std::vector<juce::Component*> songPanels (const MainComponent& c)
{
    return { c.getTransportBar(), c.getArrangeView(), c.getMixer(), c.getEffectsRack(), c.getStepEditor(), c.getDrumLibrary() };
}

// Matches the exact button text and dereferences the result at once, so the name must belong to a
// tab that is present.
juce::TextButton& tab (MainComponent& c, const juce::String& name)
{
    return *findChild<juce::TextButton> (c, [&] (juce::TextButton& b) { return b.getButtonText() == name; });
}
} // namespace

TEST_F (MainComponentTest, PanelsExistExactlyWhileASongIsLoadedAndKeepTheFixedLayout)
{
    MainComponent content (app);
    HostWindow host (content, 1280, 560);

    for (auto* panel : songPanels (content))
        EXPECT_EQ (panel, nullptr);

    content.loadSong (makeSong ("Song", true));
    ASSERT_NE (content.getSession(), nullptr);

    for (auto* panel : songPanels (content))
        EXPECT_NE (panel, nullptr);

    // The heights fill the 560 px window: 56 for the transport bar, 246 for the arrange view, 30
    // for the tab row and 228 for the mixer. In the middle band 1040 + 240 gives the full width of
    // 1280.
    EXPECT_EQ (content.getTransportBar()->getBounds(), juce::Rectangle<int> (0, 0, 1280, 56));
    EXPECT_EQ (content.getArrangeView()->getBounds(), juce::Rectangle<int> (0, 56, 1040, 246));
    EXPECT_EQ (content.getSidePanel().getBounds(), juce::Rectangle<int> (1040, 56, 240, 246));
    EXPECT_EQ (content.getMixer()->getBounds(), juce::Rectangle<int> (0, 560 - 228, 1280, 228));

    // Tabs are 76 px wide with 4 px between them, so x goes 10, 90, 170. Their y is 560 - 258 + 4
    // = 306, which is 4 px into the row that begins at 302, where the arrange view ends.
    const std::pair<const char*, int> tabs[] { { "Mixer", 10 }, { "Effects", 90 }, { "Drums", 170 } };

    for (auto [name, x] : tabs)
        EXPECT_EQ (tab (content, name).getBounds(), juce::Rectangle<int> (x, 560 - 258 + 4, 76, 22)) << name;

    // Exactly the chosen bottom panel shows, and the tab survives the song.
    mouse.click (tab (content, "Drums"));
    EXPECT_TRUE (content.getStepEditor()->isVisible());
    EXPECT_FALSE (content.getMixer()->isVisible() || content.getEffectsRack()->isVisible());

    content.unloadSong();

    for (auto* panel : songPanels (content))
        EXPECT_EQ (panel, nullptr);

    EXPECT_TRUE (content.getSidePanel().isVisible());
    // A second song gets panels of its own, so the tab chosen under the first one has to be
    // applied to them as they are made.
    content.loadSong (makeSong ("Other"));
    EXPECT_TRUE (content.getStepEditor()->isVisible());
    EXPECT_TRUE (tab (content, "Drums").getToggleState());
    EXPECT_FALSE (tab (content, "Mixer").getToggleState());
}

TEST_F (MainComponentTest, AnUnreadableFolderSaysSoWithItsPathAndTheTabsStillToggle)
{
    const auto folder = temp.getChildFile ("Broken.quillmere");
    ASSERT_TRUE (folder.createDirectory());
    // The folder and its edit file both exist, so the load fails on the content of the file and
    // not on a missing path.
    folder.getChildFile (songFolder::editFileName).replaceWithText ("not a song");

    MainComponent content (app);
    HostWindow host (content, 1280, 800);
    content.loadSong ({ folder });

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Couldn't open song");
    EXPECT_EQ (alert->getDescription(), "Couldn't open song. Quillmere couldn't read " + folder.getFullPathName());
    answer (*alert, "OK");

    EXPECT_EQ (content.getSession(), nullptr);

    for (auto* panel : songPanels (content))
        EXPECT_EQ (panel, nullptr);

    mouse.click (tab (content, "Effects"));
    // Tabs count from 0 in the order of the row, so Effects is 1. With no song there is no panel
    // to look at, which is why the stored choice and the button states are checked instead.
    EXPECT_EQ (content.getBottomTab(), 1);
    EXPECT_TRUE (tab (content, "Effects").getToggleState());
    EXPECT_FALSE (tab (content, "Mixer").getToggleState());
}

// A song left by a session that ended while it recorded, opened on a Bluetooth output: the banner
// ends with the take recovered, the song is saved with it, and the window is named after the song.
TEST_F (MainComponentTest, ATakeLeftByAnInterruptedSessionIsRecoveredAndSavedOnABluetoothDevice)
{
    const auto song = makeSong ("Song", true);
    const auto editFile = song.folder.getChildFile (songFolder::editFileName);
    const auto take = song.folder.getChildFile (songFolder::audioFolderName).getChildFile ("Vocal_Take_1.wav");
    // 24000 samples at 48 kHz make half a second, silent but for one sample at 0.5, so the take is
    // a real file that is not pure silence.
    juce::AudioBuffer<float> sung (1, 24000);
    sung.clear();
    sung.setSample (0, 100, 0.5f);
    ASSERT_TRUE (writeWav (take, sung, 48000.0));
    // Dates the take ten seconds after the last save of the song, as a recording cut off before
    // the next save would be. Without this the two files could carry nearly the same time.
    ASSERT_TRUE (take.setLastModificationTime (editFile.getLastModificationTime() + juce::RelativeTime::seconds (10)));

    auto& devices = engine->getDeviceManager().deviceManager;
    // The fixture's device has to go first so that the song is opened with the Bluetooth layout as
    // the current output.
    devices.closeAudioDevice();
    eng::ManualDeviceLayout layout;
    layout.name = "Bluetooth Headset";
    ASSERT_EQ (eng::manualDevice::open (devices, layout, 48000.0), "");

    // The whole window is needed here, not just its content, because the song's name is read from
    // the window title.
    MainWindow window (app);
    window.setVisible (true);
    auto& content = window.getContent();
    content.loadSong (song);
    ASSERT_NE (content.getSession(), nullptr);

    // Only the end of the message is compared, so other text may stand before the recovery notice.
    EXPECT_TRUE (content.getBanner().getMessage().endsWith ("Recovered 1 take(s) from an interrupted session."))
        << content.getBanner().getMessage();
    EXPECT_FALSE (content.getSession()->hasUnsavedChanges());
    // The session's own flag could be clear without a write, so the edit file is read back from
    // disk to find the take's name in it.
    EXPECT_TRUE (editFile.loadFileAsString().contains (take.getFileName())) << "saved with the take";
    EXPECT_EQ (window.getName(), "Song - Quillmere");
    content.unloadSong();
}

// A new song nobody touched goes with its window; anything a user did or put there keeps it.
TEST_F (MainComponentTest, ClosingAnUntouchedNewSongDeletesOnlyWhatItWasMadeOf)
{
    // One way of touching a new song and what must follow. The two flags are separate: untouched
    // is what the component reports after the touch, folderKept is whether the folder outlives
    // closing. A file dropped into the folder leaves the song untouched and still keeps the
    // folder.
    struct Case
    {
        const char* what;
        std::function<void (Session&, const juce::File& folder)> touch;
        bool untouched, folderKept;
        const char* fileKept = nullptr;
    };

    // Saving does not make a touched song untouched again: the track and the autosaved tempo are
    // both saved before closing and still count as work to keep.
    const Case cases[] {
        { "nothing", {}, true, false },
        { "a file in Audio", [] (Session&, const juce::File& f) { f.getChildFile ("Audio/take.wav").replaceWithText ("x"); }, true, true },
        { "a track", [] (Session& s, const juce::File&) { s.beginEdit ("Add track"); s.addTrack ("Vocal", false); s.save(); }, false, true },
        { "an unsaved change", [] (Session& s, const juce::File&) { s.setTempo (100.0); }, false, true },
        { "an autosaved tempo step", [] (Session& s, const juce::File&) { s.setTempo (100.0); s.save(); }, false, true },
        { "a file beside Audio", [] (Session&, const juce::File& f) { f.getChildFile ("notes.txt").replaceWithText ("x"); },
          true, true, "notes.txt" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MainComponent content (app);
        content.newSong();
        ASSERT_NE (content.getSession(), nullptr);
        // Copied before closing, because the session that holds the path is gone by the time the
        // folder is checked.
        const auto folder = content.getSession()->folder.folder;
        EXPECT_EQ (folder.getParentDirectory(), songsFolder());
        EXPECT_TRUE (content.isUntouchedNewSong());

        // The first case has an empty function, and calling an empty std::function throws.
        if (c.touch)
            c.touch (*content.getSession(), folder);

        EXPECT_EQ (content.isUntouchedNewSong(), c.untouched);
        content.closeSong();

        EXPECT_EQ (content.getSession(), nullptr);
        EXPECT_EQ (folder.isDirectory(), c.folderKept);

        if (c.fileKept != nullptr)
        {
            // The folder survives for the user's file alone: the edit file that came with the new
            // song is still removed.
            EXPECT_TRUE (folder.getChildFile (c.fileKept).existsAsFile());
            EXPECT_FALSE (folder.getChildFile (songFolder::editFileName).exists());
        }

        // Some cases leave their folder behind, so the songs folder is emptied to give the next
        // case the same start.
        songsFolder().deleteRecursively();
    }
}

TEST_F (MainComponentTest, ASongLoadedAfterAnUntouchedNewSongIsNeverOneItself)
{
    MainComponent content (app);
    content.newSong();
    ASSERT_TRUE (content.isUntouchedNewSong());

    // This song is made directly in the temporary folder and not through newSong. It has no edits
    // and is called Untitled, so neither its name nor its empty state may be what marks a song as
    // disposable.
    ProjectFolder untitled;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Untitled", untitled).wasOk());
    content.loadSong (untitled);

    EXPECT_FALSE (content.isUntouchedNewSong());
    content.closeSong();
    // If the mark of the earlier new song had carried over, closing would have deleted this
    // folder.
    EXPECT_TRUE (untitled.folder.isDirectory());
}

// The question names the cause the save met: a read-only place is no full disk.
TEST_F (MainComponentTest, TheQuestionAfterAFailedSaveNamesItsCause)
{
    MainComponent content (app);
    HostWindow host (content, 1280, 800);
    content.loadSong (makeSong ("Song"));
    auto* song = content.getSession();
    song->beginEdit ("Add track");
    song->addTrack ("Vocal", false);
    // Declared after the component, so it is destroyed before it at the end of the test. The check
    // that it is active matters: where the lock cannot be set up, the save would succeed and no
    // question would appear.
    const ReadOnlyFolder locked (song->folder.folder);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";

    // The callback is the way on without saving. Cancel must not run it, so reaching it fails the
    // test.
    content.saveOrAsk ("Close without saving", [] { FAIL() << "went on"; });
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    // The alert is built from three parts: the song's name, the cause described by the error
    // itself, and the warning about lost changes.
    EXPECT_EQ (alert->getDescription(), "Couldn't save \"Song\". " + locked.expectedError().describe()
                                            + " Without saving, the changes since the last save are lost.");
    answer (*alert, "Cancel");
    EXPECT_TRUE (song->hasUnsavedChanges());
}

// A save that fails must not take the edits with it: the user chooses, and Cancel keeps the song.
TEST_F (MainComponentTest, AFailedSaveAsksAndCancelKeepsTheEdits)
{
    MainComponent content (app);
    HostWindow host (content, 1280, 800);
    content.loadSong (makeSong ("Song"));
    auto* song = content.getSession();
    // A copy, used at the end to open the song again from disk after its session has been closed.
    const auto folder = song->folder;
    song->beginEdit ("Add track");
    song->addTrack ("Vocal", false);
    ASSERT_TRUE (song->hasUnsavedChanges());

    int proceeded = 0;
    {
        // The limit lasts as long as this block, so the save and the answer to its alert both
        // happen under it.
        FileSizeLimit full (64);
        content.saveOrAsk ("Close without saving", [&] { ++proceeded; });

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Couldn't save \"Song\"");
        EXPECT_EQ (alert->getDescription(), "Couldn't save \"Song\". Check there is free disk space, then try again. Without saving, the changes since the last save are lost.");
        answer (*alert, "Cancel");
    }

    EXPECT_EQ (proceeded, 0);
    // The same session object must still be there: a song loaded again from disk would have lost
    // the track.
    ASSERT_EQ (content.getSession(), song);
    EXPECT_EQ (song->trackCount(), 1);
    EXPECT_TRUE (song->hasUnsavedChanges());

    // The second round takes the way on, and its callback closes the song. The pointer held in
    // song must not be used from here on.
    answerFailedSave ([&] { content.saveOrAsk ("Close without saving", [&] { ++proceeded; content.closeSong(); }); },
                      "Close without saving");

    EXPECT_EQ (proceeded, 1);
    EXPECT_EQ (content.getSession(), nullptr);
    // Chosen: the song on disk is the one saved last, without the track.
    EXPECT_EQ (openSession (*engine, folder)->trackCount(), 0);
}
} // namespace qm::test

namespace qm::test
{
namespace
{
// Looks through the windows placed directly on the desktop, so a box shown inside a parent
// component would not be found. That is enough for the tuner, which has no parent.
std::vector<juce::CallOutBox*> openCallOutBoxes()
{
    std::vector<juce::CallOutBox*> boxes;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            boxes.push_back (box);

    return boxes;
}
} // namespace

// The tuner has no parent window and listens to the song's input: it must go before the song does.
TEST_F (MainComponentTest, TheTunerClosesWithItsSong)
{
    MainComponent content (app);
    HostWindow host (content, 1280, 800);
    content.loadSong (makeSong ("Song"));
    content.getSession()->addTrack ("Vocal", true);

    // Dismissed as a click elsewhere does, then open again when the song goes.
    content.getArrangeView()->onShowTuner (0, content);
    ASSERT_EQ (openCallOutBoxes().size(), 1u);
    openCallOutBoxes().front()->dismiss();
    // Dismissing a call-out box takes effect through the message loop, so the box is still there
    // until messages have been pumped.
    ASSERT_TRUE (pumpUntil ([] { return openCallOutBoxes().empty(); }));

    content.getArrangeView()->onShowTuner (0, content);
    ASSERT_EQ (openCallOutBoxes().size(), 1u);
    content.unloadSong();
    // No pumping here on purpose: the box must be gone by the time unloadSong returns, since the
    // input it listens to goes with the song.
    EXPECT_TRUE (openCallOutBoxes().empty());
}
} // namespace qm::test
