/*
 * Tests how a drum kit is loaded from an id: file names are sorted into lanes, audio files are
 * read as mono at the device's rate, and lanes without a usable file take the classic kit's
 * sample. The tests write real files into temporary folders and call classifySample, readSample or
 * loadKit on them. Some files are deliberately broken, with false headers, huge frames or a named
 * pipe, to show that a bad file costs its own lane and neither the load nor a huge read.
 * Constant-valued samples of differing lengths show which file reached which lane.
 */
#include <gtest/gtest.h>

#include "drums/DrumSynth.h"
#include "drums/KitLoader.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

namespace drums = qm::drums;
namespace lanes = qm::drums::lanes;
using qm::test::identical;

namespace
{
    juce::AudioBuffer<float> constant (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        // The buffer's memory is not cleared on construction, so each channel has to be filled in
        // full.
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, samples);
        return b;
    }

    bool writeWith (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
    {
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 16, {}, 0));

        // On failure the stream still belongs to the unique_ptr above, which deletes it.
        if (writer == nullptr)
            return false;

        // A writer that was created owns the stream, so it is released here to avoid a double
        // delete. The writer is destroyed on return, which finishes the file before the caller
        // reads it.
        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // A float WAV header whose fields say whatever the test wants, followed by a few real samples.
    void writeCraftedWav (const juce::File& file, int channels, int sampleRate, juce::uint32 dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // Written as 0xffffffff, so the outer size gives a reader no useful limit.
        out.writeInt (-1);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);                             // IEEE float
        out.writeShort ((short) channels);
        out.writeInt (sampleRate);
        // Unsigned arithmetic keeps the overflow defined: 0x7fffffff Hz in mono gives 0xfffffffc.
        out.writeInt ((int) ((juce::uint32) sampleRate * (juce::uint32) channels * 4u));   // wraps as the field would
        out.writeShort ((short) (channels * 4));
        out.writeShort (32);
        out.write ("data", 4);
        // This is the claimed size only. The payload below is a fixed 4096 floats, 16384 bytes,
        // whatever the header says.
        out.writeInt ((int) dataBytes);

        for (int i = 0; i < 4096; ++i)
            out.writeFloat (0.25f);

        file.replaceWithData (out.getData(), out.getDataSize());
    }
}

TEST (KitLoader, ClassifiesFileNames)
{
    // Long words match anywhere in a name, so "bottom" counts as a tom. Short codes must stand
    // alone between spaces, hyphens, underscores or dots: "SD-2" is a snare, but "hh(2)" is
    // nothing. Where several words match, the order of the checks decides: "Snare Rim" is a rim
    // and "kick.drum.hh" a closed hat.
    const std::pair<const char*, std::optional<int>> cases[] {
        { "Open HH", lanes::openHat },      { "hihat_open", lanes::openHat },  { "OH", lanes::openHat },
        { "ohh 2", lanes::openHat },        { "HH 01", lanes::closedHat },      { "hihat", lanes::closedHat },
        { "CHH", lanes::closedHat },        { "BD_01", lanes::kick },           { "Kick", lanes::kick },
        { "Snare Rim", lanes::rim },        { "Side Stick", lanes::rim },       { "SD-2", lanes::snare },
        { "Clap!", lanes::clap },           { "Ride Bell", lanes::ride },       { "China Cymbal", lanes::crash },
        { "Crash 18", lanes::crash },       { "Floor Tom", lanes::lowTom },     { "tom lo", lanes::lowTom },
        { "Tom Hi", lanes::highTom },       { "Rack Tom 2", lanes::highTom },   { "Tom 2", lanes::midTom },
        { "bottom", lanes::midTom },        { "Perc 1", std::nullopt },         { "", std::nullopt },
        { "hh(2)", std::nullopt },          { "kick.drum.hh", lanes::closedHat },
    };

    for (const auto& [name, lane] : cases)
        EXPECT_EQ (drums::classifySample (name), lane) << name;
}

TEST (KitLoader, BuiltInIdsAndMissingFolders)
{
    const auto studio = drums::loadKit ("studio", 22050.0);
    EXPECT_EQ (studio->name, "studio");
    // The prefix is case-sensitive, so this is an unknown built-in id and not a folder.
    EXPECT_EQ (drums::loadKit ("Folder:/tmp", 22050.0)->name, "classic");

    const auto classic = drums::buildSynthKit ("classic", 22050.0);
    qm::test::TempFolder temp;
    // Only the path is made; the folder is never created.
    const auto gone = temp.getChildFile ("My Kit");

    for (const auto& id : { "folder:" + gone.getFullPathName(), juce::String ("folder:relative/path"), juce::String ("folder:") })
    {
        const auto kit = drums::loadKit (id, 22050.0);
        // Unlike an unknown built-in id, a folder id is kept as the kit's name even when every
        // lane falls back to the classic sample.
        EXPECT_EQ (kit->name, id);
        EXPECT_EQ (kit->sampleRate, 22050.0);
        for (int lane = 0; lane < drums::numLanes; ++lane)
            EXPECT_TRUE (identical (kit->samples[(size_t) lane], classic->samples[(size_t) lane])) << id << " " << lane;
    }

    // The name comes from the path text, so the folder need not exist.
    EXPECT_EQ (drums::kitDisplayName ("folder:" + gone.getFullPathName()), "My Kit");
}

TEST (KitLoader, FolderKitTakesFilesByNameInSortedOrder)
{
    qm::test::TempFolder temp;
    const auto folder = temp.getFolder();
    const double rate = 8000.0;

    // Written before "Kick 1", so taking files in order of creation would give the wrong kick.
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("kick 2.wav"), constant (1, 100, 0.2f), rate));
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("Kick 1.wav"), constant (1, 100, 0.1f), rate));
    // Sorts ahead of "hihat.WAV" and matches the same lane, so the loader must move on to the next
    // candidate when a read fails.
    ASSERT_TRUE (folder.getChildFile ("HH.wav").replaceWithText ("not audio at all"));
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("hihat.WAV"), constant (1, 50, 0.3f), rate));
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile (".clap.wav"), constant (1, 60, 0.4f), rate));
    // The contents are valid WAV, but the extension rules the file out and the crash lane stays
    // classic.
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("Crash.mp3"), constant (1, 70, 0.5f), rate));
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("Perc.wav"), constant (1, 70, 0.5f), rate));
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("snare.wav"), constant (1, 40, 0.7f), rate));
    // Needs a case-sensitive file system; elsewhere both names would mean one file.
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("SNARE.wav"), constant (1, 30, 0.6f), rate));
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    // Subfolders are not searched, so the rim lane keeps the classic sample.
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("Sub/Rim.wav"), constant (1, 70, 0.5f), rate));

    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    ASSERT_TRUE (writeWith (aiff, folder.getChildFile ("Ride.aif"), constant (1, 80, 0.5f), rate));
    ASSERT_TRUE (writeWith (flac, folder.getChildFile ("Floor Tom.flac"), constant (2, 90, -0.5f), rate));

    const auto id = "folder:" + folder.getFullPathName();
    const auto kit = drums::loadKit (id, rate);
    const auto classic = drums::buildSynthKit ("classic", rate);

    EXPECT_EQ (kit->name, id);
    // Pans come from the classic kit even for lanes filled from files.
    EXPECT_EQ (kit->pan, classic->pan);

    auto expectConstant = [&] (int lane, int length, float value)
    {
        const auto& s = kit->samples[(size_t) lane];
        // A failed ASSERT leaves just this lambda, so a wrong length skips the sample reads below
        // while the remaining lanes are still checked.
        ASSERT_EQ (s.getNumChannels(), 1) << lane;
        ASSERT_EQ (s.getNumSamples(), length) << lane;
        // The tolerance covers 16-bit rounding, whose step is about 0.00003.
        EXPECT_NEAR (s.getSample (0, 0), value, 1e-4f) << lane;
        EXPECT_NEAR (s.getSample (0, length - 1), value, 1e-4f) << lane;
    };

    expectConstant (lanes::kick, 100, 0.1f);         // "Kick 1" sorts before "kick 2" ignoring case
    expectConstant (lanes::closedHat, 50, 0.3f);     // the unreadable "HH.wav" leaves the lane to "hihat.WAV"
    expectConstant (lanes::clap, 60, 0.4f);          // hidden files count
    expectConstant (lanes::ride, 80, 0.5f);
    expectConstant (lanes::lowTom, 90, -0.5f);
    expectConstant (lanes::snare, 30, 0.6f);          // names equal but for case: upper case first

    for (int lane : { lanes::crash, lanes::rim, lanes::openHat, lanes::midTom, lanes::highTom })
        EXPECT_TRUE (identical (kit->samples[(size_t) lane], classic->samples[(size_t) lane])) << lane;
}

TEST (KitLoader, ReadsMonoCutsAndResamples)
{
    qm::test::TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // 20 seconds become 8.
    const auto longFile = temp.getChildFile ("long.wav");
    ASSERT_TRUE (qm::test::writeWav (longFile, constant (1, 20 * 4000, 0.5f), 4000.0));
    // The file holds 80000 frames, of which the first 32000 are kept.
    EXPECT_EQ (drums::readSample (formats, longFile, 4000.0).getNumSamples(), 8 * 4000);

    // Opposite channels cancel in the mono mix; level is not normalised.
    juce::AudioBuffer<float> stereo (2, 500);
    for (int i = 0; i < 500; ++i)
    {
        stereo.setSample (0, i, std::sin (i * 0.1f) * 0.6f);
        stereo.setSample (1, i, -std::sin (i * 0.1f) * 0.6f);
    }
    const auto phase = temp.getChildFile ("phase.wav");
    ASSERT_TRUE (qm::test::writeWav (phase, stereo, 48000.0));
    const auto mono = drums::readSample (formats, phase, 48000.0);
    ASSERT_EQ (mono.getNumSamples(), 500);
    EXPECT_EQ (mono.getMagnitude (0, 0, 500), 0.0f);

    const auto half = temp.getChildFile ("half.wav");
    stereo.clear (1, 0, 500);
    ASSERT_TRUE (qm::test::writeWav (half, stereo, 48000.0));
    // The mono mix is an average: a 0.6 peak on the left and silence on the right give 0.3.
    EXPECT_NEAR (drums::readSample (formats, half, 48000.0).getMagnitude (0, 0, 500), 0.3f, 1e-3f);

    // 44.1 kHz into 48 kHz, and a rate within half a hertz is taken as it is.
    const auto cd = temp.getChildFile ("cd.wav");
    // The extra 7 frames make the converted length fractional: 14707 * 48000 / 44100 is about
    // 16007.6, which must round to 16008.
    const int n = 44100 / 3 + 7;
    ASSERT_TRUE (qm::test::writeWav (cd, constant (1, n, 0.25f), 44100.0));
    const auto resampled = drums::readSample (formats, cd, 48000.0);
    EXPECT_EQ (resampled.getNumSamples(), (int) std::lround (n * 48000.0 / 44100.0));
    // Resampling must keep the level of a constant signal, read here in the middle, away from the
    // ends.
    EXPECT_NEAR (resampled.getSample (0, resampled.getNumSamples() / 2), 0.25f, 1e-4f);
    EXPECT_EQ (drums::readSample (formats, cd, 44100.4).getNumSamples(), n);

    // A missing file gives an empty buffer, the same result as an unusable one.
    EXPECT_EQ (drums::readSample (formats, temp.getChildFile ("missing.wav"), 48000.0).getNumSamples(), 0);
}

TEST (KitLoader, CraftedHeadersNeverAskForHugeReads)
{
    qm::test::TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case { int channels, rate; juce::uint32 dataBytes; };
    // At the first claimed rate, eight seconds would be about 17 billion frames, too many for a
    // 32-bit count. At 1 Hz, 4096 bytes are 1024 frames or 1024 seconds, and even eight of those
    // frames would stretch to 384000 samples at 48 kHz.
    const Case cases[] {
        { 1, 0x7fffffff, 0xfffffff0u },     // absurd rate and length
        { 1, 48000, 0xfffffff0u },          // absurd length at a normal rate
        { 64, 48000, 0xfffffff0u },         // many channels
        { 1, 1, 4096 },                     // one hertz
        { 1, -5, 4096 },                    // a negative rate
        { 300, 48000, 4096 },               // channels past JUCE's channel types
    };

    for (const auto& c : cases)
    {
        const auto file = temp.getChildFile ("crafted.wav");
        writeCraftedWav (file, c.channels, c.rate, c.dataBytes);
        const auto buffer = drums::readSample (formats, file, 48000.0);
        // The bound is eight seconds at the output rate, plus one sample for rounding.
        EXPECT_LE (buffer.getNumSamples(), 8 * 48000 + 1) << c.channels << " " << c.rate;
        // An empty result may have no channel at all, so zero is accepted as well as one.
        EXPECT_LE (buffer.getNumChannels(), 1);
    }
}

TEST (KitLoader, FilesThatWouldHangTheLoadAreUnusable)
{
    qm::test::TempFolder temp;
    const auto folder = temp.getFolder();
    const double rate = 8000.0;

    // 1,441 float channels: a frame wider than the WAV reader's scratch space.
    const auto wide = folder.getChildFile ("Clap.wav");
    // A frame is 1441 * 4 = 5764 bytes, and the header claims two of them. The 16384 bytes of
    // payload really hold that much.
    writeCraftedWav (wide, 1441, 48000, 1441 * 4 * 2);

    // Opening a named pipe blocks until something writes to it.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Snare.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (qm::test::writeWav (folder.getChildFile ("Kick.wav"), constant (1, 100, 0.1f), rate));

    // Shared and captured by value, so a call that outlasts its time limit still writes to live
    // memory and not to a finished test's stack. It starts with one sample, so a length of 0 later
    // proves that readSample's result was stored.
    auto samples = std::make_shared<juce::AudioBuffer<float>> (juce::AudioBuffer<float> (1, 1));
    ASSERT_TRUE (qm::test::finishesWithin (1000, [samples, wide]
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        *samples = drums::readSample (formats, wide, 48000.0);
    }));
    EXPECT_EQ (samples->getNumSamples(), 0);

    // The outer pointer is the shared slot that the lambda fills, and the inner one is the kit
    // itself.
    auto kit = std::make_shared<std::shared_ptr<qm::KitSamples>>();
    const auto id = "folder:" + folder.getFullPathName();
    ASSERT_TRUE (qm::test::finishesWithin (1000, [kit, id, rate] { *kit = drums::loadKit (id, rate); }));

    const auto classic = drums::buildSynthKit ("classic", rate);
    // The good kick must still load beside the two unusable files.
    EXPECT_EQ ((*kit)->samples[(size_t) lanes::kick].getNumSamples(), 100);

    for (int lane : { lanes::snare, lanes::clap })
        EXPECT_TRUE (identical ((*kit)->samples[(size_t) lane], classic->samples[(size_t) lane])) << lane;
}

TEST (KitLoader, KeepsEightSecondsAtTheFilesOwnRate)
{
    qm::test::TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // 9 seconds at each rate, 16-bit so the fixtures stay small; above 384 kHz a file is unusable.
    struct Case { double fileRate, deviceRate; int expected; };
    // The cut is counted in the file's own frames: 8 * 384000 = 3072000 are read, then converted
    // to 384000 at 48 kHz. A limit of 384000 source frames would leave a single second.
    const Case cases[] {
        { 384000.0, 384000.0, 8 * 384000 },
        { 384000.0, 48000.0,  8 * 48000 },
        { 192000.0, 48000.0,  8 * 48000 },
        { 400000.0, 48000.0,  0 },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.getChildFile ("long.wav");
        ASSERT_TRUE (qm::test::writeWav (file, constant (1, (int) (9 * c.fileRate), 0.5f), c.fileRate, 16));
        const auto sample = drums::readSample (formats, file, c.deviceRate);
        EXPECT_EQ (sample.getNumSamples(), c.expected) << c.fileRate << " into " << c.deviceRate;

        // Reading close to the end shows that the last second holds audio and not padding. The
        // check on expected avoids index -10 for the refused file.
        if (c.expected > 0)
            EXPECT_NEAR (sample.getSample (0, c.expected - 10), 0.5f, 1e-3f);
    }
}
