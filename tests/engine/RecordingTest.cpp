/*
 * Records takes through a test device and checks the samples in the file, the place of the clip
 * and the undo history. SetUp builds engine, device and edit; a test then arms a track, record()
 * starts the transport and pumps the device, and stopping turns the file into clips. The input is
 * a ramp whose value tells the device's sample index, so rampRunLength can show to the sample what
 * was recorded. The instance gives a take's file only while it is recording, so tests fetch it
 * before they stop. Some tests run in real time, in a child process or through JACK instead.
 */
#include "tests/engine/DeviceTestKit.h"

#include "engine/core/IDs.h"
#include "engine/devices/JackDeviceType.h"
#include "engine/model/SourceFileReference.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/playback/TakeFiles.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FileCallCounter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PrivateJackServer.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"

#include "audio/TakeRepair.h"

#include <dlfcn.h>
#include <unistd.h>

namespace qm::eng::test
{

/** Takes go into "Audio" beside the song, as the program names them. */
struct TakeNamingBehaviour : public ProgramLimitsBehaviour
{
    // A track called Vocal gets Song/Audio/Vocal_Take_1.wav, then Vocal_Take_2.wav.
    juce::String recordingFilePattern() override    { return "%projectdir%/Audio/%track%_Take_%take%"; }
};

/** Recording through a manual device that reports 96 samples of input and 128 of output latency,
    with the ramp on its first input and a 2 ms adjustment on it. */
class RecordingTest : public DeviceTest
{
protected:
    // 224 samples. The 2 ms adjustment adds 96 at 48 kHz, so a take is shifted by 320 samples when
    // the graph has no latency, and by 357 when a plug-in adds 37.
    static constexpr int roundTrip = 96 + 128;
    static constexpr double adjustmentMs = 2.0;

    void SetUp() override
    {
        // The edit was made from the engine that the next line replaces, so it has to go first.
        // This also lets a test call SetUp again to start over with a fresh device.
        edit.reset();
        engine = makeEngine (std::make_unique<TakeNamingBehaviour>());
        ManualDeviceLayout layout;
        layout.inputLatencySamples = 96;
        layout.outputLatencySamples = 128;
        openDevice (*engine, layout);
        edit = makeEdit();
        device().setInputSignal (0, testSignals::ramp());
        input().setRecordAdjustmentMs (adjustmentMs);
        // At 120 bpm a beat lasts 0.5 s and a bar of four beats 2 s, which the count-in test
        // relies on.
        edit->getTempoSequence().getTempo (0)->setBpm (120.0);
    }

    // Looked up on every call, because opening, closing or unplugging changes which device is
    // current.
    ManualAudioIODevice& device()       { return *manualDevice::current (engine->getDeviceManager().deviceManager); }
    WaveInputDevice& input()            { return *engine->getDeviceManager().getWaveInDevice (0); }
    InputDeviceInstance& instance()     { return *edit->getEditInputDevices().getInstanceFor (input()); }
    juce::File audioFolder()            { return temp.getChildFile ("Song/Audio"); }

    /** The shift of a take at 48 kHz for a graph latency, in seconds. */
    static double shiftFor (int graphLatency)   { return (roundTrip + graphLatency) / 48000.0 + adjustmentMs / 1000.0; }

    AudioTrack::Ptr addArmedTrack (const juce::String& name)
    {
        auto track = addTrack();
        track->setName (name);
        armInput (*track);
        return track;
    }

    /** Records from a position for a number of samples of play-head time (count-in included);
        returns the device's index of the first sample the recording delivered. */
    juce::int64 record (double from, int samples)
    {
        transport().setPosition (from);
        EXPECT_TRUE (transport().record (false, false));
        // Read after the transport has started and before anything is pumped. The device moves
        // only when pumped, so its position is the index of the next sample it will deliver.
        auto first = device().getSamplePosition();
        pumpRecording (samples);
        return first;
    }

    /** Pumps far faster than real time, so in pieces the writer keeps up with (unless it is held). */
    void pumpRecording (int samples)
    {
        auto& writer = engine->getDeviceManager().getRecorderThread();

        // Goes in half-second pieces with a shorter last one: 60000 samples become 24000, 24000
        // and 12000.
        for (int done = 0; done < samples; done += 24000)
        {
            device().pumpSamples (juce::jmin (24000, samples - done));

            // While writing is held the count cannot catch up, so waiting would just run into the
            // timeout.
            if (! writer.isWritingHeldForTesting())
                qm::test::pumpUntil ([&] { return allWritten(); });
        }
    }

    // True when every recorder has accounted for its samples, either written or dropped. A failed
    // recorder counts as done, since it would otherwise keep pumpRecording waiting. Needs a
    // playback context, so call it during a recording.
    bool allWritten()
    {
        auto* context = edit->getCurrentPlaybackContext();

        for (auto& r : context->getRecorders())
            if (! r->hasWriteFailed() && r->getNumSamplesWritten() + r->getDroppedSamples() < r->getNumSamplesRecorded())
                return false;

        return true;
    }

    static juce::Array<WaveAudioClip*> clipsOf (AudioTrack& track)
    {
        juce::Array<WaveAudioClip*> clips;

        for (auto* c : track.getClips())
            if (auto* w = dynamic_cast<WaveAudioClip*> (c))
                clips.add (w);

        return clips;
    }

    /** The first index at which a take's samples stop being the ramp from a device index (its length when never). */
    static int rampRunLength (const juce::AudioBuffer<float>& take, juce::int64 firstIndex, int from = 0)
    {
        // j counts from the start of the take even when the search begins later, so a part after a
        // gap is still checked against its true device index. The comparison is exact, which needs
        // ramp values that survive 24-bit storage unchanged.
        for (int j = from; j < take.getNumSamples(); ++j)
            if (take.getSample (0, j) != testSignals::rampValue (firstIndex + j))
                return j;

        return take.getNumSamples();
    }

    static void expectMono24Bit (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes over the stream, and the true makes createReaderFor delete it if the
        // file cannot be opened.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
    }
};

// The singer hears the song late by the output and graph latency, and the voice arrives late by
// the input latency. The clip is therefore placed earlier than the play position by the whole
// shift, while the file keeps every sample from the start of recording.
TEST_F (RecordingTest, ATakeLandsWhereItWasSungInAFileNamedAfterTheTrack)
{
    struct Case { bool delayOnAnotherTrack; const char* file; };

    auto track = addArmedTrack ("Vo?cal");
    auto other = addTrack();

    // The question mark is not legal in a file name and becomes an underscore. The second case
    // records on the same track and so gets the next take number.
    for (auto c : { Case { false, "Vo_cal_Take_1.wav" }, Case { true, "Vo_cal_Take_2.wav" } })
    {
        SCOPED_TRACE (c.file);
        auto graphLatency = c.delayOnAnotherTrack ? 37 : 0;

        // The delay is on a track that is not being recorded, yet it adds 37 samples to the
        // latency of the whole graph and so to the shift of this take.
        if (c.delayOnAnotherTrack)
            addPlugin (other->pluginList, "test.delay");

        // Rebuilds the graph first, so that the take is started with the latency of the plug-in
        // just added.
        transport().ensureContextAllocated (true);
        auto first = record (2.0, 48000);
        auto file = audioFolder().getChildFile (c.file);
        EXPECT_EQ (instance().getRecordingFile (track->itemID), file);
        EXPECT_TRUE (engine->getDeviceManager().isFileBeingRecorded (file));
        EXPECT_DOUBLE_EQ (instance().getPunchInTime (track->itemID), 2.0 - shiftFor (graphLatency));
        transport().stop (false, false);
        EXPECT_FALSE (engine->getDeviceManager().isFileBeingRecorded (file));

        expectMono24Bit (file);
        auto take = qm::test::readAudio (file);
        ASSERT_EQ (take.getNumSamples(), 48000);
        EXPECT_EQ (rampRunLength (take, first), 48000);

        auto clips = clipsOf (*track);
        ASSERT_FALSE (clips.isEmpty());
        auto* clip = clips.getLast();
        EXPECT_EQ (clip->getCurrentSourceFile(), file);
        // With no graph latency this is 2.0 - 320 / 48000, about 1.99333 s; with the delay it is
        // 2.0 - 357 / 48000 = 1.9925625 s.
        EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 2.0 - ((roundTrip + graphLatency) / 48000.0 + 0.002));
        EXPECT_DOUBLE_EQ (clip->getPosition().getLength(), 1.0);
        // The clip plays the file from its first sample; the shift is made by moving the clip, not
        // by skipping into the file.
        EXPECT_EQ (clip->getPosition().getOffset(), 0.0);
    }
}

// A take's file gets a name no clip of the song has ever had: a clip whose file went outside the
// program (deleted, or a loop pass listed as one of its takes), or one only undo can bring back,
// keeps its name, so the new take never becomes what that clip plays.
TEST_F (RecordingTest, ATakeNeverTakesTheNameOfAFileTheSongRefersTo)
{
    auto track = addArmedTrack ("Vocal");
    const auto take = [this] (int n) { return audioFolder().getChildFile ("Vocal_Take_" + juce::String (n) + ".wav"); };
    const auto recordTake = [&]
    {
        record (0.0, 24000);
        // Has to be fetched before the stop, after which the instance returns an empty file.
        const auto file = instance().getRecordingFile (track->itemID);
        transport().stop (false, false);
        return file.getFullPathName();
    };
    const auto sourceOf = [&] (int clip) { return clipsOf (*track)[clip]->getCurrentSourceFile().getFullPathName(); };

    ASSERT_EQ (recordTake(), take (1).getFullPathName());
    // The clip stays in the edit and still names this file, so the name counts as used although
    // the disk no longer shows it.
    ASSERT_TRUE (take (1).deleteFile());
    EXPECT_EQ (recordTake(), take (2).getFullPathName()) << "the first clip's file went";
    ASSERT_EQ (clipsOf (*track).size(), 2);
    EXPECT_EQ (sourceOf (0), take (1).getFullPathName());

    // The second clip goes as an undo step, then its file goes: undo must bring back that take.
    auto& um = edit->getUndoManager();
    // The deletion gets a transaction to itself, and a new one is opened right after it, so that
    // what follows is undone separately.
    um.beginNewTransaction ("Delete recording");
    clipsOf (*track)[1]->removeFromParent();
    um.beginNewTransaction();
    ASSERT_TRUE (take (2).deleteFile());
    EXPECT_EQ (recordTake(), take (3).getFullPathName()) << "only the undo history holds the clip of take 2";
    // The first undo removes the clip of take 3, the second brings back the clip of take 2.
    ASSERT_TRUE (um.undo());
    ASSERT_TRUE (um.undo());
    ASSERT_EQ (clipsOf (*track).size(), 2);
    EXPECT_EQ (sourceOf (1), take (2).getFullPathName());
    EXPECT_TRUE (take (3).existsAsFile()) << "undo keeps the files";

    // A pass listed as a take of a clip, whose file is not there.
    juce::ValueTree takes (IDs::TAKES);
    // The TAKES tree is built by hand, outside the undo history. Now takes 1 and 2 are the sources
    // of clips, 3 is still on disk and 4 is only listed, so the next free number is 5.
    takes.appendChild (juce::ValueTree (IDs::TAKE, { { IDs::source, SourceFileReference::sourceTextFor (*edit, take (4)) } }), nullptr);
    clipsOf (*track)[0]->state.appendChild (takes, nullptr);
    EXPECT_EQ (recordTake(), take (5).getFullPathName());
}

TEST_F (RecordingTest, StopToldTheListenerOnceWhileTheFileWasNamedAndOneUndoRemovesTheClips)
{
    auto track = addArmedTrack ("Vocal");

    // Notes what the instance answers during the callback, when a listener can still ask which
    // file belongs to the take.
    struct Listener : public TransportControl::Listener
    {
        InputDeviceInstance* instance = nullptr;
        EditItemID track;
        int calls = 0;
        juce::File fileDuringCall;
        bool stillRecording = false;

        void recordingStopped() override
        {
            ++calls;
            fileDuringCall = instance->getRecordingFile (track);
            stillRecording = instance->isRecordingActive (track);
        }
    } listener;

    listener.instance = &instance();
    listener.track = track->itemID;
    transport().addListener (&listener);
    // Puts the rename into an earlier step. If the stop added its clips to that step, the single
    // undo below would also bring back the old name.
    edit->getUndoManager().beginNewTransaction ("Earlier");
    track->setName ("Vocals");
    record (0.5, 4800);
    auto file = instance().getRecordingFile (track->itemID);
    transport().stop (false, false);
    // The listener is a local object, so it must be taken off before it goes out of scope.
    transport().removeListener (&listener);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.fileDuringCall, file);
    EXPECT_TRUE (listener.stillRecording);
    // Once the stop is complete, the instance no longer names a file for the track.
    EXPECT_EQ (instance().getRecordingFile (track->itemID), juce::File());
    ASSERT_EQ (clipsOf (*track).size(), 1);

    EXPECT_EQ (edit->getUndoManager().getUndoDescription(), "Record");
    edit->getUndoManager().undo();
    EXPECT_TRUE (clipsOf (*track).isEmpty());
    EXPECT_EQ (track->getName(), "Vocals");
    // Undo takes away the clip and leaves the recorded audio on disk.
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (RecordingTest, PunchKeepsExactlyTheRangeAndCountInStartsTheFileAtTheRecordStart)
{
    auto track = addArmedTrack ("Vocal");
    // 224 samples of device latency plus 96 for the 2 ms adjustment: 320.
    auto shiftSamples = (juce::int64) std::llround (shiftFor (0) * 48000.0);

    // Punch [1, 2) in a run from 0 to 3 s.
    transport().setLoopRange ({ 1.0, 2.0 });
    // The loop range serves as the punch range while this flag is set.
    edit->recordingPunchInOut = true;
    auto first = record (0.0, 3 * 48000);
    transport().stop (false, false);

    auto clips = clipsOf (*track);
    ASSERT_EQ (clips.size(), 1);
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getStart(), 1.0);
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getEnd(), 2.0);
    auto take = qm::test::readAudio (clips[0]->getCurrentSourceFile());
    ASSERT_EQ (take.getNumSamples(), 48000);
    // The transport reaches the punch at first + 48000, but what was sung there arrives 320
    // samples later, so the file must begin at first + 48320. The clip can then sit exactly on [1,
    // 2) without a shift.
    EXPECT_EQ (rampRunLength (take, first + 48000 + shiftSamples), 48000);

    // A bar of count-in at 120 bpm: the file starts at the record start, 2 s after the count-in did.
    edit->recordingPunchInOut = false;
    engine->getPropertyStorage().setProperty (SettingID::countInMode, 1);
    // The 3 s include 2 s of count-in, which leaves 1 s, or 48000 samples, in the file.
    first = record (4.0, 3 * 48000);
    auto file = instance().getRecordingFile (track->itemID);
    transport().stop (false, false);
    take = qm::test::readAudio (file);
    ASSERT_EQ (take.getNumSamples(), 48000);
    // No latency is added here: unlike the punch file, this one starts when the record start is
    // reached, and the shift goes into the position of the clip.
    EXPECT_EQ (rampRunLength (take, first + 2 * 48000), 48000);
}

TEST_F (RecordingTest, LoopRecordingGivesOneClipWithATakePerPass)
{
    auto track = addArmedTrack ("Vocal");
    auto shiftSamples = (juce::int64) std::llround (shiftFor (0) * 48000.0);
    transport().setLoopRange ({ 0.0, 1.0 });
    transport().looping = true;

    // Three full passes of 1 s and half of a fourth.
    auto first = record (0.0, 3 * 48000 + 24000);
    auto continuous = instance().getRecordingFile (track->itemID);
    EXPECT_TRUE (transport().isPlaying());
    transport().stop (false, false);

    // During the recording there is one continuous file; the stop replaces it with a file per
    // pass.
    EXPECT_FALSE (continuous.exists());
    auto clips = clipsOf (*track);
    ASSERT_EQ (clips.size(), 1);
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getStart(), 0.0);
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getEnd(), 1.0);

    auto takes = clips[0]->getTakes();
    ASSERT_EQ (takes.size(), 4);
    // The clip plays the third take, the last complete pass, and not the unfinished fourth.
    EXPECT_EQ (clips[0]->getCurrentSourceFile(), takes[2]);

    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE (k);
        expectMono24Bit (takes[k]);
        auto pass = qm::test::readAudio (takes[k]);
        // The audio for a pass ends 320 samples after the pass itself. The last one is cut off by
        // the stop before those arrive, so it has 24000 - 320 = 23680 samples.
        auto expectedLength = k < 3 ? 48000 : 24000 - (int) shiftSamples;
        EXPECT_EQ (pass.getNumSamples(), expectedLength);
        // Pass k begins at first + k * 48000 + 320, so the third one (k = 2) begins at first +
        // 96320, and no sample is lost or repeated between passes.
        EXPECT_EQ (rampRunLength (pass, first + k * 48000 + shiftSamples), expectedLength);
    }
}

// Plays a song, feeds the output back into the input and records it. If the shift is right, the
// take placed at its clip position matches an offline render of the song sample for sample.
TEST_F (RecordingTest, ATakeOfTheSongsOwnOutputLinesUpWithItsClip)
{
    // Output looped back after D samples; the device reports R; the adjustment makes up D - R.
    const int loopDelay = 300;
    // 48 samples make a millisecond, so the missing 300 - 224 = 76 samples become about 1.58 ms.
    input().setRecordAdjustmentMs ((loopDelay - roundTrip) / 48.0);
    // Takes the ramp off the input, so that the take holds just the looped output.
    device().setInputSignal (0, {});
    ASSERT_TRUE (device().loopOutputToInput (0, 0, loopDelay));

    auto song = addTrack();
    song->insertWaveClip ("Song", writeFixture ("song", 4.0), { { 0.0, 4.0 }, 0.0 }, false);
    addPlugin (song->pluginList, "test.delay");
    auto track = addArmedTrack ("Vocal");
    transport().ensureContextAllocated (true);
    ASSERT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 37);

    // The readers hold the whole song before the take starts, however slowly their thread runs.
    transport().play (false);
    auto& readers = edit->getCurrentPlaybackContext()->getReadersForTesting();
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return readers.holdsForTesting (0, 4 * 48000); }, 20000));
    transport().stop (false, false);
    record (1.0, 2 * 48000);
    transport().stop (false, false);

    auto clips = clipsOf (*track);
    ASSERT_EQ (clips.size(), 1);
    auto start = clips[0]->getPosition().getStart() * 48000.0;
    // 48000 - 300 - 37 = 47663: the clip starts before the 1 s mark by the loop delay plus the
    // graph latency.
    EXPECT_NEAR (start, 48000.0 - loopDelay - 37, 1.0e-6);

    auto take = qm::test::readAudio (clips[0]->getCurrentSourceFile());
    // Renders just the song's track, since the edit now also holds the recorded take.
    auto rendered = render (0.0, 4.0, 48000.0, [&] (Renderer::Parameters& p) { p.tracksToDo = { song->itemID }; });
    // Take sample j belongs to song sample 47663 + j. The last one, 143662, is still inside the 4
    // s that were rendered.
    auto first = (int) std::llround (start);
    ASSERT_EQ (take.getNumSamples(), 96000);

    // The first D + G samples came back from before the graph sounded.
    for (int j = loopDelay + 37; j < take.getNumSamples(); ++j)
        ASSERT_NEAR (take.getSample (0, j), rendered.getSample (0, first + j), 1.0e-6f) << j;
}

// Takes the device away in one case and the recorded channel in the other. Either way the
// transport must stop by itself, tell its listeners once and keep the take up to the last sample
// delivered.
TEST_F (RecordingTest, LosingTheDeviceOrTheRecordedInputStopsAndKeepsEveryDeliveredSample)
{
    struct Counter : public TransportControl::Listener
    {
        int calls = 0;
        void recordingStopped() override    { ++calls; }
    };

    for (auto unplug : { true, false })
    {
        SCOPED_TRACE (unplug ? "unplugged" : "channel deselected");
        // Starts each case with a new engine and device, because the first case leaves its device
        // unplugged.
        SetUp();
        auto track = addArmedTrack ("Vocal");
        Counter listener;
        transport().addListener (&listener);
        auto first = record (1.0, 4800);
        // Fetched while the recording runs, since the transport is about to stop without the test
        // asking.
        auto file = instance().getRecordingFile (track->itemID);
        auto& dm = engine->getDeviceManager().deviceManager;

        if (unplug)
        {
            ASSERT_TRUE (manualDevice::typeOf (dm)->unplug (device().getName()));
        }
        else
        {
            auto setup = dm.getAudioDeviceSetup();
            setup.inputChannels.clearBit (0);
            // With the default channels in use, the device manager would choose the inputs itself
            // and ignore the cleared bit.
            setup.useDefaultInputChannels = false;
            ASSERT_EQ (dm.setAudioDeviceSetup (setup, true), juce::String());
        }

        // The stop may come through the message loop, so messages have to be pumped until it has
        // happened.
        EXPECT_TRUE (qm::test::pumpUntil ([&] { return ! transport().isPlaying(); }));
        // Goes on a little longer, so that a second call to the listener would be seen by the
        // count below.
        qm::test::pumpMessageLoop (50);
        transport().removeListener (&listener);

        EXPECT_EQ (listener.calls, 1);
        auto take = qm::test::readAudio (file);
        EXPECT_EQ (take.getNumSamples(), 4800);
        EXPECT_EQ (rampRunLength (take, first), 4800);
        ASSERT_EQ (clipsOf (*track).size(), 1);
        EXPECT_EQ (clipsOf (*track)[0]->getCurrentSourceFile(), file);
    }
}

// Samples that find the FIFO full are dropped and counted, and silence of the same length goes
// into the file. The sound after the gap therefore keeps its place in time.
TEST_F (RecordingTest, ASlowDiskLeavesASilentGapAndTheRestInPlace)
{
    auto track = addArmedTrack ("Vocal");
    auto& writerThread = engine->getDeviceManager().getRecorderThread();

    writerThread.holdWritingForTesting (true);
    auto first = record (0.0, 4 * 48000);     // longer than the FIFO holds
    // With the writer running again, another second is recorded, so that there is sound after the
    // gap to check. The dropped count and the file are read before the stop.
    writerThread.holdWritingForTesting (false);
    pumpRecording (48000);
    auto dropped = instance().getDroppedSamples (track->itemID);
    auto file = instance().getRecordingFile (track->itemID);
    transport().stop (false, false);

    auto take = qm::test::readAudio (file);
    // 4 s held and 1 s written normally: the dropped samples are part of this length, as silence.
    ASSERT_EQ (take.getNumSamples(), 5 * 48000);
    // The first sample that leaves the ramp is where the FIFO ran full.
    auto gapStart = rampRunLength (take, first);
    ASSERT_GT (dropped, 0);
    ASSERT_LT (gapStart, 4 * 48000);

    for (int j = gapStart; j < gapStart + dropped; ++j)
        ASSERT_EQ (take.getSample (0, j), 0.0f) << j;

    // From the end of the gap the ramp must continue at its true index up to the last sample,
    // which shows that the silence is exactly as long as the loss.
    EXPECT_EQ (rampRunLength (take, first, gapStart + (int) dropped), take.getNumSamples());
}

// The disk fills during a take (a file-size limit, which binds root too): the clip is as long as the
// frames that reached the file, the header says as much, and a take that got none is no take.
TEST_F (RecordingTest, ADiskThatFillsMidTakeGivesAClipAsLongAsTheFramesOnDisk)
{
    // The header the recorder writes before any sample: a 24-bit mono file of no frames.
    const auto headerBytes = [this]
    {
        const auto probe = temp.getChildFile ("header.wav");
        auto stream = std::make_unique<juce::FileOutputStream> (probe);
        // The writer owns the stream once it is made, hence the release below. Resetting the
        // writer closes the file, so that its size is final when it is measured.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        stream.release();
        writer.reset();
        return probe.getSize();
    }();
    ASSERT_GT (headerBytes, 0);

    /** Frames between the data chunk's start and the end of the file, as a reader past the header sees them. */
    const auto framesOnDisk = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* data = static_cast<const char*> (bytes.getData());

        // Starts after the 12 bytes of the RIFF header and looks for the data chunk. The samples
        // begin 8 bytes on, after the chunk's name and length. The length is taken from the file
        // size and not from the header, and dividing by 3 bytes per frame drops an unfinished
        // frame: 8 bytes left over make 2 frames.
        for (size_t i = 12; i + 8 <= bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
                return (juce::int64) (bytes.getSize() - i - 8) / 3;

        return (juce::int64) -1;
    };

    struct Case { const char* name; juce::int64 limit; bool placed; };
    const Case cases[] {
        { "full after about a second", headerBytes + 3 * 52000 + 2, true },
        { "full before the first frame", headerBytes + 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto track = addArmedTrack (c.placed ? "Placed" : "Empty");
        juce::File file;
        juce::int64 first = 0;

        {
            // The limit lasts for the recording and its stop, and is lifted at the end of the
            // scope before the take is read back. A write that fails does not hold up record(),
            // because allWritten counts a failed recorder as done.
            qm::test::FileSizeLimit disk ((rlim_t) c.limit);
            first = record (1.0, 3 * 48000);
            file = instance().getRecordingFile (track->itemID);
            transport().stop (false, false);
        }

        // Disarms this track, so that the next case records on its own track alone.
        instance().setRecordingEnabled (track->itemID, false);

        auto clips = clipsOf (*track);

        if (! c.placed)
        {
            EXPECT_TRUE (clips.isEmpty());
            EXPECT_FALSE (file.exists()) << "an empty take is deleted";
            continue;
        }

        ASSERT_EQ (clips.size(), 1);
        // Counted from the file size, so the checks below compare the clip and the header with
        // something neither of them supplied.
        const auto frames = framesOnDisk (file);
        EXPECT_GT (frames, 0);
        EXPECT_LE (frames, 52000) << "no more than the disk took";
        // 144000 samples were delivered, but the clip is only as long as the frames that reached
        // the disk.
        EXPECT_EQ (juce::roundToInt (clips[0]->getPosition().getLength() * 48000.0), frames);
        EXPECT_EQ (clips[0]->getPosition().getOffset(), 0.0);

        // The header counts just those frames, and they are the ramp as it was sung.
        EXPECT_EQ (repairTakeFile (file), 0);
        const auto take = qm::test::readAudio (file);
        EXPECT_EQ (take.getNumSamples(), frames);
        EXPECT_EQ (rampRunLength (take, first), (int) frames);
    }
}

// Turns on monitoring, click, count-in, looping and punching, then counts allocations and file
// calls while blocks go through. One of either on a real audio thread could block it and cause a
// dropout.
TEST_F (RecordingTest, TheAudioPathNeitherAllocatesNorTouchesFilesWhileRecording)
{
    auto track = addArmedTrack ("Vocal");
    input().setMonitorMode (InputDevice::MonitorMode::automatic);
    edit->clickTrackEnabled = true;
    engine->getPropertyStorage().setProperty (SettingID::countInMode, 3);
    // A loop of 0.3 s is short enough to wrap several times.
    transport().setLoopRange ({ 0.5, 0.8 });
    transport().looping = true;
    // Allocates the graph and lets pending messages run beforehand, so that one-time set-up work
    // is not counted.
    transport().ensureContextAllocated();
    qm::test::pumpMessageLoop (50);
    pump (1);   // the device manager's first callback sizes its buffers

    // The test thread plays the audio thread: only the pumping is counted.
    auto callsWhilePumping = [&] (int blocks)
    {
        // The counters live as long as this call, and their counts are read before they go.
        // Starting and stopping the transport, which may allocate and open or close files, stays
        // outside.
        qm::test::AllocationCounter allocations;
        qm::test::FileCallCounter fileCalls;
        pump (blocks);
        return std::make_pair (allocations.count(), fileCalls.count());
    };

    const auto none = std::make_pair (0, 0);
    ASSERT_TRUE (transport().record (false, false));
    EXPECT_EQ (callsWhilePumping (300), none);      // count-in, loop wraps
    transport().stop (false, false);

    // The same range now serves for punching. The transport goes back to 0 so that it passes both
    // the punch-in and the punch-out.
    transport().looping = false;
    edit->recordingPunchInOut = true;
    transport().setPosition (0.0);
    ASSERT_TRUE (transport().record (false, false));
    EXPECT_EQ (callsWhilePumping (200), none);      // count-in, punch in and out
    transport().stop (false, false);
    EXPECT_EQ (callsWhilePumping (10), none);       // after the stop

    // The counter does see file calls.
    qm::test::FileCallCounter fileCalls;
    temp.getChildFile ("seen.txt").replaceWithText ("x");
    EXPECT_GT (fileCalls.count(), 0);
}

} // namespace qm::eng::test

namespace qm::eng::test
{

TEST_F (RecordingTest, InRealTimeTheFileAndItsWaveformGrowWhileRecording)
{
    // A constant level makes the expected peak 0.5 whichever part of the take is asked for.
    device().setInputSignal (0, testSignals::constant (0.5f));
    auto track = addArmedTrack ("Vocal");
    ASSERT_TRUE (transport().record (false, false));
    auto file = instance().getRecordingFile (track->itemID);
    // Held by the test, because the manager gives up its own entry when the recording stops and
    // the peaks are read once more after that.
    auto peaks = engine->getRecordingThumbnailManager().getPeaks (file);
    ASSERT_NE (peaks, nullptr);
    ASSERT_TRUE (device().startRealtime());

    // The writer runs on a thread of its own, which a busy machine may hold back for a while: what
    // counts is that the file and its waveform grow while the take goes on.
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return transport().getPosition() >= 0.5; }));
    const auto sizeEarly = file.getSize();
    const auto lengthEarly = peaks->getLength();
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return file.getSize() > sizeEarly && peaks->getLength() > lengthEarly; }, 30000));
    // A length already reached, so the level is asked for a stretch that has peaks while the
    // waveform may still be growing.
    const auto lengthLate = peaks->getLength();
    EXPECT_TRUE (transport().isRecording());
    device().stopRealtime();

    // The level is a range from lowest to highest sample, and its end is the peak.
    EXPECT_EQ (peaks->getLevel (0, { 0.0, lengthLate }).getEnd(), 0.5f);
    EXPECT_EQ (instance().getDroppedSamples (track->itemID), 0);

    transport().stop (false, false);
    EXPECT_EQ (engine->getRecordingThumbnailManager().getPeaks (file), nullptr);
    // Whoever still holds the peaks after the stop can see from them that they are complete.
    EXPECT_TRUE (peaks->isFinished());
}

TEST_F (RecordingTest, ATakeThroughTheJackServersDevice)
{
    // First asks whether the library is already loaded and then tries to load it. If neither works
    // the test is skipped, since the machine simply has no JACK.
    if (dlopen ("libjack.so.0", RTLD_NOW | RTLD_NOLOAD) == nullptr && dlopen ("libjack.so.0", RTLD_NOW) == nullptr)
        GTEST_SKIP() << "libjack is not installed";

    qm::test::PrivateJackServer jackServer;
    // Replaces the engine from SetUp, edit first, because this take needs JACK among the device
    // types instead of the manual device.
    edit.reset();
    engine = makeEngine (std::make_unique<TakeNamingBehaviour>());
    engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<JackDeviceType>());
    auto& dm = engine->getDeviceManager().deviceManager;
    dm.setCurrentAudioDeviceType ("JACK", true);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    // Without this the device manager would pick the default channels and ignore the two set
    // below.
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.setRange (0, 2, true);

    if (dm.setAudioDeviceSetup (setup, true).isNotEmpty() || dm.getCurrentAudioDevice() == nullptr)
        GTEST_SKIP() << "no JACK server is running (the test command starts a dummy one)";

    // Lets the messages from the device change arrive before the edit is made and the inputs are
    // counted.
    qm::test::pumpMessageLoop (50);
    edit = makeEdit();
    ASSERT_GT (engine->getDeviceManager().getNumWaveInDevices(), 0);
    auto track = addTrack();
    armInput (*track);
    ASSERT_TRUE (transport().record (false, false));
    auto file = edit->getEditInputDevices().getInputInstances().getFirst()->getRecordingFile (track->itemID);

    // The JACK server drives the device here, so the test waits for the transport instead of
    // pumping samples.
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return transport().getPosition() >= 1.0; }));
    auto sizeAtOne = file.getSize();
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return transport().getPosition() >= 2.0; }));
    EXPECT_GT (file.getSize(), sizeAtOne);
    EXPECT_EQ (edit->getEditInputDevices().getInputInstances().getFirst()->getDroppedSamples (track->itemID), 0);
    transport().stop (false, false);

    auto take = qm::test::readAudio (file);
    // At least 2 s have been played. The check asks for 1.9 s to leave some margin, counted at the
    // rate the server chose, so 91200 samples at 48 kHz.
    EXPECT_GE (take.getNumSamples(), (int) (1.9 * dm.getCurrentAudioDevice()->getCurrentSampleRate()));
    // The server object is local and goes at the end of the test, while the engine lives on in the
    // fixture, so the device has to be closed first.
    dm.closeAudioDevice();
}

} // namespace qm::eng::test

namespace qm::eng::test
{

namespace
{
    // The parent sets this variable for the child; it says where to record and also that the child
    // test should run at all.
    constexpr const char* crashFolderVariable = "QM_RECORDING_CRASH_FOLDER";
}

// The child of the crash test: records the ramp in real time into the folder it is given and reports
// how much it has captured until it is killed. Skipped in an ordinary run.
TEST_F (RecordingTest, CrashChildRecordsUntilKilled)
{
    auto* folder = std::getenv (crashFolderVariable);

    if (folder == nullptr)
        GTEST_SKIP() << "only run as the crash test's child";

    // The song is in the parent's folder, so the take lands there and can be read after this
    // process is gone.
    edit = makeEdit ({}, juce::File (folder).getChildFile ("Song/Song.quillmereedit"));
    auto track = addArmedTrack ("Vocal");
    ASSERT_TRUE (transport().record (false, false));
    auto* recorder = edit->getCurrentPlaybackContext()->getRecorders().front().get();
    // std::endl flushes each line, so the parent gets it even though this process is killed and
    // has no chance to empty its buffers.
    std::cout << "pid " << (int) getpid() << std::endl;
    // Read before real time begins, so it is the exact index of the first sample in the take.
    std::cout << "first " << device().getSamplePosition() << std::endl;
    ASSERT_TRUE (device().startRealtime());

    // Has no way out: the parent ends the process in the middle of recording, with no stop and no
    // destructors.
    for (;;)
    {
        juce::Thread::sleep (20);
        std::cout << "captured " << recorder->getNumSamplesRecorded() << std::endl;
    }
}

TEST_F (RecordingTest, AKilledRecordingLeavesAValidTakeMissingAtMostItsLastQuarterSecond)
{
    auto folder = temp.getChildFile ("crash");
    folder.createDirectory();
    // The child inherits the environment at its start, so the variable is set just around that
    // call and removed again before the result is checked.
    setenv (crashFolderVariable, folder.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess child;
    auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // Runs this same test program again, with the filter letting through the child test alone.
    auto started = child.start (juce::StringArray { exe, "--gtest_filter=RecordingTest.CrashChildRecordsUntilKilled" });
    unsetenv (crashFolderVariable);
    ASSERT_TRUE (started);

    juce::int64 first = -1, captured = 0;
    juce::String childPid;
    juce::String pending;
    char buffer[256];

    // Waits for 1.5 s of captured sound at 48 kHz, so there is clearly more than the quarter
    // second that may be lost.
    while (captured < 72000)
    {
        auto n = child.readProcessOutput (buffer, sizeof (buffer));
        ASSERT_GT (n, 0) << "the child ended early";
        // A read can end in the middle of a line. The rest stays in pending until the next read
        // completes it, so that a number cut in two is not taken for a smaller one.
        pending += juce::String (buffer, (size_t) n);

        while (pending.contains ("\n"))
        {
            auto line = pending.upToFirstOccurrenceOf ("\n", false, false).trim();
            pending = pending.fromFirstOccurrenceOf ("\n", false, false);

            if (line.startsWith ("pid "))
                childPid = line.fromFirstOccurrenceOf (" ", false, false);
            else if (line.startsWith ("first "))
                first = line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
            else if (line.startsWith ("captured "))
                captured = line.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        }
    }

    // The child gets no chance to close the file, so what is on disk is what its writer had put
    // there so far.
    ASSERT_TRUE (child.kill());
    child.waitForProcessToFinish (5000);
    // Still -1 if the child did not report its start, and then the ramp could not be checked.
    ASSERT_GE (first, 0);

    // The killed child left its private home and temp folders behind.
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-tests");
    root.getChildFile ("home-" + childPid).deleteRecursively();

    for (auto& left : root.findChildFiles (juce::File::findDirectories, false, "*-" + childPid + "-*"))
        left.deleteRecursively();

    auto file = folder.getChildFile ("Song/Audio/Vocal_Take_1.wav");
    expectMono24Bit (file);
    auto take = qm::test::readAudio (file);
    // 12000 samples are a quarter of a second. The child went on recording after its last report,
    // so captured is a lower bound for what it had by the end.
    EXPECT_GE (take.getNumSamples(), captured - 12000);
    // However short the take is, everything in it must be correct, with no damaged tail.
    EXPECT_EQ (rampRunLength (take, first), take.getNumSamples());
    // A result of 0 shows that the file was already in order, although the recorder did not get to
    // close it.
    EXPECT_EQ (repairTakeFile (file), 0);
}

} // namespace qm::eng::test

namespace qm::eng::test
{

TEST (TakeFiles, TrackNamesBecomeLegalAndShortEnoughToRecord)
{
    // One hundred characters of two bytes each, so a limit in characters and one in bytes would
    // cut this name at different places.
    const auto longName = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 100);

    struct Case { juce::String name, expected; };

    // The cut falls between characters: x and 59 two-byte characters make 1 + 118 = 119 bytes, and
    // a sixtieth would make 121, over the limit of 120.
    for (auto& c : { Case { "Vocal", "Vocal" }, Case { "Vo?cal", "Vo_cal" }, Case { "a/b:c", "a_b_c" },
                     Case { "x" + longName, "x" + longName.substring (0, 59) } })
    {
        SCOPED_TRACE (c.name);
        auto legal = takeFiles::legalTrackName (c.name);
        EXPECT_EQ (legal, c.expected);
        EXPECT_LE (legal.getNumBytesAsUTF8(), 120u);
    }
}

// The shift is settled when the take starts. A plug-in added later changes the latency of the
// graph, but the sound already recorded was sung to the old one.
TEST_F (RecordingTest, AGraphRebuiltDuringATakeMovesNothing)
{
    auto track = addArmedTrack ("Vocal");
    auto other = addTrack();
    transport().ensureContextAllocated (true);
    record (1.0, 24000);

    addPlugin (other->pluginList, "test.delay");    // a latency that arrives mid-take
    // Gives the graph time to be rebuilt; the next line confirms that the new latency is in force
    // before recording goes on.
    qm::test::pumpMessageLoop (100);
    ASSERT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 37);
    pumpRecording (24000);
    transport().stop (false, false);

    auto clips = clipsOf (*track);
    ASSERT_EQ (clips.size(), 1);
    // Placed at 1.0 - 320 / 48000, about 0.99333 s. Using the new latency as well would give
    // 0.9925625 s.
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getStart(), 1.0 - shiftFor (0));
    // Both halves of 24000 samples are in the one clip, so the rebuild neither split nor shortened
    // the take.
    EXPECT_DOUBLE_EQ (clips[0]->getPosition().getLength(), 1.0);
}

} // namespace qm::eng::test

namespace qm::eng::test
{

TEST_F (RecordingTest, StopWorksInsideTheDeviceManagersOwnCall)
{
    // As the program's device-stop guard does: stop from audioDeviceStopped, which closing the
    // device calls on the message thread under the device manager's callback lock.
    struct StopGuard : public juce::AudioIODeviceCallback
    {
        TransportControl* transport = nullptr;
        bool wasRecording = false;

        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outs, int numOuts, int n,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            // The device manager mixes what its callbacks write, so this one has to write silence
            // to leave the output unchanged.
            for (int ch = 0; ch < numOuts; ++ch)
                juce::FloatVectorOperations::clear (outs[ch], n);
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}

        void audioDeviceStopped() override
        {
            // Noted before the stop, to show that the recording was still running when the device
            // manager made this call.
            wasRecording = transport->isRecording();
            transport->stop (false, false);
        }
    } guard;

    guard.transport = &transport();
    auto track = addArmedTrack ("Vocal");
    auto& dm = engine->getDeviceManager().deviceManager;
    dm.addAudioCallback (&guard);
    auto first = record (1.0, 4800);
    auto file = instance().getRecordingFile (track->itemID);

    // The whole stop happens inside this call. The checks below follow without pumping messages,
    // so the clip must exist by the time it returns, and a deadlock would hang here.
    dm.closeAudioDevice();
    dm.removeAudioCallback (&guard);

    EXPECT_TRUE (guard.wasRecording);
    EXPECT_FALSE (transport().isRecording());
    ASSERT_EQ (clipsOf (*track).size(), 1);
    // All 4800 samples delivered before the device closed must be in the file.
    EXPECT_EQ (rampRunLength (qm::test::readAudio (file), first), 4800);
}

} // namespace qm::eng::test
