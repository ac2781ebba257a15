#include "tests/karaoke/KaraokeTestKit.h"

#include "engine/model/WaveAudioClip.h"
#include "engine/playback/RecorderThread.h"
#include "tests/support/ReadOnlyFolder.h"

namespace qm::test
{
namespace
{
class KaraokeSingingTest : public KaraokeViewTest
{
protected:
    juce::File song;

    void SetUp() override
    {
        KaraokeViewTest::SetUp();
        song = makeSong ("Singing", 6.0);
        view->openSong (song);
        ASSERT_NE (inside().session(), nullptr);
        inside().stopTimer();
    }

    Session& session()      { return *inside().session(); }

    /** Device time in pieces the take writer keeps up with, with the message loop running. */
    void sing (int samples)
    {
        for (int done = 0; done < samples; done += 12000)
        {
            device().pumpSamples (juce::jmin (12000, samples - done));
            pumpMessageLoop (30);
        }
    }

    juce::Array<eng::WaveAudioClip*> clipsOf (int track)
    {
        juce::Array<eng::WaveAudioClip*> clips;

        if (auto* t = session().track (track))
            for (auto* c : t->getClips())
                if (auto* w = dynamic_cast<eng::WaveAudioClip*> (c))
                    clips.add (w);

        return clips;
    }

    /** Records a take of the given length with R, then waits for its report. */
    void recordTake (int samples)
    {
        EXPECT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (session().isRecording());
        sing (samples);
        EXPECT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (pumpUntil ([this] { return inside().notice().contains ("kept."); }, 20000));
    }
};
} // namespace

// A take end to end: 3 s of input land as a WAV on "Your vocal"; the next take track follows on the
// same input, armed, and the song is saved with both.
TEST_F (KaraokeSingingTest, ATakeIsKeptAndTheNextTakeTrackFollows)
{
    device().setInputSignal (0, [] (juce::int64 i) { return 0.5f * (float) std::sin (i * 0.05); });
    const auto input = session().inputName (2);
    ASSERT_TRUE (input.isNotEmpty());

    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    EXPECT_EQ (inside().notice(), "Recording Take 1. Press Record (or R) again to stop.");
    EXPECT_DOUBLE_EQ (inside().takeStart(), 0.0);
    sing (3 * 48000);
    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    ASSERT_TRUE (pumpUntil ([this] { return inside().notice().contains ("kept."); }, 20000));

    EXPECT_EQ (inside().notice(), "Take 1 kept. Sing again for another take; Sound like the record is in its menu.");
    const auto clips = clipsOf (2);
    ASSERT_EQ (clips.size(), 1);
    const auto file = clips[0]->getCurrentSourceFile();
    EXPECT_TRUE (file.isAChildOf (song.getChildFile ("Audio")));
    const auto recorded = readAudio (file);
    EXPECT_NEAR (recorded.getNumSamples(), 3 * 48000, 4800);
    EXPECT_GT (recorded.getMagnitude (0, 0, recorded.getNumSamples()), 0.4f);

    EXPECT_EQ (trackNames(), juce::StringArray ({ "Backing - Singing", "Original vocal - Singing", "Your vocal", "Your vocal - Take 2" }));
    EXPECT_EQ (inside().voiceTrack(), 3);
    EXPECT_EQ (session().inputName (3), input);
    EXPECT_TRUE (session().isArmed (3));
    EXPECT_FALSE (session().hasUnsavedChanges());
    EXPECT_TRUE (editOf (song).loadFileAsString().contains ("Your vocal - Take 2"));
}

// R on a song whose Audio folder can't be written says why in the notice, records nothing and
// leaves the takes as they were.
TEST_F (KaraokeSingingTest, RIntoAFolderThatCantBeWrittenSaysWhyAndLeavesTheTakes)
{
    recordTake (48000);
    ASSERT_FALSE (HasFatalFailure());
    const auto audio = song.getChildFile ("Audio");
    const auto filesBefore = audio.findChildFiles (juce::File::findFiles, true);
    const auto tracksBefore = trackNames();
    const ReadOnlyFolder locked (audio);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";

    EXPECT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
    EXPECT_EQ (inside().notice(), "Couldn't start recording \"Your vocal - Take 2\". " + locked.expectedError().describe());
    EXPECT_FALSE (session().isRecording());
    sing (4800);
    EXPECT_EQ (audio.findChildFiles (juce::File::findFiles, true), filesBefore);
    EXPECT_EQ (trackNames(), tracksBefore);
}

// A held key repeats: R held starts one take and held again ends it, Space held ends a take once,
// and each press acts on the song as it is, so a tap after a hold acts again.
TEST_F (KaraokeSingingTest, AHeldKeyActsOnce)
{
    const juce::KeyPress r ('r', {}, 'r'), space (juce::KeyPress::spaceKey);
    const auto takeFiles = [this] { return song.getChildFile ("Audio").findChildFiles (juce::File::findFiles, false, "*_Take_*.wav").size(); };

    EXPECT_TRUE (mouse.holdKey (*view, r, 8));
    EXPECT_TRUE (session().isRecording()) << "one press started it; the repeats did nothing";
    EXPECT_TRUE (inside().recordButton().isActive()) << "the button shows it at once";
    sing (24000);
    EXPECT_TRUE (mouse.holdKey (*view, r, 8));
    EXPECT_FALSE (session().isRecording());
    EXPECT_FALSE (inside().recordButton().isActive());
    ASSERT_TRUE (pumpUntil ([this] { return inside().notice().startsWith ("Take 1 kept."); }, 20000));
    EXPECT_EQ (takeFiles(), 1);

    EXPECT_TRUE (mouse.key (*view, r));
    ASSERT_TRUE (session().isRecording());
    sing (24000);
    EXPECT_TRUE (mouse.holdKey (*view, space, 8));
    EXPECT_FALSE (session().isRecording()) << "Space ends the take, and its repeats start nothing";
    EXPECT_FALSE (session().isPlaying());
    ASSERT_TRUE (pumpUntil ([this] { return inside().notice().startsWith ("Take 2 kept."); }, 20000));
    EXPECT_EQ (takeFiles(), 2);
}

// Playing and recording on the song page.
TEST_F (KaraokeSingingTest, PlayAndRecordOnTheSongPage)
{
    auto in = inside();

    // Play within half a second of the end starts again; further back it resumes.
    for (const double at : { 5.7, 2.0 })
    {
        session().setPosition (at);
        mouse.click (in.playButton());
        EXPECT_TRUE (session().isPlaying());
        EXPECT_NEAR (session().position(), at > 5.5 ? 0.0 : at, 0.05) << at;
        mouse.click (in.playButton());
        EXPECT_FALSE (session().isPlaying());
    }

    // No input on the voice track: nothing records.
    const auto input = session().inputName (2);
    session().setInput (2, {});
    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    EXPECT_EQ (in.notice(), "Choose your microphone first (bottom left).");
    EXPECT_FALSE (session().isRecording());
    session().setInput (2, input);

    // A full last take gets a track of its own before R records.
    ASSERT_NE (session().importAudio (2, temp.getChildFile ("stems/Singing (vocals).wav"), 0.0), nullptr);
    session().setPosition (1.0);
    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    EXPECT_TRUE (session().isRecording());
    EXPECT_EQ (in.voiceTrack(), 3);
    EXPECT_EQ (in.notice(), "Recording Take 2. Press Record (or R) again to stop.");
    EXPECT_DOUBLE_EQ (in.takeStart(), 1.0);

    // While recording, Play and the device choosers do nothing.
    mouse.click (in.playButton());
    EXPECT_TRUE (session().isRecording());
    in.tick();
    EXPECT_FALSE (in.inputBox().isEnabled());
    EXPECT_TRUE (in.recordButton().isActive());
    // The take being recorded grows its bar, second under the full first take's, from where it started.
    const auto slider = in.positionSlider().getBounds();
    const auto barX = [&] (double seconds) { return juce::roundToInt ((float) slider.getX() + 10.0f + ((float) slider.getWidth() - 20.0f) * (float) (seconds / 6.0)); };
    const auto live = [&] (double from, double to)
    {
        return countPixels (snapshot (*view), { barX (from) + 2, slider.getCentreY() + 17, barX (to) - barX (from) - 4, 3 }, takeColour (2), 40);
    };

    sing (24000);
    EXPECT_GT (live (1.0, 1.5), 10);
    EXPECT_EQ (live (1.55, 2.0), 0);
    sing (24000);
    EXPECT_GT (live (1.55, 2.0), 10);

    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    ASSERT_TRUE (pumpUntil ([&] { return in.notice().contains ("kept."); }, 20000));
    EXPECT_EQ (clipsOf (3).size(), 1);
    EXPECT_EQ (in.voiceTrack(), 4);
    in.tick();
    EXPECT_TRUE (in.inputBox().isEnabled());
}

// The level sliders: the original voice is muted at 0 and runs from -30 dB at 1 to 0 dB at 100; the
// music slider sets the backing in dB, returns to 0 dB on a double-click and saves when let go.
TEST_F (KaraokeSingingTest, TheLevelSlidersSetTheOriginalVoiceAndTheMusic)
{
    auto in = inside();
    auto* original = session().track (1);
    auto* backing = session().track (0);

    struct Case { double value; bool muted; float db; };

    for (const auto c : { Case { 1.0, false, -30.0f }, Case { 100.0, false, 0.0f }, Case { 50.0, false, 49.0f * 30.0f / 99.0f - 30.0f }, Case { 0.0, true, 0.0f } })
    {
        in.originalSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (original->isMuted(), c.muted) << c.value;

        if (! c.muted)
            EXPECT_NEAR (original->getVolumePlugin()->getVolumeDb(), c.db, 0.01f) << c.value;
    }

    auto& music = in.musicSlider();
    const auto y = music.getHeight() / 2;
    const auto xFor = [&] (double db) { return juce::roundToInt (music.getPositionOfValue (db)); };
    mouse.down (music, { xFor (-12.0), y });
    mouse.drag (music, { xFor (-20.0), y });
    EXPECT_TRUE (session().hasUnsavedChanges());
    mouse.up (music, { xFor (-20.0), y });
    EXPECT_NEAR (backing->getVolumePlugin()->getVolumeDb(), -20.0f, 1.0f);
    EXPECT_FALSE (session().hasUnsavedChanges()) << "saved when let go";

    session().undo();
    EXPECT_NEAR (backing->getVolumePlugin()->getVolumeDb(), 0.0f, 0.01f) << "one press, one undo step";
    session().redo();

    mouse.doubleClick (music, { xFor (-20.0), y });
    EXPECT_DOUBLE_EQ (music.getValue(), 0.0);
    EXPECT_NEAR (backing->getVolumePlugin()->getVolumeDb(), 0.0f, 0.01f);

    // A song closed while its slider is held leaves no step open on it.
    mouse.down (music, { xFor (0.0), y });
    mouse.drag (music, { xFor (-6.0), y });
    ASSERT_TRUE (in.goHome());
    mouse.up (music, { xFor (-6.0), y });
    view->openSong (song);
    ASSERT_NE (in.session(), nullptr);
    EXPECT_NEAR (in.session()->track (0)->getVolumePlugin()->getVolumeDb(), -6.0f, 1.0f);
}

// Choosing devices: the one in use changes nothing; one that fails says so and the choosers show
// what is in use again; a device with one input hides the input chooser and the take uses it.
TEST_F (KaraokeSingingTest, ChoosingDevices)
{
    auto in = inside();
    auto* type = eng::manualDevice::typeOf (audioDevices());
    ASSERT_NE (type, nullptr);
    const auto current = audioDevices().getAudioDeviceSetup().inputDeviceName;

    view->showNotice ({});
    in.useDevice (true, current);
    EXPECT_EQ (in.notice(), "");

    eng::ManualDeviceLayout broken;
    broken.name = "Broken Mic";
    broken.outputNames = {};
    broken.openError = "The device is busy.";
    type->addDevice (broken);
    in.useDevice (true, "Broken Mic");
    EXPECT_EQ (in.notice(), "Couldn't use Broken Mic: The device is busy.");
    in.inputBox().setText ("stale", juce::dontSendNotification);
    EXPECT_TRUE (pumpUntil ([&] { return in.inputBox().getText() != "stale"; }));
    EXPECT_TRUE (in.inputBox().getNumItems() >= 2);

    eng::ManualDeviceLayout solo;
    solo.name = "Solo Mic";
    solo.inputNames = { "Mic" };
    solo.outputNames = {};
    type->addDevice (solo);
    in.useDevice (true, "Solo Mic");
    EXPECT_EQ (in.notice(), "Listening to Solo Mic.");
    ASSERT_TRUE (pumpUntil ([&] { return in.inputBox().getText() == "Solo Mic"; }));
    EXPECT_EQ (in.channelBox().getNumItems(), 1);
    EXPECT_FALSE (in.channelBox().isVisible());
    EXPECT_EQ (session().inputName (in.voiceTrack()), session().inputNames()[0]);
    EXPECT_TRUE (session().isArmed (in.voiceTrack()));
}

// Hearing yourself on a built-in speaker warns, and is still turned on.
TEST_F (KaraokeSingingTest, HearingYourselfOnABuiltInSpeakerWarns)
{
    view.reset();
    eng::ManualDeviceLayout speaker;
    speaker.name = "Built-in Speakers";
    ASSERT_EQ (eng::manualDevice::open (audioDevices(), speaker), "");
    pumpMessageLoop (20);
    makeView();
    view->openSong (song);
    ASSERT_NE (inside().session(), nullptr);
    ASSERT_TRUE (inside().session()->outputIsBuiltInSpeaker());

    inside().setHearYourself (true);
    EXPECT_EQ (inside().notice(), "You're on this computer's speakers: plug in headphones first, or your voice will feed back.");
    EXPECT_TRUE (inside().session()->hearYourself);
    EXPECT_TRUE (settings->getBoolValue ("hearYourself", false));
}

// Closing the view: its jobs are cancelled and never completed, device notices go back to the studio,
// and a song that was recording is stopped and saved with its take.
TEST_F (KaraokeSingingTest, ClosingCancelsJobsHandsNoticesBackAndKeepsTheTake)
{
    juce::StringArray studioNotices;
    auto studio = app->installNoticeReceiver ([&] (const juce::String& t) { studioNotices.add (t); });
    view.reset();
    makeView();
    view->openSong (song);
    ASSERT_NE (inside().session(), nullptr);

    app->notifyAll ("Device gone.");
    EXPECT_EQ (inside().notice(), "Device gone.");
    EXPECT_TRUE (studioNotices.isEmpty());

    auto job = std::make_shared<KaraokeJob>();
    std::weak_ptr<KaraokeJob> watched = job;
    bool completed = false;
    inside().runJob (std::move (job), [] (KaraokeJob& j) { while (! j.cancel.load()) juce::Thread::sleep (1); },
                     [&completed] (KaraokeJob&) { completed = true; });

    device().setInputSignal (0, [] (juce::int64 i) { return 0.5f * (float) std::sin (i * 0.05); });
    mouse.key (*view, juce::KeyPress ('r', {}, 'r'));
    ASSERT_TRUE (inside().session()->isRecording());
    sing (48000);

    view.reset();
    EXPECT_TRUE (pumpUntil ([&] { return watched.expired(); }, 20000));
    pumpMessageLoop (50);
    EXPECT_FALSE (completed);

    app->notifyAll ("Device back.");
    EXPECT_EQ (studioNotices, juce::StringArray ("Device back."));

    ProjectFolder pf { song };
    auto reopened = openSession (*engine, pf);
    ASSERT_NE (reopened, nullptr);
    const auto* take = reopened->track (2);
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->getName(), "Your vocal");
    EXPECT_EQ (take->getClips().size(), 1) << "the take recording at the close is in the saved song";
}
} // namespace qm::test
