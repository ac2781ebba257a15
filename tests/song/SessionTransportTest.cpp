/*
 * Runs a Session against a real engine on a test device to pin down its transport and input rules:
 * naming, loop and punch, click, stopping at the end, arming, direct monitoring and what recording
 * locks. Each fixture test opens its session on the fixture's song folder. Playback moves when
 * blocks are pumped through the device, while the session reacts from a timer that needs the
 * message loop, so the playback test drives both. Monitoring is read back as a bit mask of device
 * channels.
 */
#include "tests/song/SessionTestKit.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/playback/TransportControl.h"
#include "engine/testing/ManualDevicePump.h"

namespace qm::test
{

TEST (InputNames, DisplayNamesFromDeviceNameAndFirstChannel)
{
    struct Case { const char* device; int channel; const char* expected; };
    // The channel counts from zero and gives the number shown, so "INPUT 7" on channel 4 becomes
    // "Input 5", and -3 is treated as 0. The device name is added in brackets unless it is blank,
    // a bare number, or "input" plus a number in any case or spacing; "Input 2b" therefore keeps
    // its own name.
    const Case cases[] = { { "", 0, "Input 1" },           { "3", 2, "Input 3" },
                           { "INPUT 7", 4, "Input 5" },    { " input  12 ", 0, "Input 1" },
                           { "Mic", 0, "Input 1 (Mic)" },  { " Mic ", -3, "Input 1 (Mic)" },
                           { "Input", 1, "Input 2 (Input)" }, { "Input 2b", 1, "Input 2 (Input 2b)" } };

    for (const auto& c : cases)
        EXPECT_EQ (inputDisplayName (c.device, c.channel), c.expected) << c.device << " " << c.channel;
}

class SessionTransportTest : public SessionTest
{
protected:
    juce::AudioDeviceManager& audioDevices()    { return engine->getDeviceManager().deviceManager; }
    eng::ManualAudioIODevice& device()          { return *eng::manualDevice::current (audioDevices()); }
    const juce::Array<eng::WaveInputDevice*>& waveInputs() { return engine->getDeviceManager().getWaveInputDevices(); }

    /** Plays device time and lets the Session's timer run. */
    void run (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            // One block at a time lets the session see positions along the way. Three rounds give
            // the message loop only about 15 ms, less than one 50 ms timer tick, so callers still
            // have to pump it further.
            device().pump (1);
            pumpMessageLoop (5);
        }
    }
};

TEST_F (SessionTransportTest, LoopPunchClickAndCountInSettings)
{
    auto s = open();
    s->setLoopRange ({ 1.0, 3.0 });
    s->setPunchInOut (true);
    // Looping and punching exclude each other: whichever is switched on last wins, and switching
    // it off does not bring the other back.
    s->setLooping (true);
    EXPECT_FALSE (s->isPunchInOut());
    s->setLooping (false);
    EXPECT_FALSE (s->isPunchInOut());
    s->setLooping (true);
    s->setPunchInOut (true);
    EXPECT_FALSE (s->isLooping());
    s->setPunchInOut (false);
    EXPECT_FALSE (s->isLooping());
    // The range outlives all the switching; only the modes change.
    EXPECT_EQ (s->loopRange().getEnd(), 3.0);

    // The volume is held between 0.2 and 1, so 0 gives 0.2 and 5 gives 1.
    s->setClickVolume (0.0f);
    EXPECT_EQ (s->edit->clickTrackGain.get(), 0.2f);
    s->setClickVolume (5.0f);
    EXPECT_EQ (s->clickVolume(), 1.0f);
    s->setMetronome (true);
    EXPECT_TRUE (s->isMetronomeOn());
    EXPECT_TRUE (s->edit->clickTrackEmphasiseBars.get());

    s->setCountIn (2);
    EXPECT_EQ (open()->countIn(), 2);   // engine-wide, not the song's
    // None of these settings may leave an undo step.
    EXPECT_TRUE (undoNames (*s).isEmpty()) << undoNames (*s).joinIntoString ("|");
}

TEST_F (SessionTransportTest, PlaybackStopsAtTheEndOrAtOnceWhenEmptyUnlessTheClickPlays)
{
    auto s = open();
    s->play();
    EXPECT_TRUE (pumpUntil ([&s] { return ! s->isPlaying(); }, 2000));

    // The click alone keeps an empty song running.
    s->setMetronome (true);
    s->play();
    pumpMessageLoop (200);     // several ticks of the 50 ms timer
    EXPECT_TRUE (s->isPlaying());
    s->stop();
    s->setMetronome (false);

    s->addTrack ("Music", false);
    // The clip lasts 0.1 s, which is 4800 frames at 48 kHz, and so sets where playback has to end.
    ASSERT_NE (s->importAudio (0, writeWav (temp.getChildFile ("a.wav"), 0.1), 0.0), nullptr);
    s->setPosition (0.0);
    s->play();
    run (3);
    // Gives the timer ticks while the position is still short of the end, so a stop that comes too
    // early would show.
    pumpMessageLoop (100);
    EXPECT_TRUE (s->isPlaying());
    device().pump (12);     // past 0.1 s
    EXPECT_TRUE (pumpUntil ([&s] { return ! s->isPlaying(); }, 2000));
    EXPECT_GE (s->position(), 0.1);

    // A refused claim on the audio must keep play from starting at all.
    bool claimed = false;
    s->onClaimAudio = [&claimed] { return claimed; };
    s->play();
    EXPECT_FALSE (s->isPlaying());
}

TEST_F (SessionTransportTest, InputsArmingAndDirectMonitoring)
{
    auto s = open();
    ASSERT_EQ (s->inputNames(), juce::StringArray ({ "Input 1", "Input 2" }));
    s->addTrack ("A", true);
    s->addTrack ("B", true);
    s->addTrack ("C", true);
    EXPECT_EQ (s->inputName (0), "Input 1");
    EXPECT_EQ (s->inputName (1), "Input 2");
    EXPECT_EQ (s->inputName (2), "Input 1");     // every input in use: the first
    EXPECT_EQ (s->inputChannel ("Input 2"), 1);
    EXPECT_EQ (s->inputChannel ("Input 9"), -1);

    s->setArmed (0, true);
    s->setArmed (2, true);     // the same input: the first track is disarmed
    EXPECT_FALSE (s->isArmed (0));
    EXPECT_TRUE (s->isArmed (2));
    EXPECT_TRUE (s->directMonitorChannels().isZero());   // hear yourself is off

    s->setHearYourself (true);
    EXPECT_EQ (waveInputs()[0]->getMonitorMode(), eng::InputDevice::MonitorMode::automatic);
    // Bit n stands for device channel n. Input 1 alone gives 1, and arming the track on Input 2
    // adds 2, which makes 3.
    EXPECT_EQ (s->directMonitorChannels().toInteger(), 1);
    s->setArmed (1, true);
    EXPECT_EQ (s->directMonitorChannels().toInteger(), 3);

    // Changing the input disarms the track. Nothing armed is left on Input 1, so its bit goes and
    // only track 1's bit, 2, stays.
    s->setInput (2, "Input 2");
    EXPECT_FALSE (s->isArmed (2));
    EXPECT_EQ (s->directMonitorChannels().toInteger(), 2);
    // An empty name takes the input away, and with it the last monitored channel.
    s->setInput (1, "");
    EXPECT_EQ (s->inputName (1), "");
    EXPECT_TRUE (s->directMonitorChannels().isZero());
    s->setInput (1, "Nowhere");
    EXPECT_EQ (s->inputName (1), "");
    EXPECT_EQ (s->inputLevel (1), 0.0f);

    // Channel 1 is Input 2, the input track 2 now uses.
    device().setInputSignal (1, [] (juce::int64) { return 0.25f; });
    device().pump (2);
    EXPECT_FLOAT_EQ (s->inputLevel (2), 0.25f);
    EXPECT_EQ (s->inputLevel (2), 0.0f);     // taken

    // Deleting the armed track leaves nothing monitored; undo brings it back.
    s->setArmed (2, true);
    EXPECT_EQ (s->directMonitorChannels().toInteger(), 2);
    s->deleteTrack (2);
    EXPECT_TRUE (s->directMonitorChannels().isZero());
    s->undo();
    EXPECT_EQ (s->directMonitorChannels().toInteger(), 2);
    EXPECT_FALSE (undoNames (*s).contains ("Input"));
}

TEST_F (SessionTransportTest, OnlyTheSongThatOwnsTheDeviceWritesMonitorModesOrPlays)
{
    auto active = open();
    active->setHearYourself (true);

    // Replacing the fixture's song makes the next open() give a second session on the same engine,
    // while the first stays open.
    song = makeSongFolder ("Background");
    auto background = open();
    background->setAudioActive (false);
    EXPECT_FALSE (background->edit->getTransport().isPlayContextActive());

    background->setHearYourself (false);
    background->addTrack ("B", false);
    // The choice of input is kept although this session has no audio, and making it must not start
    // a play context.
    background->setInput (0, "Input 1");
    EXPECT_FALSE (background->edit->getTransport().isPlayContextActive());
    EXPECT_EQ (background->inputName (0), "Input 1");

    // Delivers the device change at once, so a background session that answered it by writing its
    // own mode would be caught below.
    engine->getDeviceManager().sendSynchronousChangeMessage();
    for (auto* input : waveInputs())
        EXPECT_EQ (input->getMonitorMode(), eng::InputDevice::MonitorMode::automatic);

    // Taking the audio over writes this session's own setting, off, to the inputs both songs
    // share.
    background->setAudioActive (true);
    for (auto* input : waveInputs())
        EXPECT_EQ (input->getMonitorMode(), eng::InputDevice::MonitorMode::off);
    EXPECT_TRUE (background->edit->getTransport().isPlayContextActive());
}

TEST_F (SessionTransportTest, ABuiltInSpeakerOutputIsNeverMonitoredDirectly)
{
    eng::ManualDeviceLayout speaker;
    speaker.name = "MacBook Pro Speakers";
    ASSERT_EQ (eng::manualDevice::open (audioDevices(), speaker), "");
    pumpMessageLoop (20);

    auto s = open();
    s->addTrack ("A", true);
    s->setArmed (0, true);
    s->setHearYourself (true);
    // Makes sure the name counts as a built-in speaker. The same arming on another output would
    // give a mask of 1, so the zero below comes from the speaker rule.
    ASSERT_TRUE (isBuiltInSpeakerName (audioDevices().getAudioDeviceSetup().outputDeviceName));
    EXPECT_TRUE (s->directMonitorChannels().isZero());
}

TEST_F (SessionTransportTest, TransportAndInputChangesAreIgnoredWhileRecording)
{
    auto s = open();
    s->addTrack ("A", true);
    s->setArmed (0, true);
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());

    // No block is pumped before the position is read again, so the two can be compared exactly.
    const auto position = s->position();
    s->setPosition (position + 5.0);
    s->setLoopRange ({ 4.0, 8.0 });
    s->setLooping (true);
    s->setPunchInOut (true);
    s->setInput (0, "Input 2");
    s->setArmed (0, false);
    s->setHearYourself (true);
    s->setAudioActive (false);
    s->setClickVolume (0.5f);

    EXPECT_EQ (s->position(), position);
    EXPECT_NE (s->loopRange().getStart(), 4.0);
    EXPECT_FALSE (s->isLooping() || s->isPunchInOut() || s->hearYourself);
    EXPECT_EQ (s->inputName (0), "Input 1");
    EXPECT_TRUE (s->isArmed (0));
    EXPECT_TRUE (s->isRecording());
    EXPECT_EQ (s->clickVolume(), 0.5f);     // the click is not refused
    s->toggleRecord();
    EXPECT_FALSE (s->isRecording());
}

} // namespace qm::test
