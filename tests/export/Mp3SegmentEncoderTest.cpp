#include <gtest/gtest.h>

#include "export/AudioFileWriting.h"
#include "export/LameEncoder.h"
#include "export/Mp3SegmentEncoder.h"
#include "tests/export/ExportFixtures.h"
#include "tests/support/TestSupport.h"

#include <mpg123.h>

#include <numeric>

using namespace qm;

namespace
{
constexpr double rate = 48000.0;
constexpr int frameLength = 1152;

/** A stereo test signal: a sweep from 60 Hz to 12 kHz and faint noise on the left, a tone with a click
    every 1500 samples on the right (clicks make the encoder switch to short windows). */
juce::AudioBuffer<float> testSignal (double seconds)
{
    const auto n = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, n);
    juce::Random random (3);
    double phase = 0;

    for (int i = 0; i < n; ++i)
    {
        const auto t = i / rate;
        phase += juce::MathConstants<double>::twoPi * 60.0 * std::pow (200.0, t / seconds) / rate;
        buffer.setSample (0, i, (float) (0.3 * std::sin (phase) + 0.002 * (random.nextFloat() - 0.5f)));
        buffer.setSample (1, i, (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)) + (i % 1500 == 0 ? 0.8f : 0.0f));
    }

    return buffer;
}

std::vector<unsigned char> oneEncoder (const juce::AudioBuffer<float>& buffer)
{
    LameEncoder encoder;
    juce::String message;
    juce::MemoryOutputStream out;
    EXPECT_TRUE (encoder.open (rate, 320, message)) << message;
    EXPECT_TRUE (encoder.encode (buffer, 0, buffer.getNumSamples(), out, message));
    EXPECT_TRUE (encoder.flush (out));
    std::vector<unsigned char> bytes (static_cast<const unsigned char*> (out.getData()),
                                      static_cast<const unsigned char*> (out.getData()) + out.getDataSize());
    const auto tag = encoder.infoTag();
    std::copy (tag.begin(), tag.end(), bytes.begin());
    return bytes;
}

Mp3SegmentEncoder::Outcome split (const juce::AudioBuffer<float>& buffer, Mp3SegmentEncoder::Layout layout)
{
    Mp3SegmentEncoder encoder (rate, 320);
    encoder.setLayoutForTesting (layout);
    juce::String message;
    auto outcome = encoder.encode (buffer, message);
    EXPECT_TRUE (message.isEmpty()) << message;
    return outcome;
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    juce::int64 gaplessLength = -1;  // from the info tag
    int errors = 0;
};

/** Decodes with mpg123, gapless, as 32-bit float. */
Decoded decode (const juce::File& file)
{
    Decoded result;
    int error = MPG123_OK;
    std::unique_ptr<mpg123_handle, decltype (&mpg123_delete)> mh (mpg123_new (nullptr, &error), mpg123_delete);

    if (mh == nullptr)
        return { {}, -1, 1 };

    mpg123_param (mh.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_format_none (mh.get());
    mpg123_format (mh.get(), (long) rate, MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_open (mh.get(), file.getFullPathName().toRawUTF8()) != MPG123_OK || mpg123_scan (mh.get()) != MPG123_OK)
        return { {}, -1, 1 };

    result.gaplessLength = mpg123_length (mh.get());
    std::vector<float> samples;
    std::vector<unsigned char> chunk (1 << 16);

    for (;;)
    {
        size_t done = 0;
        const auto status = mpg123_read (mh.get(), chunk.data(), chunk.size(), &done);
        const auto* f = reinterpret_cast<const float*> (chunk.data());
        samples.insert (samples.end(), f, f + done / sizeof (float));

        if (status == MPG123_DONE)
            break;

        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
        {
            ++result.errors;
            break;
        }
    }

    const auto frames = (int) samples.size() / 2;
    result.audio.setSize (2, frames);

    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            result.audio.setSample (ch, i, samples[(size_t) (2 * i + ch)]);

    return result;
}

Decoded decode (const std::vector<unsigned char>& bytes, const juce::File& file)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return decode (file);
}

/** Error energy of the decoded signal against the input in each 1152-sample stretch. */
std::vector<double> errorPerFrame (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& decoded)
{
    std::vector<double> errors;

    for (int start = 0; start + frameLength <= input.getNumSamples(); start += frameLength)
    {
        double e = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + frameLength; ++i)
                e += juce::square ((double) decoded.getSample (ch, i) - input.getSample (ch, i));

        errors.push_back (e);
    }

    return errors;
}

juce::uint32 bigEndian (const std::vector<unsigned char>& b, size_t at, int bytes)
{
    juce::uint32 v = 0;

    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | b[at + (size_t) i];

    return v;
}

juce::uint16 lameCrc (const unsigned char* data, size_t size)
{
    juce::uint16 crc = 0;

    for (size_t i = 0; i < size; ++i)
        for (int bit = 0, byte = data[i]; bit < 8; ++bit, byte >>= 1)
            crc = (juce::uint16) (((crc ^ byte) & 1) != 0 ? (crc >> 1) ^ 0xa001 : crc >> 1);

    return crc;
}

} // namespace

TEST (Mp3SegmentEncoder, JoinedStreamDecodesToTheInputAsWellAsOneEncodersStream)
{
    test::TempFolder temp;
    const auto input = testSignal (8.0);
    const auto n = input.getNumSamples();

    const auto joined = split (input, { 64, 16, 12 });
    ASSERT_FALSE (joined.bytes.empty());
    EXPECT_EQ (joined.seams.size(), 4u);
    EXPECT_EQ (joined.fallbacks, 0);

    const auto single = oneEncoder (input);
    const auto fromJoined = decode (joined.bytes, temp.getChildFile ("joined.mp3"));
    const auto fromSingle = decode (single, temp.getChildFile ("single.mp3"));

    EXPECT_EQ (fromJoined.errors, 0);
    EXPECT_EQ (fromJoined.gaplessLength, n);
    ASSERT_EQ (fromJoined.audio.getNumSamples(), n);
    ASSERT_EQ (fromSingle.audio.getNumSamples(), n);

    // Frame by frame, the joined stream is as close to the input as one encoder's, around the
    // seams as elsewhere: a broken reservoir or mismatched windows would show as a click.
    const auto joinedErrors = errorPerFrame (input, fromJoined.audio);
    const auto singleErrors = errorPerFrame (input, fromSingle.audio);
    double joinedTotal = 0, singleTotal = 0, worstRatio = 0;

    for (size_t f = 0; f < joinedErrors.size(); ++f)
    {
        joinedTotal += joinedErrors[f];
        singleTotal += singleErrors[f];
        worstRatio = std::max (worstRatio, joinedErrors[f] / std::max (singleErrors[f], 1e-9));
    }

    // Encoders started too late (no pre-roll) make some frames near the seams five times worse.
    EXPECT_LT (worstRatio, 1.25);
    EXPECT_LT (joinedTotal, singleTotal * 1.02);

    // The same input gives the same bytes, and samples that are not finite are encoded as silence.
    auto broken = input;
    broken.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    broken.setSample (1, 64 * frameLength, std::numeric_limits<float>::infinity());
    auto cleaned = input;
    cleaned.setSample (0, 1000, 0.0f);
    cleaned.setSample (1, 64 * frameLength, 0.0f);
    EXPECT_EQ (split (broken, { 64, 16, 12 }).bytes, split (cleaned, { 64, 16, 12 }).bytes);
}

TEST (Mp3SegmentEncoder, TagDescribesTheWholeJoinedStream)
{
    const auto input = testSignal (6.0);
    const auto joined = split (input, { 48, 16, 12 }).bytes;
    const auto single = oneEncoder (input);
    ASSERT_GT (joined.size(), 1000u);

    // Everything but the byte counts and the CRCs is what one encoder writes for the same input:
    // frame count, table of contents, encoder delay and padding, settings.
    const size_t tagSize = 960, bytesAt = 48, musicLengthAt = 184, musicCrcAt = 188, tagCrcAt = 190;
    for (size_t i = 0; i < tagSize; ++i)
        if ((i < bytesAt || i >= bytesAt + 4) && (i < musicLengthAt || i >= tagCrcAt + 2) && i != 3)
            EXPECT_EQ (joined[i], single[i]) << "tag byte " << i;

    EXPECT_EQ (bigEndian (joined, bytesAt, 4), joined.size());
    EXPECT_EQ (bigEndian (joined, musicLengthAt, 4), joined.size());
    EXPECT_EQ (bigEndian (joined, musicCrcAt, 2), lameCrc (joined.data() + tagSize, joined.size() - tagSize));
    EXPECT_EQ (bigEndian (joined, tagCrcAt, 2), lameCrc (joined.data(), tagCrcAt));

    // The same checks pass on one encoder's own tag, so they read the fields where the encoder puts them.
    EXPECT_EQ (bigEndian (single, bytesAt, 4), single.size());
    EXPECT_EQ (bigEndian (single, musicCrcAt, 2), lameCrc (single.data() + tagSize, single.size() - tagSize));
    EXPECT_EQ (bigEndian (single, tagCrcAt, 2), lameCrc (single.data(), tagCrcAt));
}

TEST (Mp3SegmentEncoder, StreamsThatCannotBeJoinedComeOutAsOneEncodersStream)
{
    struct Case
    {
        const char* what;
        Mp3SegmentEncoder::Layout layout;
        size_t seams;
        int fallbacks;
    };

    const Case cases[] = {
        { "one segment", { 10000, 16, 12 }, 0, 0 },
        { "no frame to join at", { 40, 16, 0 }, 0, 3 },
    };

    const auto input = testSignal (4.0);
    const auto single = oneEncoder (input);

    for (const auto& c : cases)
    {
        const auto outcome = split (input, c.layout);
        EXPECT_EQ (outcome.seams.size(), c.seams) << c.what;
        EXPECT_EQ (outcome.fallbacks, c.fallbacks) << c.what;

        if (c.seams == 0)
            EXPECT_EQ (outcome.bytes, single) << c.what;
    }
}

TEST (Mp3SegmentEncoder, ALongMixIsWrittenByTheSplitEncoderAndDecodesToItsLength)
{
    test::TempFolder temp;
    const auto mix = test::pinkNoise (14.0, rate, -20.0);
    ASSERT_TRUE (Mp3SegmentEncoder::isWorthSplitting (mix.getNumSamples()));
    const auto target = temp.getChildFile ("long.mp3");
    ExportSettings settings;
    settings.format = ExportFormat::mp3;
    juce::String message;

    ASSERT_TRUE (writeAudioFile (mix, rate, settings, target, message)) << message;

    const auto bytes = test::bytesOf (target);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const std::vector<unsigned char> written (data, data + bytes.getSize());
    EXPECT_EQ (written, split (mix, {}).bytes);
    EXPECT_NE (written, oneEncoder (mix));

    const auto decoded = decode (target);
    EXPECT_EQ (decoded.errors, 0);
    EXPECT_EQ (decoded.gaplessLength, mix.getNumSamples());
    ASSERT_EQ (decoded.audio.getNumSamples(), mix.getNumSamples());
    const auto single = decode (oneEncoder (mix), temp.getChildFile ("single.mp3"));
    const auto errors = errorPerFrame (mix, decoded.audio), singleErrors = errorPerFrame (mix, single.audio);
    EXPECT_LT (std::accumulate (errors.begin(), errors.end(), 0.0), 1.02 * std::accumulate (singleErrors.begin(), singleErrors.end(), 0.0));
}
