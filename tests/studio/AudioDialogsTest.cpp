/*
 * Checks the audio settings and latency calibration dialogs in a studio window on a device the
 * tests drive themselves. A dialog is opened through the window's content, awaited by its title
 * and worked by mouse, by typing or by direct calls. Results are read from the song, the banner
 * and the stored latency file. The dialogs are windows of their own, so a test that does not close
 * one through its controls deletes the DialogWindow. Measurements that run to a result are moved
 * on by calling device().pump inside the wait.
 */
#include "tests/studio/WindowTestKit.h"

#include "audio/AudioSettingsPanel.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "studio/CalibrationDialog.h"
#include "tests/support/LookProbe.h"

namespace qm::test
{
namespace
{
/** A studio window on the test device, with a second device that reports 480 + 480 samples of
    latency and loops its first output back to its first input 1000 samples later: 20.8 ms measured
    at 48 kHz, 20.0 ms reported. */
class AudioDialogsTest : public WindowContentTest
{
protected:
    juce::AudioDeviceManager& devices()     { return engine->getDeviceManager().deviceManager; }
    eng::ManualAudioIODevice& device()      { return *eng::manualDevice::current (devices()); }
    juce::String banner()                   { return content.getBanner().getMessage(); }

    // Opens the loop device and feeds its first output back to the given input, counted from 0. It
    // reports 480 + 480 = 960 samples, so the loop of 1000 leaves 40 samples unreported.
    void useLoopDevice (int inputChannel = 0, bool onlyThatInput = false)
    {
        eng::ManualDeviceLayout layout;
        layout.name = "Loop Device";
        layout.inputLatencySamples = layout.outputLatencySamples = 480;
        ASSERT_EQ (eng::manualDevice::open (devices(), layout), "");

        if (onlyThatInput)
            onlyInput (inputChannel);

        // The loop is made last, on the device that device() returns by then, because choosing the
        // inputs sets the device up again.
        device().clearLoops();
        ASSERT_TRUE (device().loopOutputToInput (0, inputChannel, 1000));
    }

    /** Leaves only that input channel on. */
    void onlyInput (int channel)
    {
        auto setup = devices().getAudioDeviceSetup();
        setup.useDefaultInputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setBit (channel);
        ASSERT_EQ (devices().setAudioDeviceSetup (setup, true), "");
    }

    // Gives null when the window does not come up or holds something else, so callers assert on
    // the result first.
    CalibrationDialog* openCalibration()
    {
        content.showCalibration();
        auto* window = waitForDialog ("Measure Latency");
        return window != nullptr ? dynamic_cast<CalibrationDialog*> (window->getContentComponent()) : nullptr;
    }

    /** Presses Measure and runs the device until the result is shown. */
    void measure (CalibrationDialog& dialog)
    {
        mouse.click (dialog.measureButton);
        ASSERT_EQ (dialog.getStatus(), "Measuring... you'll hear five short chirps.");
        // Measure is disabled during a measurement, so its coming back on marks the end. The
        // device is pumped on each turn of the wait to carry the chirps round the loop.
        ASSERT_TRUE (pumpUntil ([&] { device().pump (10); return dialog.measureButton.isEnabled(); }, 30000));
    }

    /** Types into an editable label and ends the edit. */
    static void typeInto (juce::Label& label, const juce::String& text)
    {
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, true);
        // false keeps the typed text; true would discard it as a cancelled edit.
        label.hideEditor (false);
    }

    /** Three recordings at 1 s on a track of their own each. */
    void addRecordings (int count)
    {
        // One second of silence is enough, since the tests look at where the clips lie and not at
        // their sound.
        juce::AudioBuffer<float> tone (1, 48000);
        tone.clear();

        for (int i = 0; i < count; ++i)
        {
            const auto file = song().folder.folder.getChildFile ("Audio/Vocal_Take_" + juce::String (i + 1) + ".wav");
            ASSERT_TRUE (writeWav (file, tone, 48000.0, 16));
            song().beginEdit ("Add track");
            auto* track = song().addTrack ("Vocal " + juce::String (i + 1), false);
            ASSERT_NE (track, nullptr);
            ASSERT_NE (track->insertWaveClip ("take", file, { { 1.0, 2.0 }, 0.0 }, false), nullptr);
        }

        // Counts the recordings of the whole song, so the helper expects a song that has none yet.
        ASSERT_EQ (song().recordingCount(), count);
    }

    double firstRecordingStart()    { return song().track (0)->getClips()[0]->getPosition().getStart(); }

    juce::StringArray undoSteps()   { return song().edit->getUndoManager().getUndoDescriptions(); }
};

// Finds the field by its behaviour, as the label that opens for editing on a single click.
juce::Label* offsetField (juce::Component& panel)
{
    return findChild<juce::Label> (panel, [] (juce::Label& l) { return l.isEditableOnSingleClick(); });
}
} // namespace

TEST_F (AudioDialogsTest, TheOffsetFieldFollowsTheSongAndIsInertWithoutOne)
{
    content.showAudioSettings();
    auto* window = waitForDialog ("Audio Settings");
    ASSERT_NE (window, nullptr);
    auto* field = offsetField (*window->getContentComponent());
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "0.0");
    typeInto (*field, "7");
    EXPECT_EQ (field->getText(), "0.0") << "nothing to take the offset";
    // Deleted before the dialog is opened again, so that the next wait for the same title cannot
    // find this one.
    delete window;

    loadSongWithTracks (1);
    content.showAudioSettings();
    window = waitForDialog ("Audio Settings");
    ASSERT_NE (window, nullptr);
    field = offsetField (*window->getContentComponent());
    typeInto (*field, "3.5");
    EXPECT_EQ (song().recordingOffsetMs(), 3.5);
    EXPECT_EQ (field->getText(), "3.5");
    delete window;
}

TEST_F (AudioDialogsTest, EscapeClosesBothStackedDialogsAndNeitherResizes)
{
    loadSongWithTracks (1);
    content.showAudioSettings();
    auto* settings = waitForDialog ("Audio Settings");
    ASSERT_NE (settings, nullptr);

    mouse.click (*findChild<juce::TextButton> (*settings, [] (juce::TextButton& b) { return b.getButtonText() == "Measure latency..."; }));
    auto* latency = waitForDialog ("Measure Latency");
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (dialogsNamed ("Audio Settings").size(), 1) << "the second stacks on the first";

    // The upper dialog goes first. Escape is sent through the window's peer, the way a key press
    // from the system arrives, and the SafePointer turns null once the window is deleted.
    for (auto* window : { latency, settings })
    {
        EXPECT_FALSE (window->isResizable());
        juce::Component::SafePointer<juce::DialogWindow> shown (window);
        window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([&] { return shown == nullptr; }));
    }

}

// The settings dialog is no child of the window: once the window has gone, its hooks change nothing.
TEST_F (AudioDialogsTest, TheSettingsHooksDoNothingOnceTheWindowHasGone)
{
    // A component of the test's own instead of content, so that it can be destroyed while the
    // settings dialog stays open.
    auto gone = std::make_unique<MainComponent> (app);
    gone->loadSong (makeSong ("Song", true));
    gone->getSession()->setRecordingOffsetMs (2.0);
    gone->showAudioSettings();
    auto* window = waitForDialog ("Audio Settings");
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<AudioSettingsPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getRecordingOffset(), 2.0);

    gone->unloadSong();
    gone.reset();

    // With the owner gone, reading the offset falls back to 0, and neither the 9.0 nor the request
    // to measure has an effect. The file checked below still holds the 2.0 set at the start.
    EXPECT_EQ (panel->getRecordingOffset(), 0.0);
    panel->setRecordingOffset (9.0);
    panel->onMeasureLatency();
    pumpMessageLoop (50);
    EXPECT_TRUE (dialogsNamed ("Measure Latency").isEmpty());
    EXPECT_EQ (measuredLatencyFile (*engine)->getDoubleValue ("recordingOffsetMs"), 2.0);
    delete window;
}

TEST_F (AudioDialogsTest, WhileRecordingNeitherDialogOpens)
{
    loadSongWithTracks (1);
    armVocal (content);
    content.record();
    ASSERT_TRUE (song().isRecording());

    content.showAudioSettings();
    EXPECT_EQ (banner(), "Stop recording before changing audio settings.");
    // Empties the banner, so that the next check tells whether the calibration call wrote to it.
    content.getBanner().show ("");
    content.showCalibration();
    EXPECT_EQ (banner(), "");
    pumpMessageLoop (50);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

// The real probe on a looped-back device, with all inputs on and with only the looped one on (its
// buffer is then the device's first).
TEST_F (AudioDialogsTest, AMeasurementProposesWhatTheInterfaceDoesNotReport)
{
    loadSongWithTracks (1);

    for (const bool onlyTheLoopedInput : { false, true })
    {
        SCOPED_TRACE (onlyTheLoopedInput ? "only input 2 on" : "all inputs on");
        useLoopDevice (1, onlyTheLoopedInput);

        song().setHearYourself (true);
        auto* dialog = openCalibration();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->inputBox.getText(), "Input 1  In 1");
        // The box starts on input 1 in both passes, even when that input is off. The loop comes
        // back on the second input, which has id 2.
        dialog->inputBox.setSelectedId (2);
        EXPECT_FALSE (dialog->applyButton.isEnabled());

        mouse.click (dialog->measureButton);
        EXPECT_FALSE (song().hearYourself) << "off while the chirps play";
        EXPECT_FALSE (dialog->applyButton.isEnabled() || dialog->measureButton.isEnabled());
        ASSERT_TRUE (pumpUntil ([&] { device().pump (10); return dialog->measureButton.isEnabled(); }, 30000));

        // 1000 samples at 48 kHz are 20.83 ms and the reported 960 are 20.0 ms. That leaves 0.83
        // ms, shown as 0.8.
        EXPECT_EQ (dialog->getStatus(), "Measured 20.8 ms. Your interface reports 20.0 ms, so Quillmere will correct the other 0.8 ms.");
        EXPECT_EQ (dialog->value.getText(), "0.8");
        EXPECT_TRUE (dialog->applyButton.isEnabled());
        EXPECT_TRUE (song().hearYourself) << "on again with the result";

        if (! onlyTheLoopedInput)
        {
            const std::pair<juce::Component*, juce::Rectangle<int>> layout[] {
                { &dialog->outputBox, { 20, 104, 214, 26 } }, { &dialog->inputBox, { 246, 104, 214, 26 } },
                { &dialog->measureButton, { 20, 144, 120, 30 } }, { &dialog->value, { 258, 291, 70, 24 } },
                { &dialog->applyButton, { 340, 288, 120, 30 } },
            };

            for (const auto& [control, bounds] : layout)
                EXPECT_EQ (control->getBounds(), bounds);

            const auto image = snapshot (*dialog);
            EXPECT_TRUE (pixelIs (image, 24, 200, palette::raised));
            EXPECT_GT (countPixels (image, { 32, 204, 416, 62 }, palette::text), 50) << "the result reads in full text colour";
            saveScreenshot (*dialog, "calibration-measured.png");
        }

        delete dialog->findParentComponentOfClass<juce::DialogWindow>();
    }
}

TEST_F (AudioDialogsTest, MeasuringIsRefusedWhenItCannotWork)
{
    loadSongWithTracks (1);
    useLoopDevice();

    // Each set-up breaks one condition: the first turns off input 1, which the dialog selects by
    // default, and the second leaves the song playing.
    const std::pair<std::function<void()>, const char*> cases[] {
        { [this] { onlyInput (1); }, "That input or output is turned off in Audio Settings." },
        { [this] { song().play(); }, "Stop playback first, and make sure an audio interface is selected." },
    };

    for (const auto& [setUp, sentence] : cases)
    {
        SCOPED_TRACE (sentence);
        setUp();
        song().setHearYourself (true);
        auto* dialog = openCalibration();
        ASSERT_NE (dialog, nullptr);
        // Called directly and not through a click, so the refusal has to come from startMeasuring
        // itself.
        dialog->startMeasuring();
        EXPECT_EQ (dialog->getStatus(), sentence);
        EXPECT_TRUE (dialog->measureButton.isEnabled());
        // A refused measurement has no later result that would turn hearing yourself back on, so
        // it must leave the setting as it was.
        EXPECT_TRUE (song().hearYourself);
        delete dialog->findParentComponentOfClass<juce::DialogWindow>();
        // Stops playback and opens the loop device again, so that the next round does not inherit
        // this one's set-up.
        song().stop();
        useLoopDevice();
    }

    devices().closeAudioDevice();
    auto* dialog = openCalibration();
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->measureButton.isEnabled()) << "no device";
    EXPECT_EQ (dialog->outputBox.getNumItems(), 0);
    delete dialog->findParentComponentOfClass<juce::DialogWindow>();
}

// A dialog closed while the chirps play leaves hearing yourself as it found it.
TEST_F (AudioDialogsTest, ClosingMidMeasurementTurnsHearingYourselfBackOn)
{
    loadSongWithTracks (1);
    useLoopDevice();
    song().setHearYourself (true);
    auto* dialog = openCalibration();
    ASSERT_NE (dialog, nullptr);
    mouse.click (dialog->measureButton);
    ASSERT_FALSE (song().hearYourself);

    // Nothing is pumped between the delete and the check, so the setting has to be restored while
    // the dialog is being destroyed.
    delete dialog->findParentComponentOfClass<juce::DialogWindow>();
    EXPECT_TRUE (song().hearYourself);
}

TEST_F (AudioDialogsTest, ApplyStoresTheFieldsValueAndTheMeasurement)
{
    loadSongWithTracks (1);
    useLoopDevice();

    // Text that is not a number counts as 0.0, so "abc" replaces the measured proposal too.
    for (const auto& [typed, expected] : { std::pair { "1.5", 1.5 }, std::pair { "abc", 0.0 } })
    {
        SCOPED_TRACE (typed);
        {
            // Removes the value the pass before stored, or the check for 1000 could be met by the
            // old one. The inner block lets go of the file object before the dialog is opened.
            auto stored = measuredLatencyFile (*engine);
            stored->removeValue ("Loop Device");
            ASSERT_TRUE (stored->saveIfNeeded());
        }

        auto* dialog = openCalibration();
        ASSERT_NE (dialog, nullptr);
        measure (*dialog);
        typeInto (dialog->value, typed);
        juce::Component::SafePointer<juce::DialogWindow> window (dialog->findParentComponentOfClass<juce::DialogWindow>());
        mouse.click (dialog->applyButton);

        EXPECT_EQ (song().recordingOffsetMs(), expected);
        // What is kept for the device is the full round trip in samples, whatever was typed as the
        // offset.
        EXPECT_EQ (measuredLatencyFile (*engine)->getIntValue ("Loop Device"), 1000);
        EXPECT_EQ (banner(), "Latency calibrated. New recordings now line up with what you heard.");
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; })) << "Apply closes the dialog";
        EXPECT_TRUE (dialogsNamed ("Line up earlier recordings?").isEmpty());
    }
}

// Earlier recordings are offered the same shift when the offset moved by half a millisecond or
// more; the answer comes after the dialog has gone.
TEST_F (AudioDialogsTest, ShiftingEarlierRecordingsIsOfferedAndDoneAfterTheDialogHasGone)
{
    loadSongWithTracks (0);
    addRecordings (3);

    struct Case { const char* typed; bool asked; };

    for (const auto& c : { Case { "0.4", false }, Case { "2.4", true } })
    {
        SCOPED_TRACE (c.typed);
        // Starting from 0 makes the change equal to the typed value: 0.4 ms is under the half
        // millisecond, 2.4 ms is over it.
        song().setRecordingOffsetMs (0.0);
        auto* dialog = openCalibration();
        ASSERT_NE (dialog, nullptr);
        // No measurement is run here; a typed value is enough for Apply to work.
        typeInto (dialog->value, c.typed);
        juce::Component::SafePointer<juce::DialogWindow> window (dialog->findParentComponentOfClass<juce::DialogWindow>());
        mouse.click (dialog->applyButton);
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr; }));

        if (! c.asked)
        {
            pumpMessageLoop (50);
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no question";
            continue;
        }

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Line up earlier recordings?");
        EXPECT_TRUE (alert->getDescription().contains ("New recordings will now land 2.4 ms earlier. Shift your 3 earlier recording(s) "
                                                       "the same way so everything lines up? You can undo this."))
            << alert->getDescription();
        answer (*alert, "Shift");
    }

    // The shift of 2.4 ms moves the clip from 1.0 s to 0.9976 s.
    EXPECT_NEAR (firstRecordingStart(), 1.0 - 0.0024, 1e-9);
    EXPECT_EQ (undoSteps()[0], "Line up recordings");
    song().undo();
    EXPECT_NEAR (firstRecordingStart(), 1.0, 1e-9) << "one step for all";
}

TEST_F (AudioDialogsTest, AShiftAnswerForASongThatHasGoneDoesNothing)
{
    loadSongWithTracks (0);
    addRecordings (1);
    song().setRecordingOffsetMs (0.0);
    auto* dialog = openCalibration();
    ASSERT_NE (dialog, nullptr);
    typeInto (dialog->value, "3");
    mouse.click (dialog->applyButton);
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);

    // The question stays open while its song is replaced, so the answer arrives with a different
    // song loaded. That song must get no undo step from it.
    content.loadSong (makeSong ("Other"));
    answer (*alert, "Shift");
    EXPECT_TRUE (undoSteps().isEmpty());

    // Opens the first song again from its folder: the recording is still at 1.0 s, not at the
    // 0.997 s that a shift of 3 ms would give.
    content.loadSong ({ temp.getChildFile ("Song.quillmere") });
    EXPECT_NEAR (firstRecordingStart(), 1.0, 1e-9);
}
} // namespace qm::test
