/*
 * Records takes through the whole window and checks what the user then sees: the session's state,
 * the banner or alert, and the files in the song's folder. A test loads a song, arms its track,
 * presses R through the window's peer and pumps samples into the manual device to move the take
 * along. Refusals that need no answer show in the banner. Failures open a modal alert, which the
 * test waits for and then answers.
 */
#include "tests/studio/WindowTestKit.h"

#include "tests/support/ReadOnlyFolder.h"

namespace qm::test
{
namespace
{
class StudioRecordingTest : public WindowContentTest
{
protected:
    // Looked up at each call, so a device opened since the last one is found. A manual device must
    // be open, as the pointer isn't checked.
    eng::ManualAudioIODevice& device()  { return *eng::manualDevice::current (engine->getDeviceManager().deviceManager); }

    /** Presses R in the window, as the key does. */
    void pressR()
    {
        // The peer passes a key to the component that has the focus, so the focus has to be taken
        // first.
        content.grabKeyboardFocus();
        content.getPeer()->handleKeyPress (juce::KeyPress ('r', {}, 'r'));
    }

    /** The title, then the message. */
    static juce::String alertText (juce::AlertWindow& alert)
    {
        // The description repeats the title: "Recording stopped. Your audio..." becomes "Recording
        // stopped: Your audio...". Without that prefix nothing follows the colon.
        return alert.getName() + ": " + alert.getDescription().fromFirstOccurrenceOf (alert.getName() + ". ", false, false);
    }
};
} // namespace

TEST_F (StudioRecordingTest, RWithNothingArmedSaysWhatToDoAndRecordsNothing)
{
    loadSongWithTracks (1);
    pressR();
    EXPECT_FALSE (song().isRecording());
    EXPECT_EQ (content.getBanner().getMessage(), "Arm a track first: pick its input, then press its red R button.");
}

// A take is the user's work: it is saved as soon as it ends, and stopping never waits for consent.
TEST_F (StudioRecordingTest, RStartsAndStopsATakeWhichIsSavedEvenAfterConsentWasWithdrawn)
{
    loadSongWithTracks (1);
    armVocal (content);
    // Saved before the take, so a later mention of the take in the edit file can only come from a
    // save made after it.
    ASSERT_TRUE (song().save());

    pressR();
    ASSERT_TRUE (song().isRecording());

    // Device time in small pieces, so the take's writer keeps up however loaded the machine is.
    const auto take = song().folder.folder.getChildFile (songFolder::audioFolderName).getChildFile ("Vocal_Take_1.wav");
    ASSERT_TRUE (pumpUntil ([&] { device().pumpSamples (2400); return take.getSize() > 48000; }, 30000));

    // From here a start would be refused. The second R has to stop without asking, and the count
    // of modal components at the end shows that no alert came up.
    content.setMicrophoneConsentForTesting ([] { return false; });
    pressR();
    EXPECT_FALSE (song().isRecording());

    const auto editFile = song().folder.folder.getChildFile (songFolder::editFileName);
    EXPECT_TRUE (pumpUntil ([&] { return editFile.loadFileAsString().contains ("Vocal_Take_1"); }, 30000));
    EXPECT_EQ (song().track (1)->getClips().size(), 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (StudioRecordingTest, DeniedMicrophoneConsentExplainsHowToAllowIt)
{
    loadSongWithTracks (1);
    armVocal (content);
    content.setMicrophoneConsentForTesting ([] { return false; });

    pressR();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alertText (*alert), "Quillmere can't hear your audio interface: " + microphoneHelpText() + " Then try again.");
    EXPECT_FALSE (song().isRecording());
    answer (*alert, "OK");
}

TEST_F (StudioRecordingTest, AnotherWindowRecordingKeepsThisOneFromStarting)
{
    loadSongWithTracks (1);
    armVocal (content);

    MainComponent other (app);
    HostWindow otherHost (other, 1280, 800);
    ProjectFolder second;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Second", second).wasOk());
    other.loadSong (second);
    armVocal (other);

    // Called directly because pressR() goes to the first window. The same call starts a take and,
    // further down, stops it.
    other.record();
    ASSERT_TRUE (other.getSession()->isRecording());

    pressR();
    EXPECT_FALSE (song().isRecording());
    EXPECT_EQ (content.getBanner().getMessage(), "Another song is recording. Stop it there first.");

    other.record();
    ASSERT_TRUE (pumpUntil ([&other] { return ! other.getSession()->isRecording(); }));
    // The song is unloaded only after its take has ended, and before the window and component
    // leave scope.
    other.unloadSong();
}

// A take that can't start is said where a take the disk stops is said, with the system's cause.
TEST_F (StudioRecordingTest, ATakeIntoAFolderThatCantBeWrittenSaysWhyAndMakesNoFile)
{
    loadSongWithTracks (1);
    armVocal (content);
    const auto audio = song().folder.folder.getChildFile (songFolder::audioFolderName);
    // Listed before the folder is locked. Comparing whole lists also catches an empty file left by
    // the failed start.
    const auto filesBefore = audio.findChildFiles (juce::File::findFiles, true);
    const ReadOnlyFolder locked (audio);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";

    pressR();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alertText (*alert), "Recording didn't start: Couldn't start recording \"Vocal\". " + locked.expectedError().describe());
    EXPECT_FALSE (song().isRecording());
    EXPECT_EQ (audio.findChildFiles (juce::File::findFiles, true), filesBefore);
    answer (*alert, "OK");
}

TEST_F (StudioRecordingTest, ADeviceThatStopsMidTakeIsReported)
{
    loadSongWithTracks (1);
    armVocal (content);
    pressR();
    ASSERT_TRUE (device().pumpSamples (4800));

    // The stop comes from a thread other than the message thread. Joining it makes sure the device
    // has stopped before the wait for the alert begins.
    std::thread ([this] { device().stop(); }).join();

    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alertText (*alert), "Recording stopped: Your audio interface stopped (it may have been unplugged or turned off)."
                                   " Recording stopped, and everything recorded up to that moment was saved.");
    EXPECT_FALSE (song().isRecording());
    answer (*alert, "OK");
}
} // namespace qm::test
