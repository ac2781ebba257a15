#include "tests/engine/PlaybackTestKit.h"

#include "engine/core/AudioFileManager.h"
#include "engine/playback/LiveClipReader.h"
#include "engine/playback/PcmWavReader.h"
#include "engine/playback/ReaderPool.h"
#include "tests/support/HeapPeak.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm::eng::test
{

namespace
{
    /** A WAV file written byte by byte, so headers, odd chunks and short files are as the case says. */
    struct WavSpec
    {
        int formatTag = 1;          // 1 PCM, 3 float, 0xfffe extensible (with subFormat), anything else
        int subFormat = 1;
        int bits = 24, channels = 2, frames = 30011;
        bool chunksBeforeData = false;      // an odd-length LIST and an unknown chunk, padded
        juce::int64 dataBytesPresent = -1;  // fewer than the header says where the file ends early
        juce::uint32 declaredDataBytes = 0; // 0: what the frames take
        int sampleRate = 44100;
        bool audioRange = false;            // float samples within +-1.5 rather than any bits
    };

    juce::File writeWav (const juce::File& file, const WavSpec& s, juce::uint32 seed = 1)
    {
        const auto bytesPerFrame = s.channels * s.bits / 8;
        const auto dataBytes = (juce::int64) s.frames * bytesPerFrame;
        const auto extensible = s.formatTag == 0xfffe;
        juce::MemoryOutputStream fmt, out;
        fmt.writeShort ((short) s.formatTag);
        fmt.writeShort ((short) s.channels);
        fmt.writeInt (s.sampleRate);
        fmt.writeInt (s.sampleRate * bytesPerFrame);
        fmt.writeShort ((short) bytesPerFrame);
        fmt.writeShort ((short) s.bits);

        if (extensible)
        {
            const unsigned char tail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            fmt.writeShort (22);
            fmt.writeShort ((short) s.bits);
            fmt.writeInt (s.channels == 2 ? 3 : 0);
            fmt.writeInt (s.subFormat);
            fmt.write (tail, sizeof (tail));
        }

        out.write ("RIFF", 4);
        out.writeInt (0);   // set below
        out.write ("WAVEfmt ", 8);
        out.writeInt ((int) fmt.getDataSize());
        out << fmt.getMemoryBlock();

        if (s.chunksBeforeData)
        {
            out.write ("LIST", 4);
            out.writeInt (15);      // odd: a pad byte follows
            out.write ("INFOINAM", 8);
            out.writeInt (3);
            out.write ("ab", 3);
            out.writeByte (0);
            out.write ("junk", 4);
            out.writeInt (5);
            out.write ("xyzw", 5);
            out.writeByte (0);
        }

        out.write ("data", 4);
        out.writeInt ((int) (s.declaredDataBytes != 0 ? s.declaredDataBytes : (juce::uint32) dataBytes));

        juce::Random random ((juce::int64) seed);
        const auto present = s.dataBytesPresent >= 0 ? s.dataBytesPresent : dataBytes;

        if (s.audioRange)
            for (juce::int64 i = 0; i < present / 4; ++i)
                out.writeFloat (random.nextFloat() * 3.0f - 1.5f);
        else
            for (juce::int64 i = 0; i < present; ++i)
                out.writeByte ((char) random.nextInt (256));

        auto bytes = out.getMemoryBlock();
        const auto riffLength = (juce::uint32) bytes.getSize() - 8;
        bytes.copyFrom (&riffLength, 4, 4);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    /** JUCE's reader, as offline pools make it. */
    std::unique_ptr<juce::AudioFormatReader> juceReaderFor (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return AudioFileManager::createReaderFor (formats, file, 1 << 16);
    }

    /** Reads span after span into stereo buffers from both readers, each buffer first filled with a
        value of its own so a sample either leaves unwritten shows. */
    void expectSameReads (juce::AudioFormatReader& ours, juce::AudioFormatReader& reference,
                          const std::vector<std::pair<juce::int64, int>>& spans, int numDestChannels = 2)
    {
        for (auto [start, num] : spans)
        {
            juce::AudioBuffer<float> got (numDestChannels, num + 3), want (numDestChannels, num + 3);
            got.clear();
            want.clear();

            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                juce::FloatVectorOperations::fill (got.getWritePointer (ch, 1), 7.0f, num);
                juce::FloatVectorOperations::fill (want.getWritePointer (ch, 1), -3.0f, num);
            }

            EXPECT_TRUE (ours.read (&got, 1, num, start, true, true));
            EXPECT_TRUE (reference.read (&want, 1, num, start, true, true));

            if (! qm::test::identical (got, want))
            {
                ADD_FAILURE() << "reading " << num << " from " << start;
                return;
            }
        }
    }

    /** From before the start to past the end in blocks of varying size, then jumps back and forth. */
    std::vector<std::pair<juce::int64, int>> spansOver (juce::int64 length)
    {
        std::vector<std::pair<juce::int64, int>> spans;
        juce::Random random (7);

        for (juce::int64 at = -37; at < length + 60;)
        {
            const auto num = 1 + random.nextInt (1500);
            spans.emplace_back (at, num);
            at += num;
        }

        for (juce::int64 at : { length / 2, juce::int64 (3), length - 5, length / 3, juce::int64 (-2000), length + 10 })
            spans.emplace_back (at, 1000);

        return spans;
    }
}

TEST (PcmWavReaderTest, ReadsWhatJucesReaderReadsBitForBit)
{
    qm::test::TempFolder temp;

    const WavSpec cases[] = {
        { 1, 1, 16, 2, 30011 },
        { 1, 1, 24, 2, 30011 },
        { 1, 1, 32, 2, 30011 },
        { 3, 1, 32, 2, 30011 },
        { 1, 1, 16, 1, 20001 },
        { 1, 1, 24, 1, 20001 },
        { 3, 1, 32, 1, 20001 },
        { 1, 1, 32, 1, 20001 },
        { 1, 1, 24, 3, 20001 },
        { 1, 1, 16, 5, 9001 },
        { 0xfffe, 1, 24, 2, 20001, true },
        { 0xfffe, 3, 32, 2, 20001 },
        { 0xfffe, 1, 16, 1, 999, true },
        { 3, 1, 32, 2, 3, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("format %x/%d, %d bits, %d channels", c.formatTag, c.subFormat, c.bits, c.channels));
        auto file = writeWav (temp.getChildFile ("clip.wav"), c);
        auto reference = juceReaderFor (file);
        ASSERT_NE (reference, nullptr);

        for (auto vectorBits : { 0, 128, 256 })
        {
            SCOPED_TRACE (vectorBits);
            auto ours = PcmWavReader::create (file, *reference, vectorBits);
            ASSERT_NE (ours, nullptr);
            EXPECT_EQ (ours->lengthInSamples, c.frames);
            EXPECT_EQ (ours->numChannels, (unsigned int) c.channels);
            EXPECT_EQ (ours->sampleRate, 44100.0);
            expectSameReads (*ours, *reference, spansOver (c.frames));
        }

        // One channel of a file with more, or a mono file on one channel.
        auto ours = PcmWavReader::create (file, *reference);
        expectSameReads (*ours, *reference, { { -5, 300 }, { c.frames - 100, 200 } }, 1);
    }
}

// A file that ends before its header says (an interrupted copy) is as long as the whole frames it
// holds, for both readers.
TEST (PcmWavReaderTest, AFileEndingBeforeItsHeaderSaysIsAsLongAsTheFramesItHolds)
{
    qm::test::TempFolder temp;

    struct Case
    {
        WavSpec spec;
        juce::int64 lengthInSamples;
    };

    const Case cases[] = {
        // Ends in the middle of a frame, and of a sample.
        { { 1, 1, 24, 2, 20000, false, 12345 * 6 + 4 }, 12345 },
        { { 1, 1, 16, 1, 20000, false, 777 * 2 + 1 }, 777 },
        { { 3, 1, 32, 2, 5000, false, 0 }, 0 },
        // A header claiming the most a WAV can hold.
        { { 1, 1, 24, 2, 20000, true, 20000 * 6, 0xfffffffc }, 20000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.spec.dataBytesPresent);
        auto file = writeWav (temp.getChildFile ("short.wav"), c.spec);
        auto reference = juceReaderFor (file);
        ASSERT_NE (reference, nullptr);
        auto ours = PcmWavReader::create (file, *reference);
        ASSERT_NE (ours, nullptr);
        EXPECT_EQ (ours->lengthInSamples, c.lengthInSamples);
        expectSameReads (*ours, *reference, spansOver (c.spec.frames + 100));
        expectSameReads (*ours, *reference, { { c.lengthInSamples - 3000, 4000 }, { 1, 1 } });
    }

    // A file cut short while a reader has it open reads silence past its new end.
    auto file = writeWav (temp.getChildFile ("cut.wav"), { 1, 1, 24, 2, 30000 });
    auto reference = juceReaderFor (file);
    auto ours = PcmWavReader::create (file, *reference);
    ASSERT_NE (ours, nullptr);
    expectSameReads (*ours, *reference, { { 0, 100 } });
    std::filesystem::resize_file (file.getFullPathName().toStdString(), 44 + 1000 * 6);
    auto cutReference = juceReaderFor (file);
    expectSameReads (*ours, *cutReference, { { 20000, 5000 }, { 900, 200 } });
}

TEST (PcmWavReaderTest, ReadsFarPastTheEndAsSilenceAndWritesNoMoreThanAsked)
{
    qm::test::TempFolder temp;
    constexpr int frames = 20000, num = 100, sentinel = 7;

    for (auto bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        auto file = writeWav (temp.getChildFile ("clip.wav"), { 1, 1, bits, 2, frames });
        auto reference = juceReaderFor (file);
        auto ours = PcmWavReader::create (file, *reference);
        ASSERT_NE (ours, nullptr);

        // 2^32 frames and more past the start: the distance to the end no longer fits an int.
        for (auto start : { ((juce::int64) 1 << 32) + frames - 3000, ((juce::int64) 1 << 40) + frames - 4000 })
        {
            SCOPED_TRACE (start);
            juce::AudioBuffer<float> dest (2, 4000);
            dest.clear();

            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (dest.getWritePointer (ch, num), (float) sentinel, dest.getNumSamples() - num);

            juce::FloatVectorOperations::fill (dest.getWritePointer (0), 1.0f, num);
            EXPECT_TRUE (ours->read (&dest, 0, num, start, true, true));

            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (dest.getMagnitude (ch, 0, num), 0.0f);
                EXPECT_EQ (juce::FloatVectorOperations::findMinAndMax (dest.getReadPointer (ch, num), dest.getNumSamples() - num),
                           juce::Range<float> ((float) sentinel, (float) sentinel));
            }
        }

        // It still reads the file as before.
        expectSameReads (*ours, *reference, { { 0, 3000 }, { frames - 50, 100 } });
    }
}

TEST (PcmWavReaderTest, AHeaderOfManyEmptyChunksIsWalkedToItsDataAsJucesReaderWalksIt)
{
    qm::test::TempFolder temp;
    auto plain = writeWav (temp.getChildFile ("plain.wav"), { 1, 1, 16, 2, 3000 });
    const auto bytes = qm::test::bytesOf (plain);

    // Chunks JUCE's reader reads and goes on after, of no length, between the format and the data.
    juce::MemoryOutputStream out;
    out.write (bytes.getData(), 36);

    for (int i = 0; i < 100000; ++i)
    {
        out.write (i % 2 == 0 ? "LIST" : "data", 4);
        out.writeInt (0);
    }

    out.write (static_cast<const char*> (bytes.getData()) + 36, bytes.getSize() - 36);
    auto block = out.getMemoryBlock();
    const auto riffLength = (juce::uint32) block.getSize() - 8;
    block.copyFrom (&riffLength, 4, 4);
    auto file = temp.getChildFile ("chunks.wav");
    ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));

    auto reference = juceReaderFor (file);
    ASSERT_NE (reference, nullptr);
    auto ours = PcmWavReader::create (file, *reference);
    ASSERT_NE (ours, nullptr);
    EXPECT_EQ (ours->lengthInSamples, 3000);
    expectSameReads (*ours, *reference, spansOver (3000));
}

TEST (PcmWavReaderTest, FilesItDoesNotReadTheSameWayAreLeftToJucesReader)
{
    qm::test::TempFolder temp;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case
    {
        const char* what;
        WavSpec spec;
    };

    const Case unread[] = {
        { "8-bit", { 1, 1, 8, 2, 1000 } },
        { "64-bit float", { 3, 1, 64, 2, 1000 } },
        { "16-bit float", { 3, 1, 16, 2, 1000 } },
        { "ADPCM", { 2, 1, 16, 2, 1000 } },
        { "extensible, other sub-format", { 0xfffe, 7, 24, 2, 1000 } },
    };

    for (const auto& c : unread)
    {
        SCOPED_TRACE (c.what);
        auto file = writeWav (temp.getChildFile ("odd.wav"), c.spec);

        if (auto reference = juceReaderFor (file))
            EXPECT_EQ (PcmWavReader::create (file, *reference), nullptr);

        ReaderPool pool (formats, ReaderPool::Mode::blocking);
        EXPECT_EQ (dynamic_cast<PcmWavReader*> (pool.getReader (EditItemID::fromRawID (1), file).get()), nullptr);
    }

    // A header whose format comes after its data (JUCE's reader then counts no samples) or that is
    // not what the JUCE reader given says.
    auto file = writeWav (temp.getChildFile ("clip.wav"), { 1, 1, 24, 2, 1000 });
    auto other = writeWav (temp.getChildFile ("other.wav"), { 1, 1, 16, 2, 1000 });
    EXPECT_EQ (PcmWavReader::create (file, *juceReaderFor (other)), nullptr);

    auto bytes = qm::test::bytesOf (file);
    juce::MemoryOutputStream swapped;
    swapped.write (bytes.getData(), 12);
    swapped.write (static_cast<const char*> (bytes.getData()) + 36, bytes.getSize() - 36);
    swapped.write (static_cast<const char*> (bytes.getData()) + 12, 24);
    auto late = temp.getChildFile ("late.wav");
    ASSERT_TRUE (late.replaceWithData (swapped.getData(), swapped.getDataSize()));

    if (auto reference = juceReaderFor (late))
        EXPECT_EQ (PcmWavReader::create (late, *reference), nullptr);

    // Not a WAV file at all under a WAV name: nothing reads it.
    auto junk = temp.getChildFile ("junk.wav");
    const char junkBytes[] = "RIFF\x10\x00\x00\x00WAVEnothing here";
    ASSERT_TRUE (junk.replaceWithData (junkBytes, sizeof (junkBytes) - 1));
    ReaderPool pool (formats, ReaderPool::Mode::blocking);
    EXPECT_EQ (pool.getReader (EditItemID::fromRawID (1), junk), nullptr);

    // The offline pool reads plain WAV files with it; the live pool stays as it was.
    EXPECT_NE (dynamic_cast<PcmWavReader*> (pool.getReader (EditItemID::fromRawID (2), file).get()), nullptr);
    ReaderPool live (formats, ReaderPool::Mode::buffering);
    EXPECT_NE (dynamic_cast<LiveClipReader*> (live.getReader (EditItemID::fromRawID (2), file).get()), nullptr);
}

TEST_F (PlaybackTest, WavClipsRenderTheSameBytesThroughEitherReader)
{
    const WavSpec cases[] = {
        { 1, 1, 16, 2, 24011 },
        { 1, 1, 24, 2, 24011 },
        { 1, 1, 32, 2, 24011 },
        { 3, 1, 32, 2, 24011, false, -1, 0, 44100, true },
        { 1, 1, 24, 1, 24011 },
        { 1, 1, 24, 2, 26011, false, -1, 0, 48000 },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("format %d, %d bits, %d channels at %d Hz", c.formatTag, c.bits, c.channels, c.sampleRate));
        edit = makeEdit();
        auto file = writeWav (temp.getChildFile ("Song/Audio/clip-" + juce::String (++n) + ".wav"), c);

        // One clip from the file's start, one from inside running past its end.
        addTrack()->insertWaveClip ("A", file, { { 0.0, 0.6 }, 0.0 }, false);
        addTrack()->insertWaveClip ("B", file, { { 0.1, 0.5 }, 0.3 }, false);

        juce::File ours, juces;
        render (0.0, 0.7, 48000.0, [&] (Renderer::Parameters& p) { ours = p.destFile; });
        ReaderPool::setWavReadersForTesting (false);
        render (0.0, 0.7, 48000.0, [&] (Renderer::Parameters& p) { juces = p.destFile; });
        ReaderPool::setWavReadersForTesting (true);

        const auto want = qm::test::bytesOf (juces);
        ASSERT_GT (want.getSize(), 33600u * 2u * 4u);
        EXPECT_EQ (qm::test::bytesOf (ours), want);
    }
}

// A chunk whose size field claims 4 GB after a valid data chunk: JUCE's WAV reader would ask for
// that much memory to copy it. Live and offline playback and the file's information refuse the file
// before any reader looks at it.
TEST (PcmWavReaderTest, AChunkClaimingGigabytesIsRefusedBeforeAnythingIsAllocatedForIt)
{
    qm::test::TempFolder temp;
    AudioFileManager files;

    for (auto* type : { "bext", "smpl", "inst", "cue " })
    {
        SCOPED_TRACE (type);
        const auto file = writeWav (temp.getChildFile (juce::String (type).trim() + ".wav"), WavSpec { .frames = 4800 });
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            out.write (type, 4);
            out.writeInt ((int) 0xfffffff0u);
            out.write ("only this", 9);
            out.flush();
        }
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto riffLength = (juce::uint32) bytes.getSize() - 8;
        bytes.copyFrom (&riffLength, 4, 4);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        qm::test::HeapPeak peak;
        {
            ReaderPool live (files.formatManager, ReaderPool::Mode::buffering);
            ReaderPool offline (files.formatManager, ReaderPool::Mode::blocking);
            EXPECT_EQ (live.getReader (EditItemID::fromRawID (1), file), nullptr);
            EXPECT_EQ (offline.getReader (EditItemID::fromRawID (1), file), nullptr);
            EXPECT_FALSE (files.getInfo (file).valid);
        }
        EXPECT_LT (peak.bytes(), 64ll << 20);
    }

    // The same chunks at their real sizes read as ever.
    const auto plain = writeWav (temp.getChildFile ("plain.wav"), WavSpec { .frames = 4800 });
    EXPECT_TRUE (files.getInfo (plain).valid);
}

// A named pipe swapped in for a file again and again while it is opened: however the swaps fall
// between looking at the file and opening it, an open never waits on the pipe.
TEST (PcmWavReaderTest, APipeSwappedInForTheFileNeverBlocksTheOpen)
{
    qm::test::TempFolder temp;
    const auto regular = writeWav (temp.getChildFile ("regular.wav"), WavSpec { .frames = 480 });
    const auto pipe = temp.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto target = temp.getChildFile ("take.wav");
    ASSERT_TRUE (regular.copyFileTo (target));

    std::atomic<bool> swapping { true };
    std::thread swapper ([&]
    {
        const auto next = temp.getChildFile ("next.wav").getFullPathName().toStdString();
        const auto to = target.getFullPathName().toStdString();

        for (int i = 0; swapping; ++i)
        {
            const auto from = (i % 2 == 0 ? pipe : regular).getFullPathName().toStdString();

            if (::link (from.c_str(), next.c_str()) == 0)
                ::rename (next.c_str(), to.c_str());
        }
    });

    auto opened = std::make_shared<std::atomic<int>> (0);
    const auto finished = qm::test::finishesWithin (20000, [opened, target]
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (int i = 0; i < 10000; ++i)
            if (AudioFileManager::createReaderFor (formats, target) != nullptr)
                ++*opened;
    });

    swapping = false;
    swapper.join();

    if (! finished)
    {
        // Lets the blocked open go, so the process can end.
        const auto fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }

    EXPECT_TRUE (finished) << "an open waited on the pipe";
    EXPECT_GT (opened->load(), 0) << "the file opened whenever it was one";
}

} // namespace qm::eng::test
