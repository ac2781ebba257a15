/*
 * Checks live playback, recording and rendering through a manual device that the tests drive by
 * hand, apart from one that lets it run in real time. One pump (1) runs one 480-sample block, 0.01
 * s at 48 kHz, so the expected positions can be worked out exactly. Graph rebuilds, graph releases
 * and device changes need the message loop, which is pumped separately; a rebuilt graph takes
 * effect only in the next device block. Tests that compare sound insert clips, play, let the
 * readers fill, clear the capture, pump, and only then read the captured output.
 */
#include "tests/engine/DeviceTestKit.h"

#include "engine/model/TempoSequence.h"
#include "tests/support/AllocationCounter.h"

namespace qm::eng::test
{

TEST_F (DeviceTest, PlayMovesThePlayheadSampleExactAndLoopsWrapWithinBlocks)
{
    transport().play (false);
    EXPECT_TRUE (transport().isPlaying());
    ASSERT_TRUE (pump (100));
    EXPECT_EQ (transport().getPosition(), 1.0);

    transport().stop (false, false);
    transport().setPosition (0.0);
    transport().setLoopRange ({ 0.5, 0.77 });
    transport().looping = true;
    transport().play (false);     // from outside the loop: at its start
    ASSERT_TRUE (pump (100));

    // In samples at 48 kHz, 0.5 s is 24000 and the 0.27 s loop is 12960. The 100 blocks play 48000
    // samples: three whole passes use 38880, and the 9120 left over put the playhead at 33120, or
    // 0.69 s.
    const juce::int64 loopStart = 24000, loopLength = 12960;
    EXPECT_EQ (transport().getPosition(), (loopStart + 48000 % loopLength) / 48000.0);
}

TEST_F (DeviceTest, ALoopPlayedLiveSoundsLikeTheRenderAcrossEveryWrap)
{
    // One clip at the device's rate, one resampled that starts inside the loop; the loop is long
    // enough that its start falls out of the readers' buffers before each wrap.
    addTrack()->insertWaveClip ("A", writeFixture ("take", 4.0), { { 0.0, 4.0 }, 0.0 }, false);
    addTrack()->insertWaveClip ("B", writeFixture ("other", 4.0, 44100.0), { { 0.6, 3.0 }, 1.0 }, false);

    // The loop from 0.25 s to 1.45 s in samples. It ends at 69600, inside the 96000 samples of the
    // render, so each looped sample has a reference.
    const juce::int64 loopStart = 12000, loopLength = 57600;
    auto offline = render (0.0, 2.0);
    ASSERT_EQ (offline.getNumSamples(), 96000);

    transport().setLoopRange ({ 0.25, 1.45 });
    transport().looping = true;
    transport().play (false);
    auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);
    readersHoldTheFirstSeconds();
    device->clearCapture();

    // Played about twice as fast as real time, so the readers' thread sees what a device's pace gives it.
    const int blocks = (int) (loopLength * 4 / 480) + 20;

    // 57600 * 4 / 480 is 480 blocks, and 20 more make 500, or 240000 samples: four wraps, then
    // 9600 samples of a fifth pass.
    for (int i = 0; i < blocks; ++i)
    {
        ASSERT_TRUE (pump (1));
        qm::test::pumpMessageLoop (5);
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        auto out = device->getCapturedOutput (ch);
        ASSERT_EQ (out.size(), (size_t) blocks * 480);
        int wrong = 0;
        juce::int64 firstWrong = -1;

        for (size_t i = 0; i < out.size(); ++i)
        {
            // Output sample 57599 is compared with render sample 69599, the last of the loop, and
            // 57600 with 12000 again. A wrap one sample early or late shifts what follows, so it
            // shows up as many wrong samples.
            if (std::abs (out[i] - offline.getSample (ch, (int) (loopStart + (juce::int64) i % loopLength))) > 1.0e-6f)
            {
                if (wrong++ == 0)
                    firstWrong = (juce::int64) i;
            }
        }

        EXPECT_EQ (wrong, 0) << "channel " << ch << ", first at output sample " << firstWrong;
    }
}

TEST_F (DeviceTest, StopWritesThePositionWithoutUndoOrChange)
{
    edit->getUndoManager().clearUndoHistory();
    edit->resetChangedStatus();

    transport().play (false);
    pump (30);
    transport().stop (false, false);
    pump (5);

    EXPECT_FALSE (transport().isPlaying());
    EXPECT_DOUBLE_EQ ((double) transport().state[IDs::position], 0.3);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.3);
    EXPECT_FALSE (edit->getUndoManager().canUndo());
    EXPECT_FALSE (edit->hasChangedSinceSaved());
}

TEST_F (DeviceTest, RecordCountsInBeforeTheRecordStart)
{
    edit->getTempoSequence().getTempo (0)->setBpm (120.0);
    auto track = addTrack();

    EXPECT_FALSE (transport().record (false, false));
    EXPECT_FALSE (transport().isPlaying());

    armInput (*track);

    struct Case { int mode; double firstBlockStart; };

    // At 120 bpm a beat lasts 0.5 s, so before a record start at 4.0 s mode 1 counts in four
    // beats, mode 2 eight, mode 3 two, mode 4 one and mode 0 none. Mode 2 reaches back exactly to
    // time zero.
    for (auto c : { Case { 1, 2.0 }, Case { 2, 0.0 }, Case { 3, 3.0 }, Case { 4, 3.5 }, Case { 0, 4.0 } })
    {
        SCOPED_TRACE (c.mode);
        engine->getPropertyStorage().setProperty (SettingID::countInMode, c.mode);
        transport().setPosition (4.0);

        ASSERT_TRUE (transport().record (false, false));
        EXPECT_TRUE (transport().isRecording());
        // With a count-in, the record start and the playhead differ: the first stays at 4.0 s, the
        // second is already at the start of the count-in before any block has run.
        EXPECT_EQ (transport().getTimeWhenStarted(), 4.0);
        EXPECT_EQ (transport().getPosition(), c.firstBlockStart);
        EXPECT_EQ (transport().isCountingIn(), c.mode != 0);

        pump (1);
        EXPECT_DOUBLE_EQ (transport().getPosition(), c.firstBlockStart + 0.01);
        transport().stop (false, false);
    }
}

// The callback runs inside stop(), while isRecording() is still true. The checks follow stop()
// with no message loop in between, so a notification posted for later would fail them.
TEST_F (DeviceTest, RecordingStoppedIsToldDuringStop)
{
    struct Recorder : public TransportControl::Listener
    {
        TransportControl* transport = nullptr;
        int calls = 0;
        bool wasRecording = false;

        void recordingStopped() override
        {
            ++calls;
            wasRecording = transport->isRecording();
        }
    } listener;

    listener.transport = &transport();
    transport().addListener (&listener);
    transport().play (false);
    pump (2);
    transport().stop (false, false);
    EXPECT_EQ (listener.calls, 0);

    // With true as the second argument, recording starts although this test arms no input.
    ASSERT_TRUE (transport().record (false, true));
    pump (2);
    transport().stop (false, false);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_TRUE (listener.wasRecording);
    transport().removeListener (&listener);
}

TEST_F (DeviceTest, UnpluggingTheDeviceStopsARecordingWithoutAnyCaller)
{
    struct Counter : public TransportControl::Listener
    {
        int calls = 0;
        void recordingStopped() override    { ++calls; }
    } listener;

    transport().addListener (&listener);
    ASSERT_TRUE (transport().record (false, true));
    pump (5);

    auto& dm = engine->getDeviceManager().deviceManager;
    ASSERT_TRUE (manualDevice::typeOf (dm)->unplug (manualDevice::current (dm)->getName()));
    // No code here calls stop(): the loss of the device is handled through the message loop, which
    // is why the test polls instead of checking at once.
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return ! transport().isPlaying(); }));
    // The extra 50 ms leave room for a second notification to arrive, so that the count of one
    // below means exactly one.
    qm::test::pumpMessageLoop (50);

    EXPECT_FALSE (transport().isRecording());
    EXPECT_EQ (listener.calls, 1);
    transport().removeListener (&listener);
}

TEST_F (DeviceTest, ANewDeviceRateRebuildsTheGraphAndThePlayheadKeepsItsTime)
{
    auto track = addTrack();
    auto delay = addPlugin (track->pluginList, "test.delay", 0);
    transport().play (false);
    pump (50);
    EXPECT_DOUBLE_EQ (transport().getPosition(), 0.5);

    auto& dm = engine->getDeviceManager().deviceManager;
    auto setup = dm.getAudioDeviceSetup();
    // Time, not the sample count, has to survive the change: 0.5 s is sample 24000 at 48 kHz but
    // 22050 at 44.1 kHz.
    setup.sampleRate = 44100.0;
    ASSERT_EQ (dm.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return edit->getCurrentPlaybackContext()->getSampleRate() == 44100.0; }));

    // The delay is initialised again at the new rate: its latency is still 37 samples of it.
    EXPECT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 37);
    EXPECT_TRUE (delay->isInitialised());

    pump (1);   // the first block takes the new graph over
    auto before = transport().getPosition();
    // A block is still 480 samples, which now last about 0.01088 s. The division isn't exact in
    // binary, hence the tolerance here and below.
    EXPECT_NEAR (before, 0.5 + 480 / 44100.0, 1.0e-9);
    pump (10);
    EXPECT_NEAR (transport().getPosition(), before + 4800 / 44100.0, 1.0e-9);
}

TEST_F (DeviceTest, FreedPlaybackNoLongerMoves)
{
    transport().play (false);
    pump (10);
    transport().freePlaybackContext();
    EXPECT_FALSE (transport().isPlayContextActive());

    auto stoppedAt = transport().getPosition();
    pump (10);
    EXPECT_EQ (transport().getPosition(), stoppedAt);

    // Playing on needs a new context. It starts from where the freed one stood, so ten blocks add
    // 0.1 s to that position.
    transport().ensureContextAllocated();
    transport().play (false);
    pump (10);
    EXPECT_DOUBLE_EQ (transport().getPosition(), stoppedAt + 0.1);
}

TEST_F (DeviceTest, LiveOutputReachesTheDeviceAndAClipEditRebuildsTheGraph)
{
    auto track = addTrack();
    auto clip = track->insertWaveClip ("A", writeFixture ("take", 2.0), { { 0.0, 2.0 }, 0.0 }, false);
    transport().ensureContextAllocated();
    transport().play (false);

    auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);
    readersHoldTheFirstSeconds();
    device->clearCapture();
    pump (10);

    auto out = device->getCapturedOutput (0);
    ASSERT_EQ (out.size(), 4800u);
    float worst = 0.0f;

    for (int i = 0; i < 4800; ++i)
        worst = juce::jmax (worst, std::abs (out[(size_t) i] - fixtureSample (0, i)));

    EXPECT_LT (worst, 1.0e-6f);

    // Moving the clip rebuilds the graph (coalesced, on the message thread); the output follows.
    clip->setStart (10.0, false, true);
    qm::test::pumpMessageLoop (100);
    device->clearCapture();
    // The playhead is near 0.1 s and the clip now starts at 10 s. Even the first of these two
    // blocks has to be silent, which shows that it already uses the new graph.
    pump (2);
    out = device->getCapturedOutput (0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float s) { return s == 0.0f; }));
}

TEST_F (DeviceTest, GivenBackGraphsAreReleasedAndTheReleaseTimerStopsWhenNoneIsLeft)
{
    auto track = addTrack();
    auto clip = track->insertWaveClip ("A", writeFixture ("take", 2.0), { { 0.0, 2.0 }, 0.0 }, false);
    transport().ensureContextAllocated();
    auto& context = *edit->getCurrentPlaybackContext();

    // The first graph waits for the device; once it is taken there is nothing to release.
    EXPECT_TRUE (context.isRetiringForTesting());
    pump (2);
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return ! context.isRetiringForTesting(); }, 2000));

    // An edit hands over a new graph. Two more, before the device runs, replace it untaken.
    for (auto start : { 1.0, 2.0, 3.0 })
    {
        clip->setStart (start, false, true);
        // Running the message loop after each move keeps the rebuilds from being coalesced into
        // one. No device block runs in this loop, so the device can't let go of the old graph.
        qm::test::pumpMessageLoop (100);
        EXPECT_TRUE (context.isRetiringForTesting()) << "the old graph is still the device's";
    }

    pump (2);
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return ! context.isRetiringForTesting(); }, 2000));
}

TEST_F (DeviceTest, AudioPathNeverAllocatesWhileASongPlays)
{
    auto file = writeFixture ("take", 4.0);
    auto vocal = addTrack();
    auto drums = addTrack();
    auto bus = addTrack();
    vocal->insertWaveClip ("Vocal", file, { { 0.0, 3.0 }, 0.1 }, false)->setFadeIn (0.5);
    auto sine44 = writeFixture ("other", 4.0, 44100.0);
    auto resampled = drums->insertWaveClip ("Other", sine44, { { 0.5, 3.5 }, 0.0 }, false);
    addPlugin (resampled->pluginList, "test.delay");
    addPlugin (vocal->pluginList, "test.delay", 0);
    vocal->pluginList.insertPlugin (AuxSendPlugin::create(), -1);
    bus->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);
    addPlugin (bus->pluginList, "test.gain");
    addPlugin (drums->pluginList, "test.midirecorder", 0);
    auto midi = drums->insertMIDIClip ("Beat", { 0.0, 4.0 });

    for (int beat = 0; beat < 8; ++beat)
        midi->getSequence().addNote (36, beat, 0.25, 100, 0, &edit->getUndoManager());

    transport().setLoopRange ({ 0.2, 1.4 });
    transport().looping = true;
    transport().play (false);
    pump (10);       // first blocks take the graph over
    readersHoldTheFirstSeconds();

    // The test thread plays the audio thread: only the pumping is counted, not the commands between.
    auto allocationsWhilePumping = [&] (int blocks)
    {
        // The counter lives only in this lambda, so it measures nothing but pump; the seek and the
        // mute below may allocate without being counted.
        qm::test::AllocationCounter counter;
        pump (blocks);
        return counter.count();
    };

    // The loop lasts 1.2 s, or 120 blocks. Ten are already played, so these 400 cross the loop end
    // three times, at blocks 120, 240 and 360.
    EXPECT_EQ (allocationsWhilePumping (400), 0);      // loop wraps included
    transport().setPosition (0.7);
    drums->setMute (true);
    EXPECT_EQ (allocationsWhilePumping (100), 0);      // seek, plug-in resets and a mute ramp
}

TEST_F (DeviceTest, RenderingWhileLivePlaybackRunsSuspendsAndResumesIt)
{
    auto track = addTrack();
    track->insertWaveClip ("A", writeFixture ("take", 2.0), { { 0.0, 2.0 }, 0.0 }, false);
    addPlugin (track->pluginList, "test.delay", 0);

    auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);
    transport().play (false);
    ASSERT_TRUE (device->startRealtime());
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return transport().getPosition() > 0.1; }));

    auto rendered = render (0.0, 1.0, 44100.0);
    EXPECT_EQ (rendered.getNumSamples(), 44100);

    // Read after the render, so the progress asked for next can only come from playback that
    // resumed without a new call to play.
    auto after = transport().getPosition();
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return transport().getPosition() > after + 0.1; }));
    device->stopRealtime();

    // The plug-ins came back at the live rate: a live graph rebuild reads the live latency again.
    EXPECT_EQ (edit->getCurrentPlaybackContext()->getSampleRate(), 48000.0);
    EXPECT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 37);
}

/** A UI behaviour whose progress dialog fails (as one may, by an exception) while asked to. */
struct FailingProgressBehaviour : public UIBehaviour
{
    std::atomic<bool> fail { false };

    void runTaskWithProgressBar (ThreadPoolJobWithProgress& job) override
    {
        if (fail)
            throw std::runtime_error ("no progress dialog");

        UIBehaviour::runTaskWithProgressBar (job);
    }
};

// A render stands live playback still while it runs; however it ends, playback goes on after it.
TEST_F (DeviceTest, PlaybackGoesOnAfterARenderThatThrows)
{
    // The edit was made with the engine about to be replaced, so it goes first. The new engine is
    // built before the assignment destroys the old one, and for that moment both exist; the
    // storage folder here is a separate one.
    edit.reset();
    auto ui = std::make_unique<FailingProgressBehaviour>();
    // Taken before the pointer is moved. Moving it passes on ownership but leaves the object in
    // place, so the reference holds while the engine keeps the behaviour.
    auto& failing = ui->fail;
    Engine::Options options;
    options.storageFolder = temp.getChildFile ("failing");
    options.useDefaultDeviceTypes = false;
    engine = std::make_unique<Engine> ("QuillmereTest", std::move (ui), std::make_unique<ProgramLimitsBehaviour>(), options);
    openDevice (*engine);
    edit = makeEdit();

    addTrack()->insertWaveClip ("A", writeFixture ("take", 2.0), { { 0.0, 2.0 }, 0.0 }, false);
    transport().play (false);
    readersHoldTheFirstSeconds();
    auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);

    const auto sounds = [&]
    {
        device->clearCapture();
        pump (4);
        auto out = device->getCapturedOutput (0);
        return std::any_of (out.begin(), out.end(), [] (float x) { return x != 0.0f; });
    };

    ASSERT_TRUE (sounds());
    failing = true;
    Renderer::Parameters params (*edit);
    params.destFile = temp.getChildFile ("failed.wav");
    params.time = { 0.0, 1.0 };
    // The exception has to reach this caller, and no partial file may be left. There is no play
    // call after it: the sound checked at the end comes from playback that went on.
    EXPECT_THROW (Renderer::renderToFile ("Export", params), std::runtime_error);
    EXPECT_FALSE (params.destFile.exists());

    readersHoldTheFirstSeconds();
    EXPECT_TRUE (sounds());
}

} // namespace qm::eng::test
