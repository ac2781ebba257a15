#include "tests/studio/WindowTestKit.h"

#include "engine/model/AudioClipBase.h"
#include "engine/model/TempoSequence.h"

namespace qm::test
{
namespace
{
class SongFileDialogsTest : public WindowContentTest
{
protected:
    juce::String banner()       { return content.getBanner().getMessage(); }

    /** A new untitled song in the songs folder, as New Song makes it. */
    void newUntitledSong()
    {
        content.newSong();
        ASSERT_NE (content.getSession(), nullptr);
        ASSERT_TRUE (songFolder::isUntitled (song().folder.folder));
    }

    /** Loads a saved song of that name with one track. */
    void loadNamedSong (const juce::String& name)
    {
        content.loadSong (makeSong (name, true));
        ASSERT_NE (content.getSession(), nullptr);
    }

    /** Opens the rename alert, types the name and presses the key in it. */
    void rename (const juce::String& typed, const juce::KeyPress& key, const juce::String& screenshot = {})
    {
        content.renameSongDialog();
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Rename song");
        auto* field = alert->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), songFolder::isUntitled (song().folder.folder) ? "" : songFolder::displayName (song().folder.folder));

        if (screenshot.isNotEmpty())
            saveScreenshot (*alert, screenshot);

        field->setText (typed);
        field->grabKeyboardFocus();
        juce::Component::SafePointer<juce::AlertWindow> shown (alert);
        alert->getPeer()->handleKeyPress (key);
        ASSERT_TRUE (pumpUntil ([&shown] { return shown == nullptr; }));
    }

    void closeChoosers()
    {
        for (auto* box : chooserWindows())
            box->exitModalState (0);

        ASSERT_TRUE (pumpUntil ([] { return chooserWindows().isEmpty(); }));
    }

    static const juce::KeyPress returnKey, escapeKey;
};

const juce::KeyPress SongFileDialogsTest::returnKey (juce::KeyPress::returnKey);
const juce::KeyPress SongFileDialogsTest::escapeKey (juce::KeyPress::escapeKey);

const juce::String saveFailed ("Couldn't save the song. Check there is free disk space.");
} // namespace

// A save that fails before Save As or Rename stops them: the folder stays, nothing is unloaded and
// the edits are still there to save once there is room.
TEST_F (SongFileDialogsTest, AFailedSaveStopsSaveAsAndRenameBeforeAnyFolderWork)
{
    struct Case
    {
        const char* what;
        bool untitled;
        std::function<void()> act;
    };

    const Case cases[] {
        { "save as, untitled", true, [this] { content.saveSongAs(); } },
        { "save as, named", false, [this] { content.saveSongAs(); } },
        { "rename", false, [this] { rename ("Renamed", returnKey); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.untitled)
            newUntitledSong();
        else
            loadNamedSong ("Named");

        const auto* shown = &song();
        const auto folder = song().folder.folder;
        song().setTempo (100.0);
        ASSERT_TRUE (song().hasUnsavedChanges());

        {
            FileSizeLimit full (64);
            c.act();
            pumpMessageLoop (50);
        }

        EXPECT_EQ (banner(), saveFailed);
        EXPECT_TRUE (chooserWindows().isEmpty());
        ASSERT_EQ (content.getSession(), shown);
        EXPECT_EQ (song().folder.folder, folder);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_TRUE (song().hasUnsavedChanges());
        EXPECT_EQ (song().edit->getTempoSequence().getTempo (0)->getBpm(), 100.0);

        closeChoosers();
        content.unloadSong();
        songsFolder().deleteRecursively();
        folder.deleteRecursively();
    }
}

TEST_F (SongFileDialogsTest, WhileRecordingNoDialogRunsAndEachSaysWhy)
{
    loadNamedSong ("Song");
    // The disk watchdog stops a take whose file has not grown for 3 s, which a heavily loaded machine
    // running sanitized tests can stall the test device for: held still, it leaves this take to the test.
    song().watchdogClock = [] { return 1.0; };
    armVocal (content);
    content.record();
    ASSERT_TRUE (song().isRecording());
    const auto folder = song().folder.folder;

    const std::pair<std::function<void()>, const char*> cases[] {
        { [this] { content.saveSongAs(); }, "Stop recording before saving the song under another name." },
        { [this] { content.renameSongDialog(); }, "Stop recording before renaming the song." },
        { [this, other = makeSong ("Other")] { content.openChosenSong (other.folder); }, "Stop recording before opening another song." },
    };

    for (const auto& [act, sentence] : cases)
    {
        act();
        pumpMessageLoop (50);
        EXPECT_EQ (banner(), sentence);
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        EXPECT_EQ (modal, nullptr) << (modal != nullptr ? modal->getName() : juce::String());
        EXPECT_EQ (song().folder.folder, folder);
        EXPECT_TRUE (song().isRecording());
    }
}

// What was chosen in the save-as chooser, for an untitled and a named song.
TEST_F (SongFileDialogsTest, SaveAsSavesMovesOrCopiesAsTheNameAsks)
{
    struct Case
    {
        const char* what;
        bool untitled;
        const char* chosen;                 // in the song's own folder's parent
        const char* folderAfter;            // the song the window shows afterwards
        const char* notice;
        const char* stillThere = nullptr;   // a folder that must still exist
        const char* gone = nullptr;         // one that must not
    };

    const Case cases[] {
        { "the same name only saves", false, "Song", "Song", "" },
        { "the same name with the extension only saves", false, "Song.quillmere", "Song", "" },
        { "an untitled song moves", true, "Fresh", "Fresh", "", nullptr, "Untitled.quillmere" },
        { "a named song is copied", false, "Copy", "Copy", "Saved as \"Copy\". \"Song\" is still where it was.", "Song.quillmere" },
        { "a name in use keeps the song", false, "Taken", "Song", "There is already a song called \"Taken\" there.", "Taken.quillmere" },
        { "a name of spaces is refused", false, "   ", "Song", "Type a name for the song.", "Song.quillmere", "   .quillmere" },
        { "a name of dots is refused", true, "...", "Untitled", "Type a name for the song.", "Untitled.quillmere", "....quillmere" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.untitled)
            newUntitledSong();
        else
            loadNamedSong ("Song");

        const auto parent = song().folder.folder.getParentDirectory();
        makeSong ("Taken");
        song().setTempo (90.0);
        content.getBanner().show ("");

        // Save on an untitled song is Save As.
        content.getCommandManager().invokeDirectly (c.untitled ? MainComponent::saveCommand : MainComponent::saveAsCommand, false);
        ASSERT_TRUE (pumpUntil ([] { return chooserWindows().size() == 1; }));
        EXPECT_EQ (chooserWindows()[0]->getName(), c.untitled ? "Name your song" : "Save the song as");
        EXPECT_EQ (findChild<juce::FileBrowserComponent> (*chooserWindows()[0])->getRoot(), parent);
        closeChoosers();   // a chooser closed without a choice changes nothing
        EXPECT_FALSE (song().hasUnsavedChanges()) << "saved before the chooser opened";

        content.saveAsChosen (parent.getChildFile (c.chosen), song().folder.folder);

        ASSERT_NE (content.getSession(), nullptr);
        EXPECT_EQ (song().folder.folder, parent.getChildFile (juce::String (c.folderAfter) + ".quillmere"));
        EXPECT_EQ (banner(), c.notice);
        EXPECT_EQ (song().edit->getTempoSequence().getTempo (0)->getBpm(), 90.0) << "the edit went along";

        if (c.stillThere != nullptr)
            EXPECT_TRUE (parent.getChildFile (c.stillThere).isDirectory());

        if (c.gone != nullptr)
            EXPECT_FALSE (parent.getChildFile (c.gone).exists());

        content.unloadSong();
        songsFolder().deleteRecursively();

        for (const auto* name : { "Song", "Copy", "Taken", "Fresh" })
            temp.getChildFile (juce::String (name) + ".quillmere").deleteRecursively();
    }
}

// The song's folder goes outside the program while the window shows it: the window says so, Save,
// Import and the close question never make it again, and Save As puts the song as it is into a new
// folder, where the clip whose file went is still missing.
TEST_F (SongFileDialogsTest, ASongWhoseFolderWentIsSavedOnlyIntoANewOne)
{
    const juce::String folderGone ("This song's folder was moved or deleted. Use Save As... to save the song in a new one.");
    loadSongWithTracks (1);
    const auto folder = song().folder.folder;
    song().setTempo (90.0);
    ASSERT_TRUE (folder.deleteRecursively());

    // The timeline looks once a second: 30 of its ticks.
    for (int tick = 0; tick < 30; ++tick)
        content.getArrangeView()->tickForTesting();

    EXPECT_EQ (banner(), folderGone);

    const std::pair<const char*, std::function<void()>> refused[] {
        { "save", [this] { invoke (MainComponent::saveCommand); } },
        { "import", [this] { EXPECT_EQ (content.getArrangeView()->importAudioFiles ({ temp.getChildFile ("ramp.wav").getFullPathName() }, 0, 0.0), 0); } },
    };

    for (const auto& [what, act] : refused)
    {
        SCOPED_TRACE (what);
        content.getBanner().show ("");
        act();
        EXPECT_EQ (banner(), folderGone);
        EXPECT_FALSE (folder.exists()) << "made again";
    }

    int proceeded = 0;
    content.saveOrAsk ("Close without saving", [&] { ++proceeded; });
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getDescription(), "Couldn't save \"Song\". Its folder was moved or deleted, so there is nowhere to save it."
                                        " Without saving, the changes since the last save are lost.");
    answer (*alert, "Cancel");
    EXPECT_EQ (proceeded, 0);

    // Save As opens its chooser with no save first; the answer makes the new folder.
    content.saveSongAs();
    ASSERT_TRUE (pumpUntil ([] { return chooserWindows().size() == 1; }));
    closeChoosers();
    content.saveAsChosen (temp.getChildFile ("Kept"), folder);

    ASSERT_NE (content.getSession(), nullptr);
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("Kept.quillmere"));
    EXPECT_EQ (banner(), "Saved as \"Kept\".");
    EXPECT_EQ (song().edit->getTempoSequence().getTempo (0)->getBpm(), 90.0) << "the edit went along";
    EXPECT_FALSE (song().hasUnsavedChanges());
    ASSERT_EQ (song().trackCount(), 1);
    const auto* clip = dynamic_cast<eng::AudioClipBase*> (song().track (0)->getClips()[0].get());
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getCurrentSourceFile(), temp.getChildFile ("Kept.quillmere/Audio/ramp.wav"));
    EXPECT_FALSE (clip->getCurrentSourceFile().exists());
    EXPECT_FALSE (folder.exists());
}

// The answer of a chooser for a song the window no longer shows does nothing.
TEST_F (SongFileDialogsTest, ASaveAsAnswerForAnotherSongDoesNothing)
{
    loadNamedSong ("Song");
    const auto asked = song().folder.folder;
    loadNamedSong ("Other");

    content.saveAsChosen (temp.getChildFile ("Copy"), asked);
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("Other.quillmere"));
    EXPECT_FALSE (temp.getChildFile ("Copy.quillmere").exists());
}

TEST_F (SongFileDialogsTest, TheRenameAlertRenamesOnReturnOnlyToAUsableName)
{
    loadNamedSong ("Song");
    makeSong ("Taken");
    const auto* first = &song();

    rename ("Anything", escapeKey, "studio-rename-alert.png");
    EXPECT_EQ (&song(), first) << "Escape: nothing";
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("Song.quillmere"));

    rename ("   ", returnKey);
    EXPECT_EQ (banner(), "Type a name for the song.");
    EXPECT_EQ (&song(), first) << "a blank name does not unload";

    rename ("Taken", returnKey);
    EXPECT_EQ (banner(), "There is already a song called \"Taken\" there.");
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("Song.quillmere"));

    rename ("New: name", returnKey);
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("New- name.quillmere"));
    EXPECT_FALSE (temp.getChildFile ("Song.quillmere").exists());
    EXPECT_EQ (song().trackCount(), 1);
}

TEST_F (SongFileDialogsTest, OpenTakesASongFolderOrItsDocumentAndRefusesAnythingElse)
{
    loadNamedSong ("Song");
    const auto other = makeSong ("Other", true).folder;
    const auto plain = temp.getChildFile ("Plain folder");
    ASSERT_TRUE (plain.createDirectory());

    content.openSongDialog();
    ASSERT_TRUE (pumpUntil ([] { return chooserWindows().size() == 1; }));
    EXPECT_EQ (chooserWindows()[0]->getName(), "Open a song");

    // A second chooser of the window takes the first one's place.
    content.saveSongAs();
    ASSERT_TRUE (pumpUntil ([] { return chooserWindows().size() == 1 && chooserWindows()[0]->getName() == "Save the song as"; }));
    closeChoosers();

    content.openChosenSong (plain);
    EXPECT_EQ (banner(), "That isn't a Quillmere song (its name should end in .quillmere).");
    EXPECT_EQ (song().folder.folder, temp.getChildFile ("Song.quillmere"));

    content.openChosenSong (other.getChildFile (songFolder::editFileName));
    EXPECT_EQ (song().folder.folder, other);
    EXPECT_EQ (song().trackCount(), 1);
}
} // namespace qm::test
