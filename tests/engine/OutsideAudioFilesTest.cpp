#include <gtest/gtest.h>

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/Mpg123AudioFormat.h"
#include "engine/playback/LiveClipReader.h"
#include "engine/playback/ReaderPool.h"
#include "export/AudioFileWriting.h"
#include "fuzz/DamagedAudio.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>

namespace qm::eng::test
{

namespace
{
    juce::AudioBuffer<float> tone (int channels, int frames, double rate)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (ch + 1) * i / rate));

        return buffer;
    }

    juce::File write (juce::AudioFormat& format, const juce::File& file, int channels, int frames, double rate, int bits)
    {
        auto out = file.createOutputStream();
        EXPECT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out.get(), rate, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        out.release();
        writer->writeFromAudioSampleBuffer (tone (channels, frames, rate), 0, frames);
        return file;
    }

    void patch (const juce::File& file, juce::int64 offset, std::initializer_list<juce::uint8> bytes)
    {
        auto data = qm::test::bytesOf (file);
        ASSERT_LE (offset + (juce::int64) bytes.size(), (juce::int64) data.getSize());
        std::copy (bytes.begin(), bytes.end(), static_cast<juce::uint8*> (data.getData()) + offset);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file, bool orByContent = false)
    {
        juce::AudioFormatManager formats;
        registerAudioFormats (formats);
        return AudioFileManager::createReaderFor (formats, file, 0, orByContent);
    }

    /** A file stream that counts the bytes read through it. */
    class CountingStream final : public juce::InputStream
    {
    public:
        explicit CountingStream (const juce::File& file) : in (file) {}

        juce::int64 bytesRead = 0;

        juce::int64 getTotalLength() override               { return in.getTotalLength(); }
        bool isExhausted() override                         { return in.isExhausted(); }
        juce::int64 getPosition() override                  { return in.getPosition(); }
        bool setPosition (juce::int64 p) override           { return in.setPosition (p); }

        int read (void* dest, int bytes) override
        {
            const auto got = in.read (dest, bytes);
            bytesRead += juce::jmax (0, got);
            return got;
        }

    private:
        juce::FileInputStream in;
    };
}

// A long file of any compressed format the studio takes opens by reading its header and its last
// packets (a LAME tag for MP3), not by decoding or scanning it whole: its length comes out right,
// and reads far into it give the tone.
TEST (OutsideAudioFiles, ALongFileOpensByReadingLittleOfIt)
{
    const struct { const char* name; juce::StringArray codec; double sampleRate; } cases[] = {
        { "long.flac",       { "-c:a", "flac" },                         44100.0 },
        { "long.aiff",       { "-c:a", "pcm_s16be" },                    44100.0 },
        { "long.m4a",        { "-c:a", "aac", "-b:a", "128k" },          44100.0 },
        { "long.ogg",        { "-c:a", "libvorbis", "-q:a", "4" },       44100.0 },
        { "long opus.ogg",   { "-c:a", "libopus", "-b:a", "96k" },       48000.0 },
        { "long.opus",       { "-c:a", "libopus", "-b:a", "96k" },       48000.0 },
        { "long.mp3",        { "-c:a", "libmp3lame", "-b:a", "128k" },   44100.0 },
    };

    constexpr double seconds = 300.0;
    qm::test::TempFolder temp;
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getChildFile (c.name);
        ASSERT_TRUE (qm::test::writeLongTone (file, seconds, c.sampleRate, c.codec));

        auto* stream = new CountingStream (file);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.findFormatForFileExtension (file.getFileExtension())->createReaderFor (stream, true));
        ASSERT_NE (reader, nullptr);

        // The header, the first packets and the last second or two, not the audio between (a
        // Vorbis tone takes so few bytes that its headers alone are some of them).
        EXPECT_LT (stream->bytesRead, juce::jmax (file.getSize() / 10, (juce::int64) 1 << 18)) << "of " << file.getSize();

        // Repeated ten seconds, each with the encoder's own start and end, cut where a packet ends.
        EXPECT_NEAR ((double) reader->lengthInSamples, seconds * c.sampleRate, c.sampleRate);

        // Away from the seams where the encoded ten seconds repeat.
        const auto rate = (juce::int64) c.sampleRate;

        for (const auto start : { reader->lengthInSamples - 3 * rate / 2, reader->lengthInSamples / 2 + 5 * rate, rate / 2 })
        {
            juce::AudioBuffer<float> part (2, 4800);
            ASSERT_TRUE (reader->read (&part, 0, 4800, start, true, true));
            EXPECT_NEAR (part.getRMSLevel (0, 0, 4800), 0.5f / std::sqrt (2.0f), 0.02f) << "read from " << start;
            EXPECT_NEAR (part.getRMSLevel (1, 0, 4800), 0.5f / std::sqrt (2.0f), 0.02f) << "read from " << start;
        }

        file.deleteFile();
    }
}

// An MP3 cut short (an interrupted download) is as long as the whole frames it holds, whatever its
// Info or Xing header states, and its samples are the whole file's from the first on: a constant bit
// rate with an Info header, a variable one with a Xing header, and a file whose tags after its
// stream (APE with a picture, ID3v1) were put back after the cut, more bytes than it lost. The
// whole file keeps its exact length, read from its tag without a scan, tags before and after its
// stream or not; one whose tag counts some 2^32 frames over the few it has is as long as those.
TEST (OutsideAudioFiles, AnMp3IsAsLongAsTheFramesItHolds)
{
    const struct { const char* name; juce::StringArray codec; bool tagsAfter; double keep; } cases[] = {
        { "cbr.mp3",        { "-c:a", "libmp3lame", "-b:a", "320k" }, false, 1.0 / 6.0 },
        { "vbr.mp3",        { "-c:a", "libmp3lame", "-q:a", "2" },    false, 0.5 },
        { "tags after.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, true,  0.97 },
    };

    constexpr double rate = 44100.0;
    qm::test::TempFolder temp;
    Mpg123AudioFormat mp3;

    // ID3v1: "TAG", then title, artist, album, year, comment and genre in 125 bytes.
    const auto withTagsAfter = [] (const juce::MemoryBlock& bytes)
    {
        auto tagged = qm::damaged::mp3WithApeTag (bytes, 1 << 16);
        juce::MemoryOutputStream id3v1;
        id3v1.write ("TAGCut Short", 12);
        id3v1.writeRepeatedByte (0, 128 - 12);
        tagged.append (id3v1.getData(), id3v1.getDataSize());
        return tagged;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The stream after the ID3v2 tag ffmpeg puts in front.
        const auto made = temp.getChildFile (juce::String ("made ") + c.name);
        ASSERT_TRUE (qm::test::writeLongTone (made, 60.0, rate, c.codec));
        const auto stream = qm::test::bytesOf (made);
        const auto* data = static_cast<const juce::uint8*> (stream.getData());
        ASSERT_EQ (std::memcmp (data, "ID3", 3), 0);
        const auto id3v2 = (size_t) (10 + (data[6] << 21) + (data[7] << 14) + (data[8] << 7) + data[9]);

        auto wholeBytes = c.tagsAfter ? withTagsAfter (stream) : stream;
        auto cutBytes = stream;
        cutBytes.setSize (id3v2 + (size_t) ((double) (stream.getSize() - id3v2) * c.keep));

        if (c.tagsAfter)
            cutBytes = withTagsAfter (cutBytes);

        const auto whole = temp.getChildFile (c.name);
        const auto cut = temp.getChildFile (juce::String ("cut ") + c.name);
        ASSERT_TRUE (whole.replaceWithData (wholeBytes.getData(), wholeBytes.getSize()));
        ASSERT_TRUE (cut.replaceWithData (cutBytes.getData(), cutBytes.getSize()));

        // The whole file: the length mpg123 finds by scanning every frame, from its first ones.
        auto* counting = new CountingStream (whole);
        const std::unique_ptr<juce::AudioFormatReader> full (mp3.createReaderFor (counting, true));
        ASSERT_NE (full, nullptr);
        EXPECT_EQ (full->lengthInSamples, qm::test::decodeMp3 (made, rate).gaplessLength);
        EXPECT_LT (counting->bytesRead, whole.getSize() / 10);

        // The cut one: as long as the part of the stream it kept, give or take the frame with the
        // header, the frame cut through and the encoder's delay, and every sample of it the whole
        // file's, the tone on to its end.
        const auto reader = open (cut);
        ASSERT_NE (reader, nullptr);
        const auto length = reader->lengthInSamples;
        EXPECT_NEAR ((double) length, (double) full->lengthInSamples * c.keep, 3 * 1152.0);

        constexpr int block = 1 << 16;
        juce::AudioBuffer<float> got (2, block), expected (2, block);

        for (juce::int64 start = 0; start < length; start += block)
        {
            const auto count = (int) juce::jmin ((juce::int64) block, length - start);
            ASSERT_TRUE (reader->read (&got, 0, count, start, true, true));
            ASSERT_TRUE (full->read (&expected, 0, count, start, true, true));

            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (qm::test::identical (got, expected, ch, 0, count)) << "from " << start << ", channel " << ch;
        }

        EXPECT_GT (got.getRMSLevel (0, 0, (int) ((length - 1) % block) + 1), 0.1f);
    }

    // A tag whose frame count (the four bytes 8 after "Info", big-endian) claims some 2^32 frames.
    const auto made = temp.getChildFile ("whole.mp3");
    ASSERT_TRUE (qm::test::writeLongTone (made, 20.0, rate, { "-c:a", "libmp3lame", "-b:a", "128k" }));
    auto lying = qm::test::bytesOf (made);
    auto* data = static_cast<juce::uint8*> (lying.getData());
    const auto* found = std::search (data, data + juce::jmin ((size_t) 4096, lying.getSize()), "Info", "Info" + 4);
    ASSERT_NE (found, data + juce::jmin ((size_t) 4096, lying.getSize()));
    std::fill (data + (found - data) + 8, data + (found - data) + 12, (juce::uint8) 0xff);
    const auto claims = temp.getChildFile ("claims.mp3");
    ASSERT_TRUE (claims.replaceWithData (lying.getData(), lying.getSize()));
    const auto full = open (made);
    ASSERT_NE (full, nullptr);

    if (const auto reader = open (claims))
        EXPECT_LE (reader->lengthInSamples, full->lengthInSamples + 2 * 1152);
}

TEST (OutsideAudioFiles, Mp3IsDecodedByMpg123WithItsGaplessLengthAndExactSeeks)
{
    qm::test::TempFolder temp;
    const auto file = temp.getChildFile ("song.mp3");
    juce::String message;
    ASSERT_TRUE (qm::writeMp3 (tone (2, 44100, 44100.0), 44100.0, 128, file, message)) << message;

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    EXPECT_NE (dynamic_cast<Mpg123AudioFormat*> (formats.findFormatForFileExtension (".mp3")), nullptr);

    const auto expected = qm::test::decodeMp3 (file, 44100.0);
    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 44100);
    EXPECT_EQ (reader->lengthInSamples, expected.gaplessLength);

    // Read from the middle first, then from the start: each sample as the decoder gives it in one pass.
    juce::AudioBuffer<float> got (2, 1000);

    for (const int start : { 30000, 0, 43600 })
    {
        got.clear();
        reader->read (&got, 0, 1000, start, true, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ (got.getSample (ch, i), start + i < 44100 ? expected.audio.getSample (ch, start + i) : 0.0f)
                    << start << " " << ch << " " << i;
    }
}

TEST (OutsideAudioFiles, Mp3FramesWithDamagedIntensityStereoDecodeToFiniteSamples)
{
    // Every frame turned to intensity stereo, its side information and audio data noise.
    qm::test::TempFolder temp;
    const auto file = temp.getChildFile ("crafted.mp3");
    juce::String message;
    ASSERT_TRUE (qm::writeMp3 (tone (2, 44100, 44100.0), 44100.0, 128, file, message)) << message;

    auto data = qm::test::bytesOf (file);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    std::mt19937 random (7);
    int frames = 0;

    for (size_t at = 0; at + 4 < data.getSize();)
    {
        if (bytes[at] != 0xff || (bytes[at + 1] & 0xe0) != 0xe0)
        {
            ++at;
            continue;
        }

        // MPEG-1 layer III at 44.1 kHz: 144 * bit rate / rate bytes, one more when padded.
        static constexpr int kbps[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 };
        const auto rate = kbps[bytes[at + 2] >> 4];
        const auto size = (size_t) (144 * rate * 1000 / 44100 + ((bytes[at + 2] >> 1) & 1));

        if (rate == 0 || at + size > data.getSize())
            break;

        if (frames++ > 0)   // the first holds the info tag
        {
            bytes[at + 3] = (juce::uint8) ((bytes[at + 3] & 0x0f) | 0x70);   // joint stereo, intensity and M/S
            std::generate (bytes + at + 4, bytes + at + size, [&] { return (juce::uint8) random(); });
        }

        at += size;
    }

    ASSERT_GT (frames, 30);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    if (const auto reader = open (file))
    {
        juce::AudioBuffer<float> got ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&got, 0, got.getNumSamples(), 0, true, true);

        for (int ch = 0; ch < got.getNumChannels(); ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (got.getSample (ch, i))) << ch << " " << i;
    }
}

TEST (OutsideAudioFiles, WavChannelCountsPastTheChannelTypesAreRefused)
{
    // JUCE's reader names each channel beyond those of the mask with a channel type counted up from
    // 128, past the range of its enum after 127 channels. A six-channel file (with a channel mask)
    // told to hold 300 channels, and one with no mask at all.
    qm::test::TempFolder temp;
    juce::WavAudioFormat wav;

    for (const bool withMask : { true, false })
    {
        const auto file = write (wav, temp.getChildFile (withMask ? "mask.wav" : "nomask.wav"), 6, 1000, 48000.0, 16);
        const auto bytes = qm::test::bytesOf (file);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const char id[] = "fmt ";
        const auto fmt = std::search (begin, begin + bytes.getSize(), id, id + 4) - begin;
        ASSERT_LT (fmt, (juce::int64) bytes.getSize());
        patch (file, fmt + 10, { 0x2c, 0x01 });   // 300 channels

        if (! withMask)
            patch (file, fmt + 28, { 0, 0, 0, 0 });

        EXPECT_EQ (open (file), nullptr);
    }

    EXPECT_NE (open (write (wav, temp.getChildFile ("six.wav"), 6, 1000, 48000.0, 16)), nullptr) << "a real one";
}

// JUCE's reader makes several metadata entries for each loop of a 'smpl' chunk and each point of a
// 'cue ' chunk, as many as the chunk's size says: a hundred-byte file claiming half a megabyte of
// them kept it busy for seconds. The program uses neither, so the reader is not shown them; the
// samples and the song's tags read as before.
TEST (OutsideAudioFiles, LoopsAndCuePointsAreNotListedAndTheRestReadsAsBefore)
{
    qm::test::TempFolder temp;
    const auto file = temp.getChildFile ("looped.wav");
    juce::StringPairArray metadata;
    metadata.set ("NumSampleLoops", "2");
    metadata.set ("NumCuePoints", "2");

    for (const auto* n : { "0", "1" })
    {
        metadata.set (juce::String ("Loop") + n + "Start", "100");
        metadata.set (juce::String ("Loop") + n + "End", "900");
        metadata.set (juce::String ("Cue") + n + "Identifier", n);
        metadata.set (juce::String ("Cue") + n + "Offset", "500");
    }

    metadata.set (juce::WavAudioFormat::riffInfoTitle, "Looped Song");
    juce::WavAudioFormat wav;
    {
        auto out = file.createOutputStream();
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 24, metadata, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone (2, 1000, 48000.0), 0, 1000));
    }

    {
        // What JUCE's own reader makes of the file, so the test shows the chunks are there.
        std::unique_ptr<juce::AudioFormatReader> juceReader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (juceReader, nullptr);
        ASSERT_EQ (juceReader->metadataValues["NumSampleLoops"], "2");
        ASSERT_EQ (juceReader->metadataValues["NumCuePoints"], "2");
    }

    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_FALSE (reader->metadataValues.containsKey ("NumSampleLoops"));
    EXPECT_FALSE (reader->metadataValues.containsKey ("Loop0Start"));
    EXPECT_FALSE (reader->metadataValues.containsKey ("NumCuePoints"));
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoTitle], "Looped Song");

    juce::AudioBuffer<float> got (2, 1000);
    ASSERT_TRUE (reader->read (&got, 0, 1000, 0, true, true));
    const auto expected = tone (2, 1000, 48000.0);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (got.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << ch << " " << i;
}

// One such chunk is all a real file has; a file of thousands of them (here 100,000 empty ones before
// its samples) is refused rather than walked by a reader that stops at each.
TEST (OutsideAudioFiles, AWavOfThousandsOfLoopChunksIsRefused)
{
    qm::test::TempFolder temp;
    juce::MemoryOutputStream chunks;
    chunks.write ("WAVE", 4);
    chunks << qm::damaged::monoPcmFormatChunk();

    for (int i = 0; i < 100000; ++i)
    {
        chunks.write (i % 2 == 0 ? "smpl" : "cue ", 4);
        chunks.writeInt (0);
    }

    chunks.write ("data", 4);
    chunks.writeInt (2000);
    chunks.writeRepeatedByte (0, 2000);

    const auto file = temp.getChildFile ("loops.wav");
    juce::MemoryOutputStream whole;
    whole.write ("RIFF", 4);
    whole.writeInt ((int) chunks.getDataSize());
    whole << chunks.getMemoryBlock();
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getDataSize()));

    EXPECT_EQ (open (file), nullptr);
}

// Damaged FLAC headers, read through: a length claimed over a few thousand frames, the most a
// FLAC can state (2^36 - 1) included, and a mono stream said to be stereo, whose seeks into a frame
// handed JUCE's reader an unset channel pointer. The length is what the frames hold, every sample
// the tone's.
TEST (OutsideAudioFiles, FlacWithADamagedStreamHeaderIsReadForWhatItsFramesHold)
{
    qm::test::TempFolder temp;
    juce::FlacAudioFormat flac;

    // STREAMINFO: channels - 1 in bits 1 to 3 of byte 20, the 36-bit total of frames from byte 21's low bits.
    const struct
    {
        const char* name;
        int channels;
        std::function<void (juce::uint8*)> damage;
    } cases[] = {
        { "2^36 - 1 frames", 2, [] (juce::uint8* d) { d[21] |= 0x0f; std::fill (d + 22, d + 26, (juce::uint8) 0xff); } },
        { "2^32 + 9000 frames", 2, [] (juce::uint8* d) { d[21] = (juce::uint8) ((d[21] & 0xf0) | 1); } },
        { "mono said to be stereo", 1, [] (juce::uint8* d) { d[20] = (juce::uint8) ((d[20] & ~0x0e) | 0x02); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = write (flac, temp.getChildFile (juce::String (c.name) + ".flac"), c.channels, 9000, 44100.0, 16);
        auto bytes = qm::test::bytesOf (file);
        c.damage (static_cast<juce::uint8*> (bytes.getData()));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // Refused, or read no longer than its frames, from the start and from inside a frame.
        if (const auto reader = open (file))
        {
            EXPECT_LE (reader->lengthInSamples, 9000);
            const auto expected = tone (c.channels, 9000, 44100.0);

            for (const int start : { 0, 2500, 6000 })
            {
                juce::AudioBuffer<float> got ((int) reader->numChannels, 1000);
                ASSERT_TRUE (reader->read (&got, 0, 1000, start, true, true));

                for (int i = 0; start + i < reader->lengthInSamples && i < 1000; ++i)
                    ASSERT_NEAR (got.getSample (0, i), expected.getSample (0, start + i), 1.0f / 32768.0f) << start + i;
            }
        }
    }
}

// An AIFF with thousands of ten-byte marker chunks, each counting 65535 markers it doesn't hold:
// JUCE's reader read that many past each chunk's end, for minutes. Its samples come through.
TEST (OutsideAudioFiles, AiffWithThousandsOfMarkerChunksOpensWithItsSamples)
{
    qm::test::TempFolder temp;
    juce::AiffAudioFormat aiff;
    const auto source = qm::test::bytesOf (write (aiff, temp.getChildFile ("source.aiff"), 1, 500, 44100.0, 16));
    const auto bytes = qm::damaged::aiffWithMarkerChunks (source, 4000);
    const auto file = temp.getChildFile ("marks.aiff");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500);
    juce::AudioBuffer<float> got (1, 500);
    ASSERT_TRUE (reader->read (&got, 0, 500, 0, true, true));
    EXPECT_LE (qm::test::largestDifference (got, tone (1, 500, 44100.0)), 1.0f / 32768.0f);
}

TEST (OutsideAudioFiles, AFileNamedForOneFormatIsReadForWhatItHoldsWhenAsked)
{
    qm::test::TempFolder temp;
    juce::WavAudioFormat wav;
    const auto file = write (wav, temp.getChildFile ("song.m4a"), 2, 1000, 44100.0, 16);

    EXPECT_EQ (open (file), nullptr) << "by its name only";
    const auto reader = open (file, true);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "WAV file");
    EXPECT_EQ (reader->lengthInSamples, 1000);

    ASSERT_TRUE (file.replaceWithText ("not audio at all"));
    EXPECT_EQ (open (file, true), nullptr);
}

// A read may start anywhere: a clip's offset can point far past a short file's end. JUCE's readers
// work out the part past the end as an int, so a start 2^31 samples or more past it went on into
// the caller's memory, and JUCE's Vorbis reader gave sound for any start past it. Every reader the
// program makes, of every format it opens, fills exactly the span asked for, silence past the end,
// and leaves the rest of the buffer as it was.
TEST (OutsideAudioFiles, AReadAnywherePastTheEndFillsItsSpanWithSilenceAndNothingElse)
{
    const struct { const char* name; juce::StringArray codec; } formats[] = {
        { "tone.wav",   {} },
        { "tone.flac",  { "-c:a", "flac" } },
        { "tone.aiff",  { "-c:a", "pcm_s16be" } },
        { "tone.ogg",   { "-c:a", "libvorbis", "-q:a", "4" } },
        { "opus.ogg",   { "-c:a", "libopus", "-b:a", "96k" } },
        { "tone.opus",  { "-c:a", "libopus", "-b:a", "96k" } },
        { "tone.webm",  { "-c:a", "libopus", "-b:a", "96k" } },
        { "tone.m4a",   { "-c:a", "aac", "-b:a", "128k" } },
        { "tone.mp4",   { "-c:a", "aac", "-b:a", "128k" } },
        { "tone.aac",   { "-c:a", "aac", "-b:a", "128k" } },
        { "tone.caf",   { "-c:a", "alac" } },
        { "tone.mp3",   { "-c:a", "libmp3lame", "-b:a", "128k" } },
    };

    constexpr float sentinel = 1234.5f;
    constexpr int bufferLength = 300, offset = 100, count = 100;
    qm::test::TempFolder temp;
    AudioFileManager files;
    ReaderPool blocking (files.formatManager, ReaderPool::Mode::blocking);
    ReaderPool live (files.formatManager, ReaderPool::Mode::buffering);
    const auto source = temp.getChildFile ("tone.wav");
    ASSERT_TRUE (qm::test::writeWav (source, tone (2, 96000, 48000.0), 48000.0, 16));
    juce::uint64 clip = 0;

    for (const auto& f : formats)
    {
        const auto file = temp.getChildFile (f.name);
        ASSERT_TRUE (file == source || qm::test::encodeWithFFmpeg (source, file, f.codec)) << f.name;

        const std::pair<const char*, std::shared_ptr<juce::AudioFormatReader>> readers[] = {
            { "opened", AudioFileManager::createReaderFor (files.formatManager, file) },
            { "render", blocking.getReader (EditItemID::fromRawID (++clip), file) },
            { "live", live.getReader (EditItemID::fromRawID (++clip), file) },
        };

        for (const auto& [how, reader] : readers)
        {
            SCOPED_TRACE (juce::String (f.name) + ", " + how);
            ASSERT_NE (reader, nullptr);
            const auto length = reader->lengthInSamples;
            ASSERT_GT (length, 0);

            for (const auto start : { length + 10, length + ((juce::int64) 1 << 31), length + ((juce::int64) 1 << 32) - 1,
                                      (juce::int64) 1 << 40, length - count / 2 })
            {
                SCOPED_TRACE ("from " + juce::String (start));
                juce::AudioBuffer<float> buffer (2, bufferLength);

                for (int ch = 0; ch < 2; ++ch)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), sentinel, bufferLength);

                // A live reader gives what lies inside once its read thread holds it.
                if (auto* ring = dynamic_cast<LiveClipReader*> (reader.get()))
                    ASSERT_TRUE (qm::test::pumpUntil ([&] { return ring->holdsForTesting (start, count); }, 20000));

                ASSERT_TRUE (reader->read (&buffer, offset, count, start, true, true));

                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < bufferLength; ++i)
                    {
                        const auto inFile = i >= offset && i < offset + count && start + (i - offset) < length;
                        const auto inSpan = i >= offset && i < offset + count;

                        if (! inSpan)
                            ASSERT_EQ (buffer.getSample (ch, i), sentinel) << "outside the span, at " << i;
                        else if (! inFile)
                            ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << "past the end, at " << i;
                        else
                            ASSERT_NE (buffer.getSample (ch, i), sentinel) << "not read, at " << i;
                    }
                }
            }
        }
    }
}

// JUCE's WAV reader hands 'iXML' and 'axml' chunks whole to its XML parser, which reads on past a
// chunk's end where a byte starts a longer letter than the chunk has left: thirty thousand nested
// elements overflowed its stack, and a damaged declaration kept it looping for good. The program
// reads neither chunk: a file with one opens for its samples (a chunk claiming a gigabyte over six
// bytes too), one with nothing else is refused, and none of them hangs.
TEST (OutsideAudioFiles, WavXmlChunksNeverReachTheXmlParser)
{
    juce::MemoryOutputStream nested;

    for (int i = 0; i < 30000; ++i)
        nested << "<a>";

    const auto bytes = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    const struct { const char* name; const char* type; juce::MemoryBlock body; juce::uint32 claimed; } chunks[] = {
        { "claims a gigabyte", "iXML", bytes ("<=<\xff\xff\xff"), 1u << 30 },
        { "nested iXML", "iXML", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize() },
        { "nested axml", "axml", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize() },
        { "endless declaration", "iXML", bytes ("<?\?><R><?\xff?>"), 12 },
    };

    qm::test::TempFolder temp;
    juce::WavAudioFormat wav;
    const auto real = qm::test::bytesOf (write (wav, temp.getChildFile ("real.wav"), 2, 1000, 44100.0, 16));
    const auto expected = tone (2, 1000, 44100.0);
    int n = 0;

    for (const auto& c : chunks)
    {
        for (const auto& base : { juce::MemoryBlock(), real })
        {
            SCOPED_TRACE (juce::String (c.name) + (base.isEmpty() ? ", alone" : ", after a real file"));
            const auto file = temp.getChildFile ("xml" + juce::String (++n) + ".wav");
            const auto crafted = qm::damaged::wavWithChunk (base, c.type, c.body, c.claimed);
            ASSERT_TRUE (file.replaceWithData (crafted.getData(), crafted.getSize()));

            // Read on a thread of its own: a hang fails the test instead of stopping it.
            struct Outcome { std::atomic<juce::int64> length { -2 }; juce::AudioBuffer<float> samples { 2, 1000 }; };
            const auto outcome = std::make_shared<Outcome>();

            ASSERT_TRUE (qm::test::finishesWithin (60000, [file, outcome]
            {
                const auto reader = open (file);

                if (reader != nullptr)
                    reader->read (&outcome->samples, 0, 1000, 0, true, true);

                outcome->length = reader != nullptr ? reader->lengthInSamples : -1;
            }));

            if (base.isEmpty())
            {
                EXPECT_EQ (outcome->length.load(), -1) << "no samples to read";
            }
            else
            {
                ASSERT_EQ (outcome->length.load(), 1000);
                EXPECT_LE (qm::test::largestDifference (outcome->samples, expected), 1.0f / 32768.0f);
            }
        }
    }
}

// An RF64 file's ds64 chunk states its data size in 64 bits, which JUCE's reader takes as signed and
// uses only above 0: a size of -8 once took the program's own walk of the chunks back to the data
// chunk for good, 2^63 - 2 made its sum overflow, and -1000 ended it before the chunks after the
// data, so an iXML chunk of thirty thousand nested elements there reached JUCE's XML parser (a
// stack overflow). Each opens for no more frames than it holds, or is refused, with a read buffer
// or without, and none hangs.
TEST (OutsideAudioFiles, AnRf64FileWhoseDataSizeLiesOpensOrIsRefused)
{
    constexpr int frames = 1000;
    qm::test::TempFolder temp;

    for (const auto& [name, bytes] : qm::damaged::rf64sWithLyingDataSizes (frames))
    {
        const auto file = temp.getChildFile (name + ".wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        for (const auto buffered : { false, true })
        {
            SCOPED_TRACE (name + (buffered ? ", buffered" : ""));
            const auto length = std::make_shared<std::atomic<juce::int64>> (-2);

            // On a thread of its own: a hang fails the test instead of stopping it.
            ASSERT_TRUE (qm::test::finishesWithin (60000, [file, buffered, length]
            {
                juce::AudioFormatManager formats;
                registerAudioFormats (formats);
                const auto reader = AudioFileManager::createReaderFor (formats, file, buffered ? 1 << 16 : 0);
                juce::AudioBuffer<float> samples (1, frames);

                if (reader != nullptr)
                    reader->read (&samples, 0, frames, 0, true, true);

                *length = reader != nullptr ? reader->lengthInSamples : -1;
            }));

            EXPECT_LE (length->load(), frames);
        }
    }
}

// A WAV's title and artist are read with the pad byte that follows a value of odd length, which
// JUCE's reader doesn't step over: ffmpeg writes the artist first, and a title after an artist of
// odd length was lost. Types match whatever their case, a value ends at its first NUL or its list's
// end, and one that is no UTF-8 is read as Windows-1252, as older writers wrote it.
TEST (OutsideAudioFiles, AWavTitleAndArtistAreReadPastValuesOfOddLength)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock list;
        juce::uint32 claimed;   // the list's size field; 0: its true size
        juce::String title, artist;
    };

    const auto cut = [] (juce::MemoryBlock bytes, size_t size) { bytes.setSize (size); return bytes; };
    const auto raw = [] (const char* text, size_t size) { return juce::MemoryBlock (text, size); };

    const Case cases[] = {
        { "as ffmpeg writes them", qm::damaged::infoList ({ { "IART", "Ada Rook" }, { "INAM", "Blue Lantern" }, { "ISFT", "Lavf" } }),
          0, "Blue Lantern", "Ada Rook" },
        { "lower case, after an odd comment",
          raw ("info" "ICMT\x03\0\0\0ab\0\0" "inam\x05\0\0\0Caf\xc3\xa9" "\0" "iArt\x02\0\0\0Yo", 40),
          0, juce::String::fromUTF8 ("Caf\xc3\xa9"), "Yo" },
        { "running past its list", cut (qm::damaged::infoList ({ { "IART", "Ada Rook" }, { "INAM", "Blue Lantern" } }), 4 + 18 + 8 + 4),
          1u << 30, "Blue", "Ada Rook" },
        { "Windows-1252", raw ("INFO" "INAM\x06\0\0\0S\xfc" "d \x80\0", 18), 0, juce::String::fromUTF8 ("S\xc3\xbc" "d \xe2\x82\xac"), {} },
    };

    qm::test::TempFolder temp;
    juce::WavAudioFormat wav;
    const auto real = qm::test::bytesOf (write (wav, temp.getChildFile ("real.wav"), 2, 1000, 44100.0, 16));
    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getChildFile ("tagged" + juce::String (++n) + ".wav");
        const auto bytes = qm::damaged::wavWithChunk (real, "LIST", c.list, c.claimed > 0 ? c.claimed : (juce::uint32) c.list.getSize());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 1000);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoTitle], c.title);
        EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoArtist], c.artist);
    }
}

// A length is believed only as far as the file holds it: a Vorbis file whose last page claims five
// hours opens as long as its packets reach, and a WAV cut short (an interrupted copy) as long as the
// whole frames it holds, RF64 and float too, as AIFF (AIFF-C too), CAF and Opus files already did.
// Each reads its own samples on to near its end.
TEST (OutsideAudioFiles, ALengthIsBelievedOnlyAsFarAsTheFileHoldsIt)
{
    constexpr int rate = 48000, seconds = 3;
    const auto hours = (juce::int64) 5 * 3600 * rate;

    const struct { const char* name; juce::StringArray codec; double keep; juce::int64 granule; } cases[] = {
        { "lying.ogg",       { "-c:a", "libvorbis", "-q:a", "4" },     1.0, hours },
        { "lying opus.ogg",  { "-c:a", "libopus", "-b:a", "96k" },     1.0, hours },
        { "cut.wav",         { "-c:a", "pcm_s16le" },                 0.4, 0 },
        { "cut rf64.wav",    { "-c:a", "pcm_s24le", "-rf64", "always" }, 0.4, 0 },
        { "cut float.wav",   { "-c:a", "pcm_f32le" },                 0.4, 0 },
        { "cut.aiff",        { "-c:a", "pcm_s16be" },                 0.4, 0 },
        { "cut aifc.aiff",   { "-c:a", "pcm_f32be" },                 0.4, 0 },
        { "cut.caf",         { "-c:a", "pcm_s16le" },                 0.4, 0 },
    };

    qm::test::TempFolder temp;
    const auto source = temp.getChildFile ("source.wav");
    ASSERT_TRUE (qm::test::writeWav (source, tone (2, seconds * rate, (double) rate), (double) rate, 16));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getChildFile (c.name);
        ASSERT_TRUE (qm::test::encodeWithFFmpeg (source, file, c.codec));
        const auto whole = open (file);
        ASSERT_NE (whole, nullptr);
        const auto wholeLength = whole->lengthInSamples;
        const auto bytes = qm::test::bytesOf (file);
        auto damaged = bytes;

        if (c.granule > 0)
            damaged = qm::damaged::oggWithLastGranule (bytes, c.granule);
        else
            damaged.setSize ((size_t) ((double) bytes.getSize() * c.keep));

        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);

        // What the file holds, within a packet: the whole of it where only the length lies (its end
        // trim was in the last page's position), else the part kept.
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) wholeLength * c.keep, 0.05 * rate);

        // The tone runs on to near the end.
        juce::AudioBuffer<float> last (2, 100);
        ASSERT_TRUE (reader->read (&last, 0, 100, reader->lengthInSamples - rate / 20 - 100, true, true));
        EXPECT_GT (last.getMagnitude (0, 100), 0.1f);
    }
}

} // namespace qm::eng::test
