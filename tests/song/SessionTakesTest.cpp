/*
 * Checks how takes are counted, chosen, shifted, recovered and cleared of duplicates, and how the
 * recording offset is measured and stored. The tests write audio files and put take lists straight
 * into a clip's state, so just one of them really records: the calibration test, which goes from
 * probe to stored offset to recorded click. Two things on disk are shared between steps: the
 * song's folder, where recovery finds its files and duplicate removal deletes them, and the
 * settings file reached through the engine, which holds the offset and the measured latencies.
 */
#include "tests/song/SessionTestKit.h"

#include "audio/LatencyProbe.h"
#include "engine/core/IDs.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/SourceFileReference.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/testing/ManualDevicePump.h"
#include "tests/support/FileSizeLimit.h"

namespace qm::test
{

class SessionTakesTest : public SessionTest
{
protected:
    // Opened as the fixture is built. The song starts with no tracks, so the tests add their own.
    std::unique_ptr<Session> s = open();

    /** A clip of the first file that lists every file as a take. */
    eng::Clip* clipWithTakes (const juce::Array<juce::File>& files)
    {
        // Repeated calls share track 0: the first one adds it, later ones put further clips there.
        if (s->trackCount() == 0)
            s->addTrack ("Vocal", false);

        auto* clip = s->importAudio (0, files[0], 0.0);
        listTakes (*clip, files);
        return clip;
    }

    // Adds one TAKE per file in the given order, so a take's index is its place in the list. No
    // undo manager is passed, so this adds no undo step.
    void listTakes (eng::Clip& clip, const juce::Array<juce::File>& files)
    {
        juce::ValueTree takes (eng::IDs::TAKES);

        for (auto& f : files)
            takes.appendChild (juce::ValueTree (eng::IDs::TAKE, { { eng::IDs::source, eng::SourceFileReference::sourceTextFor (*s->edit, f) } }), nullptr);

        clip.state.appendChild (takes, nullptr);
    }

    // Numbered from 1 and half a second each, with names that follow the pattern of recorded
    // takes.
    juce::Array<juce::File> takeFiles (int n, const juce::String& name = "Vocal")
    {
        juce::Array<juce::File> files;

        for (int i = 1; i <= n; ++i)
            files.add (writeWav (audioFolder().getChildFile (name + "_Take_" + juce::String (i) + ".wav"), 0.5));

        return files;
    }
};

TEST_F (SessionTakesTest, CountingCurrentAndChosenTakes)
{
    auto* plain = clipWithTakes ({ writeWav (audioFolder().getChildFile ("plain.wav"), 0.5) });
    // Without a take list a clip counts as a single take, and there is no take file to name.
    plain->state.removeChild (plain->state.getChildWithName (eng::IDs::TAKES), nullptr);
    EXPECT_EQ (s->takeCount (plain), 1);
    EXPECT_EQ (s->currentTake (plain), 0);
    EXPECT_EQ (takeFile (plain, 0), juce::File());

    const auto files = takeFiles (3);
    auto* clip = clipWithTakes (files);
    EXPECT_EQ (s->takeCount (clip), 3);
    EXPECT_EQ (takeFile (clip, 2), files[2]);
    // With no stored index the current take is found from the clip's source file, here the third
    // in the list.
    eng::SourceFileReference (*s->edit, clip->state, eng::IDs::source).setToDirectFileReference (files[2], false);
    EXPECT_EQ (s->currentTake (clip), 2);

    struct Case { int stored; int expected; };
    // A stored index goes before the source file and is held within the list of three: 7 becomes 2
    // and -1 becomes 0. The value 1 wins although the clip still plays files[2].
    for (auto c : { Case { 7, 2 }, Case { -1, 0 }, Case { 1, 1 } })
    {
        clip->state.setProperty (keys::take, c.stored, nullptr);
        EXPECT_EQ (s->currentTake (clip), c.expected) << c.stored;
    }

    clip->state.removeProperty (keys::take, nullptr);
    // Indexes 3 and -1 lie just outside 0 to 2. Unlike a stored index they are refused, not
    // clamped, and must leave no undo step.
    const auto steps = undoNames (*s).size();
    EXPECT_FALSE (s->chooseTake (clip, 3));
    EXPECT_FALSE (s->chooseTake (clip, -1));
    EXPECT_EQ (undoNames (*s).size(), steps);

    ASSERT_TRUE (s->chooseTake (clip, 0));
    EXPECT_EQ (dynamic_cast<eng::WaveAudioClip*> (clip)->getCurrentSourceFile(), files[0]);
    EXPECT_EQ (s->currentTake (clip), 0);
    EXPECT_EQ (undoNames (*s)[0], "Choose take");
    // One undo puts back both things the choice changed: the source file and the stored index,
    // which was absent before.
    s->undo();
    EXPECT_EQ (dynamic_cast<eng::WaveAudioClip*> (clip)->getCurrentSourceFile(), files[2]);
    EXPECT_FALSE (clip->state.hasProperty (keys::take));
}

TEST_F (SessionTakesTest, RecordedTakesAndLiningThemUp)
{
    s->addTrack ("Vocal", false);
    const auto steps = undoNames (*s).size();
    EXPECT_FALSE (s->shiftRecordings (1.0));
    EXPECT_EQ (undoNames (*s).size(), steps);

    struct Case { juce::String path; bool recorded; };
    // A recorded take lies in the audio folder, subfolders included, and has "_Take_" in its name
    // in exactly that case. The second row fails on the small t, the third on the folder.
    const Case cases[] = { { "Audio/Sub/Vocals_Take_3.wav", true }, { "Audio/Vocals_take_3.wav", false },
                           { "Elsewhere/Vocals_Take_3.wav", false } };

    for (const auto& c : cases)
    {
        // Placed where it lies (an import would copy it into "Audio").
        auto* clip = s->track (0)->insertWaveClip ("take", writeWav (song.folder.getChildFile (c.path), 2.0), { { 0.1, 2.1 }, 0.0 }, false).get();
        EXPECT_EQ (isRecordedTake (clip, audioFolder()), c.recorded) << c.path;
    }

    EXPECT_EQ (s->recordingCount(), 1);
    auto* take = s->track (0)->getClips()[0].get();
    auto* other = s->track (0)->getClips()[1].get();
    // 0.1 - 0.3 would start the take at -0.2. It stops at 0 instead and loses the 0.2 s that would
    // lie before the song: the length goes from 2.0 to 1.8 and the offset to 0.2, so the audio
    // that is left still moves by the full 0.3.
    ASSERT_TRUE (s->shiftRecordings (-0.3));
    EXPECT_EQ (undoNames (*s)[0], "Line up recordings");
    EXPECT_EQ (take->getPosition().getStart(), 0.0);
    EXPECT_NEAR (take->getPosition().getLength(), 1.8, 1e-9);
    EXPECT_NEAR (take->getPosition().getOffset(), 0.2, 1e-9);
    EXPECT_EQ (other->getPosition().getStart(), 0.1);

    // A take of 0.05 s moved back by a second would be trimmed away whole. A rest of 0.01 s is
    // kept, hence the offset of 0.05 - 0.01 = 0.04.
    take->setPosition ({ { 0.0, 0.05 }, 0.0 });
    ASSERT_TRUE (s->shiftRecordings (-1.0));
    EXPECT_NEAR (take->getPosition().getLength(), 0.01, 1e-9);
    EXPECT_NEAR (take->getPosition().getOffset(), 0.04, 1e-9);
}

TEST_F (SessionTakesTest, TheRecordingOffsetIsClampedAppliedAndReadAfresh)
{
    struct Case { double given, stored; };
    // The offset is held to 500 ms either way, and the clamped value, not the given one, must
    // reach the inputs.
    for (auto c : { Case { 750.0, 500.0 }, Case { -1000.0, -500.0 }, Case { 12.5, 12.5 } })
    {
        s->setRecordingOffsetMs (c.given);
        EXPECT_EQ (s->recordingOffsetMs(), c.stored);

        for (auto* input : engine->getDeviceManager().getWaveInputDevices())
            EXPECT_EQ (input->getRecordAdjustmentMs(), c.stored);
    }

    // Another song (or program) writes the file: the next read sees it.
    auto file = measuredLatencyFile (*engine);
    // Written past the session, so a value it had kept in memory would now be out of date.
    file->setValue ("recordingOffsetMs", 3.0);
    file->saveIfNeeded();
    EXPECT_EQ (s->recordingOffsetMs(), 3.0);

    // A device change hands the stored offset to every input.
    engine->getDeviceManager().getWaveInDevice (0)->setRecordAdjustmentMs (0.0);
    // Synchronous, so the listeners have run by the time the next line looks.
    engine->getDeviceManager().sendSynchronousChangeMessage();
    EXPECT_EQ (engine->getDeviceManager().getWaveInDevice (0)->getRecordAdjustmentMs(), 3.0);
}

TEST_F (SessionTakesTest, AMeasuredRoundTripSetsTheOffsetAndIsKeptPerDevice)
{
    eng::ManualDeviceLayout layout;
    layout.name = "Probe Device";
    layout.inputLatencySamples = 200;
    layout.outputLatencySamples = 320;
    ASSERT_EQ (eng::manualDevice::open (engine->getDeviceManager().deviceManager, layout), "");
    pumpMessageLoop (20);

    // The device reports 200 + 320 = 520 samples, and the offset covers the rest: 1000 - 520 = 480
    // samples, or 10 ms at 48 kHz. The file keeps the raw 1000 under the device's name.
    s->storeMeasuredLatency ("Probe Device", 1000);
    EXPECT_NEAR (s->recordingOffsetMs(), 10.0, 1e-9);
    EXPECT_EQ (measuredLatencyFile (*engine)->getIntValue ("Probe Device"), 1000);
}

TEST_F (SessionTakesTest, AFullDiskKeepsTheStoredLatenciesByteForByte)
{
    const auto file = measuredLatencyFile (*engine)->getFile();
    // The long name makes sure that the new entry needs more than the ten spare bytes allowed
    // below.
    const auto longName = "Probe Device " + juce::String::repeatedString ("x", 200);

    struct Case { const char* change; std::function<void()> apply; std::function<bool()> stored; };
    const Case cases[] = {
        { "the recording offset", [&] { s->setRecordingOffsetMs (12.5); },
                                  [&] { return s->recordingOffsetMs() == 12.5; } },
        { "a measured round trip", [&] { s->storeMeasuredLatency (longName, 1000); },
                                   [&] { return measuredLatencyFile (*engine)->getIntValue (longName) == 1000; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        // Written anew for each row, so the second starts without what the first one stored.
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                           "  <VALUE name=\"Old Device\" val=\"900\"/>\n</PROPERTIES>\n"));
        const auto old = bytesOf (file);
        const auto names = fileNamesIn (file.getParentDirectory());

        {
            // The old content would fit under this limit, the new one doesn't. The inner block
            // lifts the limit before the checks.
            FileSizeLimit disk ((rlim_t) old.getSize() + 10);
            c.apply();
        }

        EXPECT_EQ (bytesOf (file), old);
        EXPECT_EQ (fileNamesIn (file.getParentDirectory()), names) << "no temporary left";
        // The failed value must not live on in memory either, or the song would use a setting that
        // is gone at the next start.
        EXPECT_FALSE (c.stored());

        c.apply();
        EXPECT_TRUE (c.stored());
        EXPECT_EQ (measuredLatencyFile (*engine)->getIntValue ("Old Device"), 900);
    }
}

/** The device's real round trip differs from what it reports: the probe measures it, the stored
    offset makes up the difference, and a take of the song's own output lines up with its clip. */
TEST_F (SessionTakesTest, CalibrationLinesATakeOfTheSongsOutputUpWithItsClip)
{
    // The device reports 96 + 128 = 224 samples, which leaves 476 of the 700, about 9.9 ms, for
    // the stored offset to make up.
    constexpr int roundTrip = 700;
    auto& audioDevices = engine->getDeviceManager().deviceManager;
    eng::ManualDeviceLayout layout;
    layout.name = "Loop Device";
    layout.inputLatencySamples = 96;
    layout.outputLatencySamples = 128;
    ASSERT_EQ (eng::manualDevice::open (audioDevices, layout), "");
    pumpMessageLoop (20);
    auto* device = eng::manualDevice::current (audioDevices);
    ASSERT_TRUE (device->loopOutputToInput (0, 0, roundTrip));

    std::optional<int> measured;
    {
        // The block ends the probe before the session records through the same device.
        LatencyProbe probe (audioDevices, 0, 0, 48000.0);
        probe.onResult = [&measured] (std::optional<int> r) { measured = r; };
        probe.start();
        // The probe advances on device time, so its whole length and 480 samples more are pumped;
        // the result is then awaited on the message loop.
        ASSERT_TRUE (device->pumpSamples (probe.getTotalSamples() + 480));
        ASSERT_TRUE (pumpUntil ([&measured] { return measured.has_value(); }, 3000));
    }
    ASSERT_EQ (measured, std::optional<int> (roundTrip));
    s->storeMeasuredLatency (device->getName(), *measured);

    // One click 25 ms into a clip at 1 s; the master limiter's latency stays in the graph.
    juce::AudioBuffer<float> click (1, 24000);
    click.clear();
    // Sample 1200 at 48 kHz is 25 ms, so with the clip at 1 s the click belongs at 1.025 s in the
    // song.
    click.setSample (0, 1200, 0.5f);
    const auto music = audioFolder().getChildFile ("Music.wav");
    ASSERT_TRUE (qm::test::writeWav (music, click, 48000.0));
    s->addTrack ("Music", false);
    s->importAudio (0, music, 1.0);
    s->addTrack ("Vocal", false);
    s->setInput (1, "Input 1");
    s->setArmed (1, true);
    s->lowLatencyMonitoring = false;
    s->edit->getTransport().ensureContextAllocated (true);
    pumpMessageLoop (50);
    ASSERT_GT (s->edit->getCurrentPlaybackContext()->getLatencySamples(), 0);

    bool finished = false;
    s->onRecordingFinished = [&finished] { finished = true; };
    s->setPosition (0.5);
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());

    // Eight pieces of 12000 samples are two seconds, from 0.5 to about 2.5 s, which takes in the
    // click.
    for (int i = 0; i < 8; ++i)
    {
        device->pumpSamples (12000);
        pumpMessageLoop (20);
    }

    s->toggleRecord();
    ASSERT_TRUE (pumpUntil ([&finished] { return finished; }));

    auto* take = dynamic_cast<eng::WaveAudioClip*> (s->track (1)->getClips().getFirst().get());
    ASSERT_NE (take, nullptr);
    const auto recorded = readAudio (take->getCurrentSourceFile());
    int heard = -1;

    // Finds the first sample above 0.25, half the height of the click.
    for (int i = 0; i < recorded.getNumSamples() && heard < 0; ++i)
        if (std::abs (recorded.getSample (0, i)) > 0.25f)
            heard = i;

    ASSERT_GE (heard, 0);
    const auto position = take->getPosition();
    // Turns a place in the file into song time: the clip's start plus the sample's time in the
    // file, less the part the offset skips. It must match to within half a sample.
    EXPECT_NEAR (position.getStart() + heard / 48000.0 - position.getOffset(), 1.025, 0.5 / 48000.0);
}

TEST_F (SessionTakesTest, InterruptedTakesAreRecoveredOnceInPathOrder)
{
    const auto old = writeWav (audioFolder().getChildFile ("Old_Take_1.wav"), 0.5);
    ASSERT_TRUE (s->save());
    // An hour older than the saved song, so recovery passes this file over even though no clip
    // uses it.
    old.setLastModificationTime (editFile().getLastModificationTime() - juce::RelativeTime::hours (1));

    const auto files = takeFiles (2, "Vocal");
    // A take whose header still says 0 bytes of data.
    {
        juce::MemoryBlock bytes;
        files[1].loadFileAsData (bytes);
        auto* data = static_cast<char*> (bytes.getData());
        // Byte 36 is where the data chunk starts after a 16-byte format chunk; other chunks may
        // push it further on. The bound keeps the chunk's name and size field inside the buffer.
        for (int i = 36; i + 8 <= (int) bytes.getSize(); ++i)
            if (std::memcmp (data + i, "data", 4) == 0)
            {
                std::memset (data + i + 4, 0, 4);
                break;
            }
        ASSERT_TRUE (files[1].replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto listed = takeFiles (1, "Listed");
    s->addTrack ("Vocal", false);
    auto* clip = s->importAudio (0, writeWav (audioFolder().getChildFile ("Lead.wav"), 0.5), 0.0);
    // Puts the Listed take in use as a take of another clip, so recovery must leave it out.
    listTakes (*clip, listed);

    EXPECT_EQ (s->recoverTakes(), 2);
    ASSERT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getName(), "Recovered");
    const auto& recovered = s->track (1)->getClips();
    ASSERT_EQ (recovered.size(), 2);
    EXPECT_EQ (dynamic_cast<eng::WaveAudioClip*> (recovered[0].get())->getCurrentSourceFile(), files[0]);
    EXPECT_EQ (dynamic_cast<eng::WaveAudioClip*> (recovered[1].get())->getCurrentSourceFile(), files[1]);
    // Recovered takes lie end to end: the second starts where the first, 0.5 s long, ends. Its
    // length is the full half second in spite of the zeroed header.
    EXPECT_NEAR (recovered[1]->getPosition().getStart(), 0.5, 1e-9);
    EXPECT_NEAR (recovered[1]->getPosition().getLength(), 0.5, 1e-3);

    // Nothing new: nothing placed, and never a second "Recovered".
    writeWav (audioFolder().getChildFile ("Vocal_Take_9.wav"), 0.5);
    // The two files recovered before now belong to clips, so just the new one counts, and it joins
    // the existing track.
    EXPECT_EQ (s->recoverTakes(), 1);
    EXPECT_EQ (s->trackCount(), 2);
    EXPECT_EQ (s->track (1)->getClips().size(), 3);
}

// A take killed before the recorder's first header refresh: a header and no frames. Nothing to
// recover, so no "Recovered" track and the file left alone; and no path makes a clip of no length.
TEST_F (SessionTakesTest, ATakeWithNoFramesIsNeitherRecoveredNorPlaced)
{
    const auto empty = audioFolder().getChildFile ("Vocal_Take_1.wav");
    {
        audioFolder().createDirectory();
        auto stream = std::make_unique<juce::FileOutputStream> (empty);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream from here on; without the release it would be deleted twice.
        // The end of the block closes the file.
        stream.release();
        writer->flush();
    }
    const auto bytes = bytesOf (empty);
    ASSERT_GT (bytes.getSize(), 0u);

    EXPECT_EQ (s->recoverTakes(), 0);
    EXPECT_EQ (s->trackCount(), 0) << "no \"Recovered\" track";
    EXPECT_EQ (bytesOf (empty), bytes);

    s->addTrack ("Vocal", false);
    EXPECT_EQ (s->importAudio (0, empty, 1.0), nullptr);
    EXPECT_EQ (s->track (0)->getClips().size(), 0);
    // Start and end are equal, so the range has no length. A MIDI clip is refused by the same
    // rule.
    EXPECT_EQ (s->track (0)->insertWaveClip ("Empty", empty, { { 1.0, 1.0 }, 0.0 }, false), nullptr);
    EXPECT_EQ (s->track (0)->insertMIDIClip ("Empty", { 2.0, 2.0 }), nullptr);
    EXPECT_EQ (s->track (0)->getClips().size(), 0);
    EXPECT_TRUE (empty.existsAsFile());
}

TEST_F (SessionTakesTest, DuplicatedClipsAreRemovedAndOnlyUnusedFilesDeleted)
{
    s->addTrack ("A", false);
    s->addTrack ("B", false);
    const auto a = writeWav (audioFolder().getChildFile ("a.wav"), 0.5);
    const auto same = audioFolder().getChildFile ("same.wav");
    ASSERT_TRUE (a.copyFileTo (same));
    const auto differs = audioFolder().getChildFile ("differs.wav");
    {
        juce::MemoryBlock bytes;
        a.loadFileAsData (bytes);
        // Flips one bit in the last byte, so a comparison of sizes or of the beginnings of the
        // files would take the two for equal.
        static_cast<char*> (bytes.getData())[bytes.getSize() - 1] ^= 1;
        differs.replaceWithData (bytes.getData(), bytes.getSize());
    }

    s->importAudio (0, a, 1.0);
    s->importAudio (1, a, 1.0);                 // another track: kept
    // Half a millisecond from the clip at 1.0 counts as the same place; two milliseconds, as in
    // the next line, don't.
    s->importAudio (0, a, 1.0005);              // removed
    s->importAudio (0, a, 1.002);               // kept
    s->importAudio (0, same, 1.0);              // equal bytes: removed, file deleted
    s->importAudio (0, differs, 1.0);           // one byte differs: kept
    // Two of the five clips on track 0 go. Other clips still play a.wav, so it stays, while
    // same.wav has no user left.
    EXPECT_EQ (s->removeDuplicateClips (true), 2);
    EXPECT_EQ (s->track (0)->getClips().size(), 3);
    EXPECT_EQ (s->track (1)->getClips().size(), 1);
    EXPECT_TRUE (a.existsAsFile());
    EXPECT_FALSE (same.existsAsFile());

    // A removed duplicate whose file is another clip's loop pass keeps its file.
    const auto pass = audioFolder().getChildFile ("pass.wav");
    ASSERT_TRUE (a.copyFileTo (pass));
    s->importAudio (1, pass, 1.0);
    auto* lister = s->importAudio (1, differs, 5.0);
    // The clip of pass.wav matches the one of a.wav on this track and goes, but the file is still
    // named in this take list.
    listTakes (*lister, { pass });
    EXPECT_EQ (s->removeDuplicateClips (true), 1);
    EXPECT_TRUE (pass.existsAsFile());

    // Zero-length files match only the same file; at song open nothing is deleted.
    const auto empty1 = audioFolder().getChildFile ("e1.wav"), empty2 = audioFolder().getChildFile ("e2.wav");
    empty1.create();
    empty2.create();
    auto* t = s->track (0);
    // Empty files are equal byte for byte, which proves nothing, so e2 stays; the second e1 goes
    // because it is the same file. The range is given outright, as the files have no length to
    // take it from.
    for (auto& f : { empty1, empty2, empty1 })
        t->insertWaveClip ("e", f, { { 10.0, 11.0 }, 0.0 }, false);
    EXPECT_EQ (s->removeDuplicateClips (false), 1);
    EXPECT_TRUE (empty1.existsAsFile());
}

} // namespace qm::test
