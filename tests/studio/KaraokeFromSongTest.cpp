/*
 * Takes a song file through vocal separation to three new tracks, using a small test model, and
 * checks the tracks, the stems in the "Audio" folder and the banner. The worker calls a hook at
 * its steps: `holdAtStep` picks one, the worker sets `held` and waits for `release`, and meanwhile
 * the test cancels, closes, changes songs or quits. The dialog hears of the worker's end through
 * the message loop, so most waits pump messages, while `waitForTheWorkerOnly` just sleeps. Stem
 * names and a worker that can't start are tested without the fixture.
 */
#include "tests/studio/WindowTestKit.h"

#include "app/Workers.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "engine/model/AudioTrack.h"
#include "prep/VocalSeparator.h"
#include "studio/KaraokeDialog.h"
#include "tests/support/StandInModel.h"

#include <thread>

namespace qm::test
{
namespace
{
using Step = KaraokeDialog::WorkerStep;

/** A studio window with the stand-in vocal model installed where the program looks for it, and a
    hold that can stop the separation worker at one of its steps until the test lets it go on. */
class KaraokeFromSongTest : public WindowContentTest
{
protected:
    std::atomic<int> holdAt { -1 };     // a Step, or -1 for none
    // Set on the worker's thread and read on the test's, hence atomic, like `holdAt`.
    std::atomic<bool> held { false };
    // Resets itself when a wait returns, so one signal lets the worker through one hold. A signal
    // with nobody waiting is kept for the next wait.
    juce::WaitableEvent release;

    void SetUp() override
    {
        WindowContentTest::SetUp();
        ASSERT_TRUE (VocalSeparator::modelFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (writeStandInModel (VocalSeparator::modelFile()));

        // The hook is static and captures this fixture, so TearDown has to clear it before the
        // fixture goes.
        KaraokeDialog::setWorkerHoldForTesting ([this] (Step step)
        {
            if (holdAt.load() == (int) step)
            {
                // Set before waiting: once the test sees it, the worker has reached the step and
                // goes no further until `release` is signalled or a minute has passed.
                held = true;
                release.wait (60000);
            }
        });
    }

    void TearDown() override
    {
        // A test that failed early may have left the worker held. It is let go first and its
        // dialog waited for; the hook and the model are removed after that, when the run no longer
        // needs them.
        release.signal();
        pumpUntil ([] { return dialogsNamed ("Karaoke").isEmpty(); }, 60000);
        KaraokeDialog::setWorkerHoldForTesting ({});
        WindowContentTest::TearDown();
        VocalSeparator::modelFile().deleteFile();
    }

    juce::String banner()       { return content.getBanner().getMessage(); }
    juce::File audioFolder()    { return song().folder.folder.getChildFile (songFolder::audioFolderName); }

    /** Every file in the song's "Audio" folder, hidden ones too. */
    juce::StringArray audioFiles()
    {
        juce::StringArray names;

        for (const auto& f : audioFolder().findChildFiles (juce::File::findFiles, false))
            names.add (f.getFileName());

        // Directory order isn't fixed, so the names are sorted to compare with a list. Sorting is
        // by character code, which puts "X (backing).wav" before "X 2 (backing).wav", as "(" comes
        // before "2".
        names.sort (false);
        return names;
    }

    juce::StringArray trackNames()
    {
        juce::StringArray names;

        for (auto* t : song().tracks())
            names.add (t->getName());

        return names;
    }

    /** A two-second stereo tone at 44.1 kHz. */
    juce::File songFile (const juce::String& name)
    {
        juce::AudioBuffer<float> tone (2, 88200);

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / 44100.0));

        const auto file = temp.getChildFile ("songs/" + name + ".wav");
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (writeWav (file, tone, 44100.0, 16));
        return file;
    }

    // Hands the file over as if the chooser had returned it. Gives null when no Karaoke window
    // appears or its content is something else.
    KaraokeDialog* startOn (const juce::File& file)
    {
        content.karaokeFromChosen (file);
        auto* window = waitForDialog ("Karaoke");
        return window != nullptr ? dynamic_cast<KaraokeDialog*> (window->getContentComponent()) : nullptr;
    }

    // Call it before the run starts. Without a step `holdAt` is -1, which matches none, and the
    // worker runs through. The reset drops a signal left from an earlier case, which would
    // otherwise end the next hold at once.
    void holdAtStep (std::optional<Step> step)
    {
        holdAt = step.has_value() ? (int) *step : -1;
        held = false;
        release.reset();
    }

    void waitUntilHeld()    { ASSERT_TRUE (pumpUntil ([this] { return held.load(); }, 60000)); }

    static bool waitForTheEnd()
    {
        return pumpUntil ([] { return dialogsNamed ("Karaoke").isEmpty(); }, 60000);
    }

    /** Waits for the worker to finish without running the message loop, so the dialog has not seen it yet. */
    static bool waitForTheWorkerOnly (KaraokeDialog& dialog)
    {
        // 6000 sleeps of 10 ms make a limit of 60 seconds.
        for (int i = 0; i < 6000 && ! dialog.isWorkerDoneForTesting(); ++i)
            juce::Thread::sleep (10);

        return dialog.isWorkerDoneForTesting();
    }
};
} // namespace

TEST_F (KaraokeFromSongTest, NothingStartsWithoutASongWhileRecordingOrWithoutTheModel)
{
    content.startKaraoke();
    // Gives a chooser time to appear, so that finding none means something.
    pumpMessageLoop (50);
    EXPECT_TRUE (chooserWindows().isEmpty());

    loadSongWithTracks (1);
    armVocal (content);
    content.record();
    ASSERT_TRUE (song().isRecording());
    // Clears whatever recording put in the banner, so the empty text below shows that startKaraoke
    // itself says nothing while recording.
    content.getBanner().show ("");
    content.startKaraoke();
    pumpMessageLoop (50);
    EXPECT_TRUE (chooserWindows().isEmpty());
    EXPECT_EQ (banner(), "");
    // The second call stops the recording, which ends a little later, so the test waits for it.
    content.record();
    ASSERT_TRUE (pumpUntil ([this] { return ! song().isRecording(); }));

    // Without the model: the sentence the karaoke window says too, not the loader's error about an
    // empty path, and Setup one click away.
    VocalSeparator::modelFile().deleteFile();
    int setupsOpened = 0;
    app.openSetup = [&setupsOpened] { ++setupsOpened; };
    content.startKaraoke();
    EXPECT_EQ (banner(), "Install the Vocal remover in Setup to take the vocals out of songs.");
    pumpMessageLoop (50);
    EXPECT_TRUE (chooserWindows().isEmpty());

    auto& openSetup = content.getBanner().getActionButton();
    ASSERT_TRUE (openSetup.isShowing());
    EXPECT_EQ (openSetup.getButtonText(), "Open Setup");
    mouse.click (openSetup);
    EXPECT_EQ (setupsOpened, 1);
    EXPECT_FALSE (content.getBanner().isVisible());
}

// Three tracks in one step, coloured, with "Your vocal" selected at the start; the notice tells the
// singer what is left to do.
TEST_F (KaraokeFromSongTest, ASeparatedSongBecomesThreeTracksInOneStep)
{
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        const char* ending;
    };

    const Case cases[] {
        { "an input is free", {}, "Press R to sing; you'll hear yourself in your headphones." },
        { "every input is taken", [this]
          {
              // Arms one track on every input, so none is left for the new vocal track.
              for (const auto& input : song().inputNames())
              {
                  song().addTrack ("Taken " + input, false);
                  song().setInput (song().trackCount() - 1, input);
                  song().setArmed (song().trackCount() - 1, true);
              }
          },
          "Pick an input for Your vocal, then press R to sing." },
        { "the computer's speakers", [this]
          {
              eng::ManualDeviceLayout speakers;
              speakers.name = "Speakers";
              ASSERT_EQ (eng::manualDevice::open (engine->getDeviceManager().deviceManager, speakers), "");
              song().setHearYourself (false);
          },
          "Press R to sing. Plug in headphones and turn on Hear yourself to hear your voice." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        loadSongWithTracks (1);

        if (c.setUp)
            c.setUp();

        // Counted after the case's own setup, which may add tracks. The new ones follow from this
        // index: with one track before, they are 1, 2 and 3.
        const auto before = song().trackCount();
        auto filesAfter = audioFiles();
        filesAfter.addArray ({ "Summer Song (backing).wav", "Summer Song (vocals).wav" });
        filesAfter.sort (false);
        // Moved off the start, so that position 0.0 after the run shows it was put back.
        song().setPosition (1.0);
        // With the history empty, the single entry "Karaoke" below proves that the whole run is
        // one undo step.
        song().edit->getUndoManager().clearUndoHistory();

        content.startKaraoke();
        ASSERT_TRUE (pumpUntil ([] { return chooserWindows().size() == 1; }));
        EXPECT_EQ (chooserWindows()[0]->getName(), "Choose a song to sing over");
        // Dismisses the chooser without a choice. The file is then handed over directly by
        // startOn.
        chooserWindows()[0]->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([] { return chooserWindows().isEmpty(); }));

        ASSERT_NE (startOn (songFile ("Summer Song")), nullptr);
        ASSERT_TRUE (waitForTheEnd());

        ASSERT_EQ (song().trackCount(), before + 3) << banner();
        EXPECT_EQ (trackNames()[before], "Backing - Summer Song");
        EXPECT_EQ (trackNames()[before + 1], "Original vocal - Summer Song");
        // The original vocal takes the faint colour and uses up no track colour, so the singer's
        // track gets number 1 right after the backing's 0.
        EXPECT_EQ (song().track (before)->getColour(), trackColour (0));
        EXPECT_EQ (song().track (before + 1)->getColour(), palette::faint);
        EXPECT_EQ (song().track (before + 2)->getColour(), trackColour (1));
        EXPECT_EQ (selection().track, before + 2);
        EXPECT_EQ (song().position(), 0.0);
        EXPECT_EQ (banner(), juce::String ("Karaoke ready: the click is off and the original vocal is muted (unmute it for a guide). ")
                                 + c.ending);
        EXPECT_EQ (audioFiles(), filesAfter);

        EXPECT_EQ (song().edit->getUndoManager().getUndoDescriptions(), juce::StringArray ("Karaoke"));
        song().undo();
        EXPECT_EQ (song().trackCount(), before);

        // The song goes with its folder, so no stems reach the next case, and the device is opened
        // again with the default layout because the last case changes it.
        content.unloadSong();
        temp.getChildFile ("Song.quillmere").deleteRecursively();
        ASSERT_EQ (eng::manualDevice::open (engine->getDeviceManager().deviceManager), "");
    }
}

TEST_F (KaraokeFromSongTest, ASecondRunGetsOneNewNumberForBothStems)
{
    loadSongWithTracks (0);
    const auto file = songFile ("X");

    for (int run = 0; run < 2; ++run)
    {
        ASSERT_NE (startOn (file), nullptr);
        ASSERT_TRUE (waitForTheEnd());
    }

    // Three tracks from each run. The second run finds the first one's stems and numbers both of
    // its files "X 2", so a pair shares one name.
    EXPECT_EQ (song().trackCount(), 6);
    EXPECT_EQ (audioFiles(), juce::StringArray ("X (backing).wav", "X (vocals).wav", "X 2 (backing).wav", "X 2 (vocals).wav"));
}

// Calls stemFilesFor on a bare folder, with no model or window. The name is cleaned and cut first,
// and a number is added when either file of the pair exists.
TEST (KaraokeStemNames, CleanedCutToFitByBytesAndNumberedAsAPair)
{
    TempFolder temp;
    const auto audio = temp.getFolder();
    const juce::String long250 = juce::String::repeatedString ("x", 250), cut200 = juce::String::repeatedString ("x", 200);
    // This character takes 4 bytes in UTF-8, so 61 of them are 244 bytes and the 50 that remain
    // are 200. The 250 letters are cut to the same 200 bytes, and a character is never split.
    const auto notes = [] (int n) { return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F3B5), n); };

    struct Case
    {
        juce::String name;
        juce::StringArray existing;
        juce::String backing, vocals;
    };

    // Characters such as ":" and "/" become "-". One existing file is enough to move the pair on:
    // with "Song" and "Song 2" taken for the backing, both files become "Song 3". Brackets already
    // in the title stay, and the number follows them.
    const Case cases[] {
        { "Song", {}, "Song (backing).wav", "Song (vocals).wav" },
        { "Live: a/b", {}, "Live- a-b (backing).wav", "Live- a-b (vocals).wav" },
        { long250, {}, cut200 + " (backing).wav", cut200 + " (vocals).wav" },
        { notes (61), {}, notes (50) + " (backing).wav", notes (50) + " (vocals).wav" },
        { "Song", { "Song (vocals).wav" }, "Song 2 (backing).wav", "Song 2 (vocals).wav" },
        { "Song", { "Song (backing).wav", "Song 2 (backing).wav" }, "Song 3 (backing).wav", "Song 3 (vocals).wav" },
        { "Song (live)", { "Song (live) (backing).wav" }, "Song (live) 2 (backing).wav", "Song (live) 2 (vocals).wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto& name : c.existing)
            ASSERT_TRUE (audio.getChildFile (name).replaceWithText ("x"));

        const auto [backing, vocals] = KaraokeDialog::stemFilesFor (audio, c.name);
        EXPECT_EQ (backing, audio.getChildFile (c.backing));
        EXPECT_EQ (vocals, audio.getChildFile (c.vocals));

        // The cases share one folder, so the files of this one must not count as taken in the
        // next.
        for (const auto& f : audio.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }
}

TEST_F (KaraokeFromSongTest, AModelThatFailsOnTheSongSaysSoAndLeavesNoStems)
{
    // Overwrites the model from SetUp before the run starts. It fails on the song, and the dialog
    // still has to close by itself and pass its error to the banner.
    ASSERT_TRUE (writeStandInModel (VocalSeparator::modelFile(), { 0.1f, 0.2f, 0.3f, 0.8f }, "notTheMix"));
    loadSongWithTracks (0);
    ASSERT_NE (startOn (songFile ("Song")), nullptr);
    ASSERT_TRUE (waitForTheEnd());

    EXPECT_EQ (banner(), "Karaoke: The vocal model couldn't process this song.");
    EXPECT_EQ (song().trackCount(), 0);
    EXPECT_TRUE (audioFiles().isEmpty());
}

// Cancel at each moment the worker can be in: before it has looked at the flag the run stops and
// leaves nothing; once it is done the run is kept.
TEST_F (KaraokeFromSongTest, CancelStopsTheRunUntilTheWorkerIsDone)
{
    struct Case
    {
        const char* what;
        std::optional<Step> at;
        bool kept;
    };

    // In the second case both stems are already on disk, so cancelling has to delete them. In the
    // third the worker has finished but the dialog hasn't noticed yet, and the click comes too
    // late to undo the run.
    const Case cases[] {
        { "while the model loads", Step::beforeLoading, false },
        { "after the separation returned", Step::afterSeparating, false },
        { "after the worker is done", std::nullopt, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        loadSongWithTracks (0);
        content.getBanner().show ("");
        holdAtStep (c.at);

        auto* dialog = startOn (songFile ("Song"));
        ASSERT_NE (dialog, nullptr);

        if (c.at.has_value())
            waitUntilHeld();
        else
            ASSERT_TRUE (waitForTheWorkerOnly (*dialog));

        if (c.at == Step::afterSeparating)
            EXPECT_EQ (audioFiles().size(), 2) << "the stems are written";

        mouse.click (dialog->cancelButton);
        EXPECT_FALSE (dialog->cancelButton.isEnabled());
        // Signalled after the click, so a held worker goes on with the cancel already asked for.
        // In the last case nobody is waiting.
        release.signal();
        ASSERT_TRUE (waitForTheEnd());

        EXPECT_EQ (song().trackCount(), c.kept ? 3 : 0);
        EXPECT_EQ (audioFiles().size(), c.kept ? 2 : 0) << audioFiles().joinIntoString (", ");

        if (! c.kept)
            EXPECT_EQ (banner(), "");

        content.unloadSong();
        temp.getChildFile ("Song.quillmere").deleteRecursively();
    }
}

// A dialog that goes early hands nothing on, and nobody is left to use its stems: they go too,
// also when the worker had finished them.
TEST_F (KaraokeFromSongTest, ADialogClosedEarlyLeavesNoStems)
{
    for (const auto at : { std::optional<Step> (Step::afterSeparating), std::optional<Step>() })
    {
        SCOPED_TRACE (at.has_value() ? "mid-run" : "after the worker is done");
        loadSongWithTracks (0);
        // Without a step the worker runs to its end. The test then waits without pumping, so the
        // dialog is deleted before it can hand the result on.
        holdAtStep (at);

        auto* dialog = startOn (songFile ("Song"));
        ASSERT_NE (dialog, nullptr);

        if (at.has_value())
            waitUntilHeld();
        else
            ASSERT_TRUE (waitForTheWorkerOnly (*dialog));

        ASSERT_EQ (audioFiles().size(), 2);
        // Deletes the window and the dialog inside it, so `dialog` must not be used after this
        // line. In the first case the worker is still held at this point.
        delete dialog->findParentComponentOfClass<juce::DialogWindow>();
        release.signal();

        // The stems may go some time after the dialog, so the test polls for the empty folder.
        EXPECT_TRUE (pumpUntil ([this] { return audioFiles().isEmpty(); }, 60000)) << audioFiles().joinIntoString (", ");
        // Leaves time for any late message that might still add tracks.
        pumpMessageLoop (200);
        EXPECT_EQ (song().trackCount(), 0);

        content.unloadSong();
        temp.getChildFile ("Song.quillmere").deleteRecursively();
    }
}

// The window shows another song when the stems are done: they are deleted, so opening the first
// song again recovers nothing from them.
TEST_F (KaraokeFromSongTest, StemsForASongTheWindowNoLongerShowsAreDeleted)
{
    loadSongWithTracks (0);
    // A copy, since song() will be another song once the next one is loaded.
    const auto first = song().folder;
    holdAtStep (Step::afterSeparating);

    ASSERT_NE (startOn (songFile ("Song")), nullptr);
    waitUntilHeld();
    // Changes songs while the worker is held with its stems written, so the result arrives when
    // the window shows "Other".
    content.loadSong (makeSong ("Other"));
    release.signal();
    ASSERT_TRUE (waitForTheEnd());

    EXPECT_EQ (song().trackCount(), 0);
    // Opening the first song again also makes audioFiles() look in its folder, where the stems had
    // been.
    content.loadSong (first);
    EXPECT_EQ (song().trackCount(), 0) << "nothing recovered";
    EXPECT_TRUE (audioFiles().isEmpty());
}

TEST_F (KaraokeFromSongTest, TheDialogShowsLoadingThenSeparating)
{
    loadSongWithTracks (0);
    holdAtStep (Step::beforeLoading);
    auto* dialog = startOn (songFile ("A Long Song Title"));
    ASSERT_NE (dialog, nullptr);
    waitUntilHeld();

    EXPECT_EQ (dialog->getStatusText(), "Loading the vocal model...");
    // JUCE draws a progress bar with a negative value as an indeterminate one.
    EXPECT_TRUE (pumpUntil ([dialog] { return dialog->getShownProgress() == -1.0; })) << "an indeterminate bar";

    // The next step and the cleared flag must be in place before the signal. Otherwise the worker
    // could run past beforeSeparating, or the old `held` would end the next wait at once.
    holdAt = (int) Step::beforeSeparating;
    held = false;
    release.signal();
    waitUntilHeld();

    EXPECT_EQ (dialog->getStatusText(), "Separating: roughly a quarter to half of the song's length. 0%");
    EXPECT_TRUE (pumpUntil ([dialog] { return dialog->getShownProgress() == 0.0; }));
    saveScreenshot (*dialog->findParentComponentOfClass<juce::DialogWindow>(), "studio-karaoke-separating.png");

    release.signal();
    ASSERT_TRUE (waitForTheEnd());
    EXPECT_EQ (song().trackCount(), 3);
}

TEST (KaraokeDialogWorker, KeepsItsLayoutAndReportsAWorkerThatCannotStart)
{
    TempFolder temp;
    const auto backing = temp.getChildFile ("S (backing).wav"), vocals = temp.getChildFile ("S (vocals).wav");
    std::optional<SeparationResult> finished;

    // Takes whatever arguments it is given and reports that no worker was started.
    KaraokeDialog dialog (temp.getChildFile ("S.wav"), backing, vocals, [] (auto&&...) { return false; });
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 460, 170));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (350, 122, 90, 28));
    // The dialog is 460 wide with a margin of 20, so the bar and the button both end at 440: 20 +
    // 420 and 350 + 90.
    EXPECT_EQ (findChild<juce::ProgressBar> (dialog)->getBounds(), juce::Rectangle<int> (20, 94, 420, 16));

    // Set after the constructor has run, and still in time: the failure arrives while messages are
    // pumped.
    dialog.onFinished = [&finished] (const SeparationResult& r) { finished = r; };
    ASSERT_TRUE (pumpUntil ([&finished] { return finished.has_value(); }));

    EXPECT_FALSE (finished->ok);
    EXPECT_EQ ("Karaoke: " + finished->error, "Karaoke: the separation couldn't be started.");
    EXPECT_FALSE (backing.exists() || vocals.exists());
}

// A quit asks the worker helper to stop and waits: the run ends as a stopped one, with neither
// stems nor hidden temporaries left.
TEST_F (KaraokeFromSongTest, AQuitMidSeparationStopsTheWorkerAndLeavesNothing)
{
    loadSongWithTracks (0);
    const auto [backing, vocals] = KaraokeDialog::stemFilesFor (audioFolder(), "Song");
    // The test's own helper, so the quit can be played out while the studio window stays open.
    Workers workers;
    std::atomic<bool> stopAsked { false };
    std::optional<SeparationResult> finished;
    holdAtStep (Step::beforeSeparating);

    // The helper as the program has it, telling the test when the quit has asked the worker to stop.
    const auto start = [&] (const juce::String& name, std::function<void()> work, std::function<void()> stop)
    {
        // The flag is set after the real stop has returned, so once the test sees it, the worker
        // has already been asked to stop.
        return workers.start (name, std::move (work), [stop, &stopAsked] { stop(); stopAsked = true; });
    };

    {
        KaraokeDialog dialog (songFile ("Song"), backing, vocals, start);
        dialog.onFinished = [&finished] (const SeparationResult& r) { finished = r; };
        waitUntilHeld();

        // stopAndWait blocks until the worker ends, and the worker is held until this test
        // releases it. On the same thread the two would wait for each other.
        std::thread quit ([&workers] { workers.stopAndWait(); });

        while (! stopAsked.load())
            juce::Thread::sleep (5);

        // Let go after the stop was asked for, so the separation begins with the request already
        // there and ends as "Stopped."
        release.signal();
        quit.join();
        // The result comes through the message loop, so it is pumped for while the dialog is still
        // alive.
        EXPECT_TRUE (pumpUntil ([&finished] { return finished.has_value(); }));
    }

    ASSERT_TRUE (finished.has_value());
    EXPECT_EQ (finished->error, "Stopped.");
    EXPECT_TRUE (audioFiles().isEmpty()) << audioFiles().joinIntoString (", ");
}
} // namespace qm::test
