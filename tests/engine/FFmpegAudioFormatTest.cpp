#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::eng::test
{
namespace
{
// Left and right differ (two tones at different levels), so a swapped or duplicated channel shows.
juce::AudioBuffer<float> twoTones (int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) i / sampleRate;
        buffer.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)));
        buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 660.0 * t)));
    }

    return buffer;
}

// Signal-to-error ratio of `decoded` against `original` over the original's length, all channels.
double signalToErrorDb (const juce::AudioBuffer<float>& original, const juce::AudioBuffer<float>& decoded, int offset = 0)
{
    double signal = 0.0, error = 0.0;

    for (int ch = 0; ch < original.getNumChannels(); ++ch)
        for (int i = 0; i < original.getNumSamples(); ++i)
        {
            const double s = original.getSample (ch, i);
            const double d = decoded.getSample (ch, i + offset);
            signal += s * s;
            error += (s - d) * (s - d);
        }

    return 10.0 * std::log10 (signal / juce::jmax (error, 1e-30));
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readRange (juce::AudioFormatReader& reader, juce::int64 start, int count)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, count);
    EXPECT_TRUE (reader.read (&buffer, 0, count, start, true, true));
    return buffer;
}

struct Case
{
    const char* extension;
    juce::StringArray codec;
    double sampleRate;
    double minSignalToErrorDb;
    bool exactLength; // raw ADTS states neither the encoder's delay nor the true length
    bool lossless;
};

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return largest;
}
} // namespace

TEST (FFmpegAudioFormat, DecodesEachContainerAtItsExactLengthAndSeeksToTheSample)
{
    const Case cases[] = {
        // MP4's edit list is in the movie's time scale: at the sample rate, it is exact to the sample.
        { ".m4a",  { "-c:a", "aac", "-b:a", "192k", "-movie_timescale", "44100" }, 44100.0, 30.0, true, false },
        { ".mp4",  { "-c:a", "aac", "-b:a", "192k", "-movie_timescale", "44100" }, 44100.0, 30.0, true, false },
        { ".caf",  { "-c:a", "alac" },                                             44100.0, 80.0, true, true },
        { ".webm", { "-c:a", "libopus", "-b:a", "192k" },                          48000.0, 30.0, true, false },
        { ".opus", { "-c:a", "libopus", "-b:a", "192k" },                          48000.0, 30.0, true, false },
        { ".aac",  { "-c:a", "aac", "-b:a", "192k" },                              44100.0, 30.0, false, false },
        // JUCE's own readers of these two are not safe on damaged files.
        { ".flac", { "-c:a", "flac" },                                             44100.0, 80.0, true, true },
        { ".aiff", { "-c:a", "pcm_s16be" },                                        44100.0, 80.0, true, true },
    };

    qm::test::TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extension);

        // An odd length, so that no codec's frame size divides it.
        const int length = (int) (3.0 * c.sampleRate) + 123;
        const auto original = twoTones (length, c.sampleRate);
        const auto wav = temp.getChildFile (juce::String ("source") + c.extension + ".wav");
        ASSERT_TRUE (qm::test::writeWav (wav, original, c.sampleRate, 16));

        const auto encoded = temp.getChildFile (juce::String ("encoded") + c.extension);
        ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, encoded, c.codec));

        auto reader = openReader (encoded);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "FFmpeg audio");
        EXPECT_EQ (reader->sampleRate, c.sampleRate);
        EXPECT_EQ (reader->numChannels, 2u);

        const auto whole = readRange (*reader, 0, (int) reader->lengthInSamples);

        if (c.exactLength)
        {
            EXPECT_EQ (reader->lengthInSamples, length);
            EXPECT_GE (signalToErrorDb (original, whole), c.minSignalToErrorDb);
        }
        else
        {
            // Whole 1024-sample frames after the encoder's 1024 samples of priming.
            EXPECT_EQ (reader->lengthInSamples % 1024, 0);
            EXPECT_GE (reader->lengthInSamples, length + 1024);
            EXPECT_GE (signalToErrorDb (original, whole, 1024), c.minSignalToErrorDb);
        }

        // Seeks far back, far ahead, a little ahead and back to the start give the samples a
        // straight read gives: bit for bit when lossless; lossy decoders keep some state of their
        // own (AAC's noise substitution, Opus's prediction), but one sample off would differ by far more.
        for (const juce::int64 start : { (juce::int64) length / 2, (juce::int64) 1000, (juce::int64) length - 5000,
                                         (juce::int64) 0, (juce::int64) 20000, (juce::int64) 20000 + 4096 + 300 })
        {
            const auto part = readRange (*reader, start, 4096);

            juce::AudioBuffer<float> expected (2, 4096);
            expected.clear();

            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, 0, whole, ch, (int) start,
                                   (int) juce::jmin ((juce::int64) 4096, reader->lengthInSamples - start));

            if (c.lossless)
                EXPECT_TRUE (qm::test::identical (part, expected)) << "read from " << start;
            else
                EXPECT_LT (largestDifference (part, expected), 0.01f) << "read from " << start;
        }
    }
}

TEST (FFmpegAudioFormat, EngineReadsTheFormatAndRefusesWhatItCannotDecode)
{
    qm::test::TempFolder temp;
    const auto wav = temp.getChildFile ("source.wav");
    ASSERT_TRUE (qm::test::writeWav (wav, twoTones (44100, 44100.0), 44100.0, 16));
    const auto m4a = temp.getChildFile ("song.m4a");
    ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, m4a, { "-c:a", "aac", "-b:a", "192k" }));

    AudioFileManager files;
    const auto info = files.getInfo (m4a);
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.lengthInSamples, 44100);
    EXPECT_EQ (info.sampleRate, 44100.0);

    // Garbage, a truncated file, an empty one and a WAV under a foreign name.
    juce::MemoryBlock encoded;
    ASSERT_TRUE (m4a.loadFileAsData (encoded));

    const auto garbage = temp.getChildFile ("garbage.m4a");
    ASSERT_TRUE (garbage.replaceWithText (juce::String::repeatedString ("not audio at all ", 500)));
    const auto truncated = temp.getChildFile ("truncated.m4a");
    ASSERT_TRUE (truncated.replaceWithData (encoded.getData(), 200));
    const auto empty = temp.getChildFile ("empty.webm");
    ASSERT_TRUE (empty.create());
    const auto renamedWav = temp.getChildFile ("wav.opus");
    ASSERT_TRUE (wav.copyFileTo (renamedWav));

    for (const auto& bad : { garbage, truncated, empty, renamedWav })
    {
        EXPECT_EQ (openReader (bad), nullptr) << bad.getFileName();
        EXPECT_FALSE (files.getInfo (bad).valid) << bad.getFileName();
    }
}

} // namespace qm::eng::test

namespace qm::eng::test
{
TEST (FFmpegAudioFormat, SeeksIntoOpusAndVorbisGiveTheSamplesOfAStraightRead)
{
    const struct { const char* extension; juce::StringArray codec; double sampleRate; } cases[] = {
        { ".webm", { "-c:a", "libopus", "-b:a", "128k" }, 48000.0 },
        { ".opus", { "-c:a", "libopus", "-b:a", "128k" }, 48000.0 },
        { ".webm", { "-c:a", "libvorbis", "-q:a", "5" },  44100.0 },
    };

    qm::test::TempFolder temp;
    int fileNumber = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.extension) + " " + c.codec[1]);

        // Ten seconds, so that seeks go well past the decoders' first packets.
        const int length = (int) (10.0 * c.sampleRate) + 321;
        const auto wav = temp.getChildFile ("source" + juce::String (++fileNumber) + ".wav");
        ASSERT_TRUE (qm::test::writeWav (wav, twoTones (length, c.sampleRate), c.sampleRate, 16));
        const auto encoded = temp.getChildFile ("encoded" + juce::String (fileNumber) + c.extension);
        ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, encoded, c.codec));

        auto reader = openReader (encoded);
        ASSERT_NE (reader, nullptr);
        const auto total = reader->lengthInSamples;
        const auto whole = readRange (*reader, 0, (int) total);

        // Back and forth, each more than a second from the last read, ending near the file's end.
        for (const juce::int64 start : { total / 2, (juce::int64) 30000, total - 3000, total / 3 + 17,
                                         (juce::int64) (2.5 * c.sampleRate), total * 4 / 5 + 1, total - 700 })
        {
            const auto count = (int) juce::jmin ((juce::int64) 4096, total - start);
            juce::AudioBuffer<float> part (2, count), expected (2, count);
            ASSERT_TRUE (reader->read (&part, 0, count, start, true, true)) << "read from " << start;

            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, 0, whole, ch, (int) start, count);

            // The decoder, restarted well before the target, has settled by then to the last bits
            // of float rounding; one sample off would differ by some 0.03.
            EXPECT_LT (largestDifference (part, expected), 1.0e-6f) << "read from " << start;
        }
    }
}

TEST (FFmpegAudioFormat, OpusInAnOggFileOpensAndVorbisStaysWithJuce)
{
    qm::test::TempFolder temp;
    const auto wav = temp.getChildFile ("source.wav");
    const int length = 48000 + 77;
    ASSERT_TRUE (qm::test::writeWav (wav, twoTones (length, 48000.0), 48000.0, 16));

    const struct { const char* name; juce::StringArray codec; const char* formatName; } cases[] = {
        { "opus.ogg",   { "-c:a", "libopus", "-b:a", "128k" }, "FFmpeg audio" },
        { "vorbis.ogg", { "-c:a", "libvorbis", "-q:a", "5" },  "Ogg-Vorbis file" },
    };

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.getChildFile (c.name);
        ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, file, c.codec));

        // Through the engine's opener, which asks only the extension's format.
        const auto reader = AudioFileManager::createReaderFor (formats, file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, length);

        juce::AudioBuffer<float> decoded (2, length);
        ASSERT_TRUE (reader->read (&decoded, 0, length, 0, true, true));
        EXPECT_NEAR (decoded.getRMSLevel (0, 4800, 38400), 0.5f / std::sqrt (2.0f), 0.02f);
    }
}
} // namespace qm::eng::test

namespace qm::eng::test
{
namespace
{
juce::AudioBuffer<float> part (const juce::AudioBuffer<float>& buffer, int start, int count)
{
    juce::AudioBuffer<float> copy (buffer.getNumChannels(), count);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        copy.copyFrom (ch, 0, buffer, ch, start, count);

    return copy;
}
} // namespace

// FLAC frames carry their positions: a file with a stretch cut out of its middle reads its frames
// where they belong, silence where the cut ones were, and ends where its last frame ends; one cut
// short ends where its last whole frame does.
TEST (FFmpegAudioFormat, FlacFramesArePlacedByTheirPositionsWhereFramesAreMissing)
{
    qm::test::TempFolder temp;
    const auto wav = temp.getChildFile ("source.wav");
    const int length = 20 * 44100;
    const auto original = twoTones (length, 44100.0);
    ASSERT_TRUE (qm::test::writeWav (wav, original, 44100.0, 16));
    const auto whole = temp.getChildFile ("whole.flac");
    ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, whole, { "-c:a", "flac" }));

    const auto bytes = qm::test::bytesOf (whole);
    const auto size = bytes.getSize();
    const auto* data = static_cast<const char*> (bytes.getData());

    // The middle fifth cut out; and the last half cut off.
    const auto cut = temp.getChildFile ("cut.flac");
    juce::MemoryBlock cutBytes (data, size * 2 / 5);
    cutBytes.append (data + size * 3 / 5, size - size * 3 / 5);
    ASSERT_TRUE (cut.replaceWithData (cutBytes.getData(), cutBytes.getSize()));
    const auto short_ = temp.getChildFile ("short.flac");
    ASSERT_TRUE (short_.replaceWithData (data, size / 2));

    {
        auto reader = openReader (cut);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, length);
        const auto decoded = readRange (*reader, 0, length);

        // Before the cut, after it and in it, by the second, well clear of the frames the cut tore.
        const auto second = [&] (int s) { return signalToErrorDb (part (original, s * 44100, 44100),
                                                                   part (decoded, s * 44100, 44100)); };
        EXPECT_GE (second (2), 80.0);
        EXPECT_GE (second (16), 80.0);
        EXPECT_EQ (decoded.getMagnitude (0, 10 * 44100, 44100), 0.0f);
        EXPECT_EQ (decoded.getMagnitude (1, 10 * 44100, 44100), 0.0f);
    }

    {
        auto reader = openReader (short_);
        ASSERT_NE (reader, nullptr);
        EXPECT_GT (reader->lengthInSamples, length / 4);
        EXPECT_LT (reader->lengthInSamples, length * 3 / 4);

        // The torn last frame aside.
        const auto whole = (int) reader->lengthInSamples - 4608;
        EXPECT_GE (signalToErrorDb (part (original, 0, whole), readRange (*reader, 0, whole)), 80.0);
    }
}
} // namespace qm::eng::test
