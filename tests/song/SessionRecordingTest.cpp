/*
 * Records takes through a hand-driven audio device and checks what ends up on disk, on the track,
 * in the undo list and in the messages the song sends. The fixture opens a song, feeds its first
 * input a known signal and gathers the callbacks as strings in one list. Device time moves as a
 * test pumps samples, the watchdog's time as it adds to a shared clock value. A typical run starts
 * recording, pumps, lets the watchdog look or stops by hand, waits for the report, then inspects
 * clips and files. Trouble is staged by holding the writer, limiting file sizes, moving folders or
 * stopping the device.
 */
#include "tests/song/SessionTestKit.h"

#include "audio/ClipCheck.h"
#include "effects/Effect.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "engine/playback/TransportControl.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReadOnlyFolder.h"

#include <thread>

namespace qm::test
{

/** A song with an armed track "Vocal" on the first input, which carries the ramp. */
class SessionRecordingTest : public SessionTest
{
protected:
    // Held by pointer so that a test can destroy the session early while the fixture and its event
    // list live on.
    std::unique_ptr<Session> s;
    // Callback messages in order of arrival. waitForReport looks for "finished" in here, so a test
    // that records twice has to clear the list in between, or the second wait would end at once.
    juce::StringArray events;
    // Seconds, as the watchdog sees them. The tests work with differences, so 100.0 is an
    // arbitrary start.
    double now = 100.0;

    void SetUp() override
    {
        device().setInputSignal (0, eng::testSignals::ramp());
        s = open();
        s->addTrack ("Vocal", true);
        s->setArmed (0, true);
        // The session asks this hook for the time, so adding 3.0 to the value lets three seconds
        // pass for the watchdog with no waiting and no device time.
        s->watchdogClock = [this] { return now; };
        s->onRecordingFinished = [this] { events.add ("finished"); };
        s->onRecordingStopped = [this] (const juce::String& why) { events.add ("stopped: " + why); };
        s->onWarning = [this] (const juce::String& text) { events.add ("warning: " + text); };
    }

    juce::AudioDeviceManager& audioDevices()    { return engine->getDeviceManager().deviceManager; }
    // Looked up afresh on each call, because a test may open the device again, after which a kept
    // reference could point at the old one.
    eng::ManualAudioIODevice& device()          { return *eng::manualDevice::current (audioDevices()); }
    eng::RecorderThread& writer()               { return engine->getDeviceManager().getRecorderThread(); }
    eng::InputDeviceInstance& input()           { return *s->inputInstance (0); }

    /** Device time in pieces the writer keeps up with (unless it is held). */
    void pumpSamples (int samples)
    {
        // 30000 samples go in as 12000, 12000 and 6000; at 48 kHz a full piece is a quarter of a
        // second.
        for (int done = 0; done < samples; done += 12000)
        {
            device().pumpSamples (juce::jmin (12000, samples - done));

            // The pause gives the writer thread time to empty its queue and lets posted messages
            // run. While writing is held no pause could empty it, so the pieces go in back to
            // back.
            if (! writer().isWritingHeldForTesting())
                pumpMessageLoop (30);
        }
    }

    /** What the recorder writes before any sample: the header of a 24-bit mono file of no frames. */
    juce::int64 takeHeaderSize() const
    {
        // Measured rather than assumed, because the file size limits below are set a few bytes
        // past it.
        auto stream = std::make_unique<juce::MemoryOutputStream>();
        const auto& header = *stream;
        // createWriterFor takes the stream over only on success. On a null result the unique_ptr
        // still owns and frees it.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));

        if (writer == nullptr)
            return 0;

        stream.release();   // the writer's now
        // The reference is still valid: the writer owns the stream now and is destroyed after the
        // return value has been computed.
        return (juce::int64) header.getDataSize();
    }

    /** Waits for the report after a recording. */
    void waitForReport()
    {
        // "finished" arrives first and the reason for a stop behind it, so the short extra pump
        // lets that second message in before the caller compares the list.
        EXPECT_TRUE (pumpUntil ([this] { return events.contains ("finished"); }));
        pumpMessageLoop (10);
    }

    // Clips come in the track's own order, and other kinds are skipped. The pointers belong to the
    // track, so fetch them again after an undo or a removal.
    juce::Array<eng::WaveAudioClip*> clipsOf (int trackIndex)
    {
        juce::Array<eng::WaveAudioClip*> clips;

        for (auto* c : s->track (trackIndex)->getClips())
            if (auto* w = dynamic_cast<eng::WaveAudioClip*> (c))
                clips.add (w);

        return clips;
    }

    // Starts with a space because it is appended straight to the sentence that gives the reason.
    static constexpr const char* closing = " Recording stopped, and everything recorded up to that moment was saved.";
};

// The ramp's value follows from the device position, so a lost, doubled or shifted sample in the
// file shows up as a wrong value.
TEST_F (SessionRecordingTest, ATakeEndToEndWithItsUndoStep)
{
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());
    // Read after the start and before any pumping: this device sample must become sample 0 of the
    // take.
    const auto first = device().getSamplePosition();
    pumpSamples (2 * 48000);
    // Fetched while the take runs; the clip must start exactly here once recording has stopped.
    const auto punchIn = input().getPunchInTime (s->track (0)->itemID);
    s->toggleRecord();
    waitForReport();

    EXPECT_EQ (events, juce::StringArray ("finished"));   // the user's own stop has no reason
    const auto file = audioFolder().getChildFile ("Vocal_Take_1.wav");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (clipsOf (0).size(), 1);
    auto* clip = clipsOf (0)[0];
    EXPECT_EQ (clip->getCurrentSourceFile(), file);
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), punchIn);

    const auto take = readAudio (file);
    ASSERT_GT (take.getNumSamples(), 48000);
    // 997 is prime and so keeps out of step with block sizes such as 512. At least 49 samples are
    // compared, since the take is longer than 48000.
    for (int j = 0; j < take.getNumSamples(); j += 997)
        ASSERT_EQ (take.getSample (0, j), eng::testSignals::rampValue (first + j)) << j;

    EXPECT_EQ (undoNames (*s)[0], "Record");
    EXPECT_EQ (s->recordingCount(), 1);
    // Undo takes the clip off the track but leaves the file on disk, so the audio itself survives.
    s->undo();
    EXPECT_TRUE (clipsOf (0).isEmpty());
    EXPECT_TRUE (file.existsAsFile());
}

// A silent input gives takes of one length at one place the same bytes: each is a take of its own
// all the same, not a copy of the one before to be cleaned away with its file, then or after the next.
TEST_F (SessionRecordingTest, SilentTakesOfTheSameLengthAreAllKept)
{
    device().setInputSignal (0, [] (juce::int64) { return 0.0f; });

    // Each pass starts at 0.0 and pumps 48000 silent samples, so the takes agree in place, length
    // and bytes and differ in their file names.
    for (int take = 1; take <= 3; ++take)
    {
        events.clear();
        s->setPosition (0.0);
        s->toggleRecord();
        ASSERT_TRUE (s->isRecording());
        pumpSamples (48000);
        s->toggleRecord();
        waitForReport();
    }

    const auto first = audioFolder().getChildFile ("Vocal_Take_1.wav");
    ASSERT_TRUE (first.existsAsFile());

    for (const auto* name : { "Vocal_Take_2.wav", "Vocal_Take_3.wav" })
    {
        const auto take = audioFolder().getChildFile (name);
        ASSERT_TRUE (take.existsAsFile()) << name;
        // Guards the premise: with unequal files the clip count below would prove nothing about
        // duplicates.
        ASSERT_TRUE (first.hasIdenticalContentTo (take)) << "the fixture must make equal takes";
    }

    ASSERT_EQ (clipsOf (0).size(), 3);
    for (auto* clip : clipsOf (0))
    {
        EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), clipsOf (0)[0]->getPosition().getStart());
        EXPECT_DOUBLE_EQ (clip->getPosition().getLength(), clipsOf (0)[0]->getPosition().getLength());
    }
    EXPECT_EQ (s->recordingCount(), 3);
}

TEST_F (SessionRecordingTest, AClippingInputAndASlowDiskAreReportedAfterTheTake)
{
    // Two full-scale passages a second apart.
    device().setInputSignal (0, [] (juce::int64 i) { return i % 48000 < 4 ? 1.0f : 0.1f; });
    s->toggleRecord();
    // With the writer held, three seconds arrive as twelve pieces and overflow the buffer. Writing
    // resumes before the last 24000 samples, so the loss lies inside the take and not at its end.
    writer().holdWritingForTesting (true);
    pumpSamples (3 * 48000);      // more than the take's buffer holds
    writer().holdWritingForTesting (false);
    pumpSamples (24000);
    // Read before the stop, while the take is still running. Samples over 48000 give the seconds
    // that the warning shows to one decimal.
    const auto dropped = (double) input().getDroppedSamples (s->track (0)->itemID) / 48000.0;
    ASSERT_GT (dropped, 0.0);
    s->toggleRecord();
    waitForReport();

    // The take is read back for clipping on a thread of its own: the warning follows the report.
    ASSERT_TRUE (pumpUntil ([this] { return events.size() == 2; }));
    // Counted from the finished file, because how many of the four-sample passages survive depends
    // on how much was dropped.
    const auto clips = countClippedRuns (audioFolder().getChildFile ("Vocal_Take_1.wav"));
    ASSERT_GT (clips, 0);
    // Both troubles share one warning, the clipping text first and the disk text after it.
    EXPECT_EQ (events.joinIntoString ("|"), "finished|warning: " + clipWarningText (clips) + " The disk couldn't keep up while recording \"Vocal\", so "
                                                + juce::String (dropped, 1) + " s of that take is silent.");
}

TEST_F (SessionRecordingTest, WhyRecordingCannotStart)
{
    struct Case { bool armed; double loopLength; juce::int64 freeBytes; juce::String expected; };
    const juce::String arm ("Arm a track first: pick its input, then press its red R button.");
    const juce::String loop ("To record in a loop, make the loop at least 2 seconds long.");
    // The rows also fix the order of the checks: the first breaks all three rules and hears about
    // arming, the second breaks two and hears about the loop. 524288000 bytes is 500 × 1048576;
    // one byte less is refused and shown rounded down as 499 MB.
    const Case cases[] = {
        { false, 1.0, 0, arm },
        { true, 1.999, 0, loop },
        { true, 2.0, 524287999, "Your disk is almost full (499 MB left). Free some space before recording." },
        { true, 2.0, 524288000, "" },
        { true, 0.0, 524288000, "" },     // looping off: the length does not matter
    };

    for (const auto& c : cases)
    {
        s->setArmed (0, c.armed);
        // The range starts at 1.0, so a length of 1.999 ends at 2.999. A length of 0.0 also
        // switches looping off below.
        s->setLoopRange ({ 1.0, 1.0 + c.loopLength });
        s->setLooping (c.loopLength > 0.0);
        s->freeDiskBytes = [&c] (const juce::File&) { return c.freeBytes; };
        EXPECT_EQ (s->whyCannotRecord(), c.expected) << c.loopLength << " " << c.freeBytes;
    }

    // The last row left the track armed and looping off, so the disk is the one obstacle here.
    // toggleRecord has to make the check itself, without the caller asking whyCannotRecord first.
    s->freeDiskBytes = [] (const juce::File&) { return (juce::int64) 0; };
    s->toggleRecord();
    EXPECT_FALSE (s->isRecording());
}

TEST_F (SessionRecordingTest, TheWatchdogStopsATakeThatStopsGrowingOnlyAfterThreeSeconds)
{
    s->toggleRecord();
    pumpSamples (12000);
    // This look at 100.0 sees a file that has grown, and the writer is held from then on. At 103.0
    // exactly three seconds have passed, which is still allowed; at 103.01 the take is stopped.
    s->checkRecording();
    writer().holdWritingForTesting (true);
    // Samples keep arriving, so it is the file that stands still and not the device.
    pumpSamples (12000);
    now += 3.0;
    s->checkRecording();
    EXPECT_TRUE (s->isRecording());
    now += 0.01;
    s->checkRecording();
    // Released before the wait for the report, so that the samples queued during the hold can be
    // written; the message claims that everything was saved.
    writer().holdWritingForTesting (false);
    EXPECT_FALSE (s->isRecording());
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"), juce::String ("finished|stopped: Quillmere couldn't write the recording for \"Vocal\" to disk.") + closing);
    EXPECT_EQ (clipsOf (0).size(), 1);
}

TEST_F (SessionRecordingTest, TheWatchdogIgnoresStalledFilesDuringCountInAndWithPunch)
{
    for (bool punch : { false, true })
    {
        // Each pass leaves one excuse for a file that doesn't grow: first a count-in with punch
        // off, then punch with no count-in.
        s->setCountIn (punch ? 0 : 1);
        s->setPunchInOut (punch);
        s->setLoopRange ({ 0.0, 1.0 });
        // Starting at 2.0 puts the playhead past the range of 0.0 to 1.0, so with punch on nothing
        // is due to be recorded.
        s->setPosition (2.0);
        s->toggleRecord();
        writer().holdWritingForTesting (true);

        for (int step = 0; step < 4; ++step)
        {
            // Four steps of 480 samples are 40 ms, short enough to stay within the count-in. The
            // looks come 0, 2, 4 and 6 s into the pass, well beyond the three seconds that stop an
            // ordinary take.
            pumpSamples (punch ? 12000 : 480);
            s->checkRecording();
            now += 2.0;
        }

        writer().holdWritingForTesting (false);
        EXPECT_TRUE (s->isRecording()) << punch;
        s->toggleRecord();
        waitForReport();
        EXPECT_EQ (events, juce::StringArray ("finished"));
        events.clear();
    }
}

TEST_F (SessionRecordingTest, TheWatchdogStopsForALostInputOrAFullDisk)
{
    s->toggleRecord();
    pumpSamples (4800);
    // One look is enough here: low disk space stops the take although the clock has not moved.
    s->freeDiskBytes = [] (const juce::File&) { return (juce::int64) 100 * 1048576; };
    s->checkRecording();
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"),
               juce::String ("finished|stopped: Your disk is almost full (100 MB left). Free some space to keep recording.") + closing);

    // A second armed track whose input was turned off in the device setup.
    events.clear();
    // 2 to the power of 40 bytes, so the disk can't be what stops the second take. The cast binds
    // before the shift, which keeps the shift in 64 bits.
    s->freeDiskBytes = [] (const juce::File&) { return (juce::int64) 1 << 40; };
    s->addTrack ("Backing", false);
    s->setInput (1, "Input 2");
    s->setArmed (1, true);
    auto setup = audioDevices().getAudioDeviceSetup();
    // The channel bits count only once the default channels are switched off. Bit 1 is the second
    // input.
    setup.useDefaultInputChannels = false;
    setup.inputChannels.setBit (1, false);
    ASSERT_EQ (audioDevices().setAudioDeviceSetup (setup, true), "");
    pumpMessageLoop (50);
    ASSERT_EQ (s->inputNames(), juce::StringArray ({ "Input 1" }));

    s->toggleRecord();
    // The take starts although one of the two armed tracks has lost its input; the next
    // checkRecording is what notices.
    ASSERT_TRUE (s->isRecording());
    pumpSamples (4800);
    s->checkRecording();
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"),
               juce::String ("finished|stopped: The input \"Input 2\" for track \"Backing\" is no longer available.") + closing);
}

// A disk that is full before the first sample of a take lands: no take is kept, and the alert says
// nothing could be recorded rather than that everything was saved.
TEST_F (SessionRecordingTest, ATakeThatNoSampleReachedSaysNothingCouldBeRecorded)
{
    {
        // Two bytes past the header is less than one 24-bit mono sample, which takes three. The
        // block keeps the limit in force until the report has run.
        FileSizeLimit disk ((rlim_t) takeHeaderSize() + 2);
        s->toggleRecord();
        ASSERT_TRUE (s->isRecording());
        pumpSamples (12000);
        s->checkRecording();
        pumpSamples (12000);
        // Puts 3.5 s between the two looks, more than the three seconds a file may stand still.
        now += 3.5;
        s->checkRecording();
        waitForReport();
    }

    EXPECT_EQ (events.joinIntoString ("|"), "finished|stopped: Quillmere couldn't write the recording for \"Vocal\" to disk."
                                            " The disk is full. Free some disk space, then try again."
                                            " Recording stopped, and nothing could be recorded.");
    EXPECT_TRUE (clipsOf (0).isEmpty());
    EXPECT_TRUE (audioFolder().findChildFiles (juce::File::findFiles, true).isEmpty()) << "the empty take is gone";
}

// A disk that fills part-way through a take, in the middle of a sample: the alert names the cause the
// system gave, and the take holds whole samples only, as many as its header counts.
TEST_F (SessionRecordingTest, ATakeTheDiskRefusesPartWayNamesTheCauseAndKeepsWholeSamples)
{
    const auto header = takeHeaderSize();
    const auto id = s->track (0)->itemID;

    {
        // Room for 20000 samples of three bytes and one stray byte, so the write breaks off inside
        // the next sample. The 24000 samples pumped below go past that limit.
        FileSizeLimit disk ((rlim_t) header + 3 * 20000 + 1);
        s->toggleRecord();
        ASSERT_TRUE (s->isRecording());
        pumpSamples (24000);
        // Writing happens on another thread, so its failure is awaited before the watchdog looks.
        ASSERT_TRUE (pumpUntil ([&] { return input().getWriteError (id).failed(); }));
        s->checkRecording();
        now += 3.5;
        s->checkRecording();
        waitForReport();
    }

    EXPECT_EQ (events.joinIntoString ("|"), juce::String ("finished|stopped: Quillmere couldn't write the recording for \"Vocal\" to disk."
                                                          " The disk is full. Free some disk space, then try again.") + closing);
    ASSERT_EQ (clipsOf (0).size(), 1);

    const auto take = audioFolder().getChildFile ("Vocal_Take_1.wav");
    // createReaderFor takes the stream over, and its second argument has it deleted if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (take.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    const auto samples = reader->lengthInSamples;
    EXPECT_GT (samples, 0);
    EXPECT_LE (samples, 20000);
    // A RIFF chunk of odd length is followed by one pad byte. At three bytes a sample the data is
    // odd when the count is: 19999 samples make 59997 bytes plus 1, and 20000 make 60000 plus
    // none.
    EXPECT_EQ (take.getSize(), header + samples * 3 + (samples & 1));
}

// A take whose file can't be made starts nothing and says why, whatever kind of take it is: the
// transport stays where it was, no file is left and the song is as it was.
TEST_F (SessionRecordingTest, ATakeWhoseFileCantBeMadeStartsNothingAndNamesTheCause)
{
    // Nothing has been recorded yet, so the folder is made here; it has to exist before it can be
    // locked.
    ASSERT_TRUE (audioFolder().createDirectory());
    s->addTrack ("Backing", false);
    s->setLoopRange ({ 1.0, 4.0 });
    ASSERT_TRUE (s->save());
    const auto undoBefore = undoNames (*s);
    const ReadOnlyFolder locked (audioFolder());
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";

    struct Case { const char* name; bool loop, punch; };
    // The loop row uses the three-second range set above, which passes the loop length rule, so
    // the file is what fails.
    const Case cases[] { { "plain", false, false }, { "loop", true, false }, { "punch", false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        s->setLooping (c.loop);
        s->setPunchInOut (c.punch);
        s->setPosition (0.5);

        // The reason comes back in the return value; the event list stays empty, as checked at the
        // end.
        const auto started = s->toggleRecord();
        EXPECT_EQ (started.getErrorMessage(), "Couldn't start recording \"Vocal\". " + locked.expectedError().describe());
        EXPECT_FALSE (s->isRecording());
        EXPECT_FALSE (s->isPlaying());
        EXPECT_DOUBLE_EQ (s->position(), 0.5);
        // Device time passes here, so a transport that had started after all would have moved off
        // 0.5.
        pumpSamples (4800);
        EXPECT_DOUBLE_EQ (s->position(), 0.5) << "the transport stays";
    }

    EXPECT_TRUE (audioFolder().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_EQ (undoNames (*s), undoBefore);
    EXPECT_EQ (s->recordingCount(), 0);
    pumpMessageLoop (50);
    EXPECT_TRUE (events.isEmpty()) << events.joinIntoString ("|");
}

// The song's folder goes while the song is open, renamed or deleted outside the program: nothing
// makes it again (no save, take or import).
TEST_F (SessionRecordingTest, ASongWhoseFolderWentIsNeverMadeAgain)
{
    s->toggleRecord();
    pumpSamples (12000);
    s->toggleRecord();
    waitForReport();
    ASSERT_EQ (clipsOf (0).size(), 1);
    ASSERT_TRUE (s->save());
    // Lies outside the song's folder, so an import would have to copy it in and, for that, make
    // the folder again.
    const auto outside = writeWav (temp.getChildFile ("outside/tune.wav"), 0.5);
    const auto renamed = temp.getChildFile ("Renamed.quillmere");

    struct Case { const char* name; std::function<bool()> takeAway; };
    // The rename goes first because it can be reversed for the next row; the deletion can't.
    const Case cases[] { { "renamed", [&] { return song.folder.moveFileTo (renamed); } },
                         { "deleted", [&] { return song.folder.deleteRecursively(); } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // On the second pass this also shows that the state isn't stuck: with the folder back in
        // place the song counts as present again.
        ASSERT_FALSE (s->isFolderGone());
        ASSERT_TRUE (c.takeAway());

        EXPECT_TRUE (s->isFolderGone());
        // An edit in memory gives save something to lose: after the failed save the change must
        // still count as unsaved.
        s->renameTrack (0, "Lead");
        EXPECT_FALSE (s->save());
        EXPECT_TRUE (s->hasUnsavedChanges());
        EXPECT_EQ (s->whyCannotRecord(), "Couldn't record: this song's folder was moved or deleted.");
        s->toggleRecord();
        EXPECT_FALSE (s->isRecording());
        EXPECT_EQ (s->importAudio (0, outside, 0.0), nullptr);
        EXPECT_FALSE (song.folder.exists()) << "made again";

        if (renamed.exists())
            ASSERT_TRUE (renamed.moveFileTo (song.folder));
    }

    EXPECT_EQ (events, juce::StringArray ("finished"));
}

// A folder that goes during a take stops it at the next look, and the take is where the folder went.
TEST_F (SessionRecordingTest, AFolderThatGoesDuringATakeStopsIt)
{
    s->toggleRecord();
    pumpSamples (12000);
    const auto renamed = temp.getChildFile ("Renamed.quillmere");
    ASSERT_TRUE (song.folder.moveFileTo (renamed));
    // The open file moves with the renamed folder, so these samples land in it too. That is why
    // the take must hold more than the 12000 pumped before the move.
    pumpSamples (12000);
    s->checkRecording();
    EXPECT_FALSE (s->isRecording());
    waitForReport();

    EXPECT_EQ (events.joinIntoString ("|"), "finished|stopped: This song's folder was moved or deleted while recording."
                                            " Recording stopped, and the take went with the folder.");
    EXPECT_FALSE (song.folder.exists()) << "made again";
    EXPECT_GT (readAudio (renamed.getChildFile ("Audio/Vocal_Take_1.wav")).getNumSamples(), 12000);
}

TEST_F (SessionRecordingTest, ADeviceStoppingOnAnotherThreadStopsTheTakeOnlyWhileTheSessionLives)
{
    s->toggleRecord();
    pumpSamples (4800);
    // The join makes sure the device has stopped before the next line, while the stop itself still
    // came from outside the message thread. waitForReport then runs the message loop.
    std::thread ([this] { device().stop(); }).join();
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"),
               juce::String ("finished|stopped: Your audio interface stopped (it may have been unplugged or turned off).") + closing);

    events.clear();
    ASSERT_EQ (eng::manualDevice::open (audioDevices()), "");
    pumpMessageLoop (20);
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());
    std::thread ([this] { device().stop(); }).join();
    // Destroyed before the message loop has run again, so a notice from the stop may still be
    // waiting. Pumping afterwards must not bring it to a session that is gone.
    s.reset();
    pumpMessageLoop (50);
    EXPECT_TRUE (events.isEmpty());
}

TEST_F (SessionRecordingTest, LatencyEffectsPauseForATakeAndResumeAfterIt)
{
    auto* master = dynamic_cast<Effect*> (s->edit->getMasterPluginList()[0]);
    ASSERT_NE (master, nullptr);   // a new song's limiter
    // The graph's latency can be read only once a playback context exists.
    s->edit->getTransport().ensureContextAllocated (true);
    ASSERT_GT (master->getLatencySeconds(), 0.0);
    ASSERT_GT (s->edit->getCurrentPlaybackContext()->getLatencySamples(), 0);

    s->toggleRecord();
    EXPECT_TRUE (master->pausedForTake.load());
    EXPECT_EQ (s->pausedPluginNames(), juce::StringArray ({ master->getName() }));
    EXPECT_EQ (s->edit->getCurrentPlaybackContext()->getLatencySamples(), 0);
    pumpSamples (4800);
    s->toggleRecord();
    waitForReport();
    EXPECT_FALSE (master->pausedForTake.load());
    EXPECT_TRUE (s->pausedPluginNames().isEmpty());

    // With low-latency monitoring off the limiter keeps working through the take, and its delay
    // stays in the graph.
    s->lowLatencyMonitoring = false;
    s->toggleRecord();
    EXPECT_FALSE (master->pausedForTake.load());
    EXPECT_GT (s->edit->getCurrentPlaybackContext()->getLatencySamples(), 0);
    s->toggleRecord();
}


TEST_F (SessionRecordingTest, TheReportPlacesTakesThatHaveNoClipAndKeepsThoseItCannotPlaceYet)
{
    // The engine's clip is gone before the report runs: the take is placed whole.
    s->toggleRecord();
    pumpSamples (24000);
    s->toggleRecord();
    const auto first = audioFolder().getChildFile ("Vocal_Take_1.wav");
    const auto start = clipsOf (0)[0]->getPosition().getStart();
    // The stop makes the clip at once, but the report runs later from the message loop. Removing
    // the clip in between leaves a take with a file and no place on the track.
    clipsOf (0)[0]->removeFromParent();
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"),
               juce::String ("finished|stopped: 1 take couldn't be split into loop passes, so it was kept whole on the track.") + closing);
    ASSERT_EQ (clipsOf (0).size(), 1);
    EXPECT_EQ (clipsOf (0)[0]->getCurrentSourceFile(), first);
    EXPECT_DOUBLE_EQ (clipsOf (0)[0]->getPosition().getStart(), start);
    EXPECT_EQ (undoNames (*s)[0], "Import audio");

    // A new take begins before the report: the orphan waits for the next one.
    events.clear();
    s->toggleRecord();
    pumpSamples (24000);
    s->toggleRecord();
    // The last clip is the one just recorded, Vocal_Take_2; the first belongs to the earlier take.
    clipsOf (0).getLast()->removeFromParent();
    // No message loop has run since the stop, so the report for take 2 finds the next take already
    // recording and leaves the orphan for later.
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());
    waitForReport();
    EXPECT_EQ (events, juce::StringArray ("finished"));
    pumpSamples (24000);
    s->toggleRecord();
    events.clear();
    waitForReport();
    EXPECT_EQ (events.joinIntoString ("|"),
               juce::String ("finished|stopped: 1 take couldn't be split into loop passes, so it was kept whole on the track.") + closing);

    juce::Array<juce::File> sources;
    for (auto* clip : clipsOf (0))
        sources.add (clip->getCurrentSourceFile());
    EXPECT_TRUE (sources.contains (audioFolder().getChildFile ("Vocal_Take_2.wav")));
    EXPECT_TRUE (sources.contains (audioFolder().getChildFile ("Vocal_Take_3.wav")));
}

TEST_F (SessionRecordingTest, RecoveringNotedFilesSkipsThoseInUseOrWithoutATrack)
{
    const auto inUse = writeWav (audioFolder().getChildFile ("Vocal_Take_1.wav"), 0.5);
    const auto listed = writeWav (audioFolder().getChildFile ("Vocal_Take_2.wav"), 0.5);
    const auto orphan = writeWav (audioFolder().getChildFile ("Vocal_Take_3.wav"), 0.5);
    auto* clip = s->importAudio (0, inUse, 4.0);
    // A file named only in another clip's take list counts as in use, although no clip plays it.
    juce::ValueTree takes (eng::IDs::TAKES);
    takes.appendChild (juce::ValueTree (eng::IDs::TAKE, { { eng::IDs::source, listed.getFullPathName() } }), nullptr);
    clip->state.appendChild (takes, nullptr);

    // The numbers are the track index and the start. Skipped are the two files in use, track 5,
    // which doesn't exist, and a file that isn't there. Being skipped once doesn't use a file up:
    // the second entry for the orphan places it, with its start of -0.5 raised to 0.0.
    std::vector<Session::RecordingFile> noted { { inUse, 0, 1.0 }, { listed, 0, 1.0 }, { orphan, 5, 1.0 },
                                                { audioFolder().getChildFile ("gone.wav"), 0, 1.0 }, { orphan, 0, -0.5 } };
    EXPECT_EQ (s->recoverRecordings (noted), 1);
    ASSERT_EQ (clipsOf (0).size(), 2);
    EXPECT_EQ (clipsOf (0)[1]->getCurrentSourceFile(), orphan);
    EXPECT_EQ (clipsOf (0)[1]->getPosition().getStart(), 0.0);
}

TEST_F (SessionRecordingTest, RecoveryLeavesATakeThatIsStillBeingRecordedAlone)
{
    // The second session reads the song as saved here, before the take, so to it the take's file
    // belongs to no clip.
    ASSERT_TRUE (s->save());
    s->toggleRecord();
    pumpSamples (24000);
    const auto file = audioFolder().getChildFile ("Vocal_Take_1.wav");
    ASSERT_TRUE (file.existsAsFile());

    // The same song opened again (as another view does) while the take runs.
    auto again = open();
    juce::MemoryBlock before, after;
    file.loadFileAsData (before);
    // No device time passes between the two reads, so a changed byte would point to the recovery
    // touching the recorder's file.
    EXPECT_EQ (again->recoverTakes(), 0);
    file.loadFileAsData (after);
    EXPECT_EQ (before, after);
    EXPECT_EQ (again->trackCount(), 1);
    s->toggleRecord();
}

TEST_F (SessionRecordingTest, ExternalPluginsWithLatencyAreDisabledAndMarkedOnlyForTheTake)
{
    auto& plugins = engine->getPluginManager();
    juce::OwnedArray<juce::PluginDescription> found;
    plugins.knownPluginList.scanAndAddFile (QM_FIXTURE_VST3_BUNDLE, false, found, *plugins.pluginFormatManager.getFormat (0));
    ASSERT_EQ (found.size(), 1);

    auto& chain = s->track (0)->pluginList;
    auto paused = chain.insertPlugin (s->edit->getPluginCache().createNewPlugin (eng::ExternalPlugin::xmlTypeName, *found[0]), -1);
    auto disabled = chain.insertPlugin (s->edit->getPluginCache().createNewPlugin (eng::ExternalPlugin::xmlTypeName, *found[0]), -1);
    ASSERT_TRUE (paused != nullptr && disabled != nullptr);
    // Switched off before the take, this one must come out of it still off. The session therefore
    // has to mark what it paused instead of enabling the whole chain afterwards.
    disabled->setEnabled (false);
    s->edit->getTransport().ensureContextAllocated (true);
    ASSERT_GT (paused->getLatencySeconds(), 0.0);

    s->toggleRecord();
    EXPECT_FALSE (paused->isEnabled());
    EXPECT_TRUE (paused->state.getProperty (keys::pausedForTake));
    EXPECT_FALSE (disabled->state.hasProperty (keys::pausedForTake));
    EXPECT_TRUE (s->pausedPluginNames().contains ("QuillmereFixtureGain"));
    pumpSamples (4800);
    s->toggleRecord();
    waitForReport();

    EXPECT_TRUE (paused->isEnabled());
    EXPECT_FALSE (paused->state.hasProperty (keys::pausedForTake));
    EXPECT_FALSE (disabled->isEnabled());
    EXPECT_FALSE (disabled->state.hasProperty (keys::pausedForTake));
    EXPECT_TRUE (s->pausedPluginNames().isEmpty());
}

} // namespace qm::test
