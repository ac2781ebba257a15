#include <gtest/gtest.h>

#include "export/AudioFileWriting.h"
#include "export/LameEncoder.h"
#include "export/Mp3SegmentEncoder.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/Mp3Decoding.h"
#include "tests/support/TestSupport.h"

#include <pthread.h>

using namespace qm;

namespace
{
constexpr int frameLength = 1152;

/** A stereo test signal: a sweep from 60 Hz to 12 kHz and faint noise on the left, a tone with a click
    every 1500 samples on the right (clicks make the encoder switch to short windows). */
juce::AudioBuffer<float> testSignal (double seconds, double rate = 48000.0)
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

std::vector<unsigned char> oneEncoder (const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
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

Mp3SegmentEncoder::Outcome split (const juce::AudioBuffer<float>& buffer, Mp3SegmentEncoder::Layout layout,
                                  double rate = 48000.0)
{
    Mp3SegmentEncoder encoder (rate, 320);
    encoder.setLayoutForTesting (layout);
    juce::String message;
    auto outcome = encoder.encode (buffer, message);
    EXPECT_TRUE (message.isEmpty()) << message;
    return outcome;
}

test::Decoded decode (const std::vector<unsigned char>& bytes, const juce::File& file, double rate = 48000.0)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return test::decodeMp3 (file, rate);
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

TEST (Mp3SegmentEncoder, OnceTheEncodersHaveSettledTheJoinedStreamIsOneEncodersStream)
{
    // At 44.1 kHz frames differ in size (a padding byte in a pattern of 49 frames).
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const auto input = testSignal (8.0, rate);
        const auto joined = split (input, { 64, 24, 12 }, rate);

        EXPECT_EQ ((int) joined.seams.size(), (input.getNumSamples() / frameLength + 1) / 64 - 1);
        EXPECT_EQ (joined.exactSeams, (int) joined.seams.size());
        EXPECT_EQ (joined.fallbacks, 0);
        EXPECT_EQ (joined.bytes, oneEncoder (input, rate));

        // Samples that are not finite are encoded as silence, whatever segment they fall in.
        auto broken = input, cleaned = input;
        for (const auto i : { 1000, 64 * frameLength, 65 * frameLength + 7 })
        {
            broken.setSample (i % 2, i, std::numeric_limits<float>::quiet_NaN());
            cleaned.setSample (i % 2, i, 0.0f);
        }

        EXPECT_EQ (split (broken, { 64, 24, 12 }, rate).bytes, split (cleaned, { 64, 24, 12 }, rate).bytes);
    }
}

TEST (Mp3SegmentEncoder, WhereTheEncodersHaveNotSettledTheJoinedStreamDecodesAsWellAsOneEncoders)
{
    test::TempFolder temp;

    // A short overlap: some seams join frames of encoders that still differ, and some of the later
    // encoder's frames want more of the shared bit reservoir than the earlier one left, so their
    // main data is moved up behind the frame before.
    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const auto input = testSignal (8.0, rate);
        const auto n = input.getNumSamples();
        const auto joined = split (input, { 64, 16, 8 }, rate);

        EXPECT_EQ ((int) joined.seams.size(), (n / frameLength + 1) / 64 - 1);
        EXPECT_LT (joined.exactSeams, (int) joined.seams.size());
        EXPECT_EQ (joined.fallbacks, 0);

        const auto fromJoined = decode (joined.bytes, temp.getChildFile ("joined.mp3"), rate);
        const auto fromSingle = decode (oneEncoder (input, rate), temp.getChildFile ("single.mp3"), rate);
        EXPECT_EQ (fromJoined.errors, 0);
        EXPECT_EQ (fromJoined.gaplessLength, n);
        ASSERT_EQ (fromJoined.audio.getNumSamples(), n);
        ASSERT_EQ (fromSingle.audio.getNumSamples(), n);

        // Frame by frame the error stays near one encoder's (the later encoder quantises a little
        // differently until it settles); a frame lost to a broken reservoir, or a click, would be
        // hundreds of times worse.
        const auto joinedErrors = errorPerFrame (input, fromJoined.audio);
        const auto singleErrors = errorPerFrame (input, fromSingle.audio);
        double joinedTotal = 0, singleTotal = 0, worstRatio = 0;

        for (size_t f = 0; f < joinedErrors.size(); ++f)
        {
            joinedTotal += joinedErrors[f];
            singleTotal += singleErrors[f];
            worstRatio = std::max (worstRatio, joinedErrors[f] / std::max (singleErrors[f], 1e-9));
        }

        EXPECT_LT (worstRatio, 5.0);
        EXPECT_LT (joinedTotal, singleTotal * 1.02);
    }
}

TEST (Mp3SegmentEncoder, TagDescribesTheWholeJoinedStream)
{
    const auto input = testSignal (6.0);
    const auto joined = split (input, { 48, 8, 8 }).bytes;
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
        int fallbacks;
        bool oneEncoder;
    };

    // With no overlap there is no frame to join at. After one failed join the two segments are
    // encoded again by one encoder, after two in a row the whole buffer is: either way the bytes
    // are one encoder's.
    const Case cases[] = {
        { "one segment", { 10000, 24, 12 }, 0, false },
        { "two segments, no overlap", { 80, 24, 0 }, 1, false },
        { "four segments, no overlap", { 40, 24, 0 }, 2, true },
    };

    const auto input = testSignal (4.0);
    const auto single = oneEncoder (input);

    for (const auto& c : cases)
    {
        const auto outcome = split (input, c.layout);
        EXPECT_TRUE (outcome.seams.empty()) << c.what;
        EXPECT_EQ (outcome.fallbacks, c.fallbacks) << c.what;
        EXPECT_EQ (outcome.oneEncoder, c.oneEncoder) << c.what;
        EXPECT_EQ (outcome.bytes, single) << c.what;
    }
}

TEST (Mp3SegmentEncoder, ALongMixIsWrittenByTheSplitEncoderAndDecodesToItsLength)
{
    test::TempFolder temp;
    const auto mix = test::pinkNoise (14.0, 48000.0, -20.0);
    ASSERT_TRUE (Mp3SegmentEncoder::isWorthSplitting (mix.getNumSamples()));
    const auto target = temp.getChildFile ("long.mp3");
    ExportSettings settings;
    settings.format = ExportFormat::mp3;
    juce::String message;

    ASSERT_TRUE (writeAudioFile (mix, 48000.0, settings, target, message)) << message;

    const auto bytes = test::bytesOf (target);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const std::vector<unsigned char> written (data, data + bytes.getSize());
    const auto outcome = split (mix, {});
    EXPECT_EQ (written, outcome.bytes);
    EXPECT_FALSE (outcome.seams.empty());

    const auto decoded = test::decodeMp3 (target);
    EXPECT_EQ (decoded.errors, 0);
    EXPECT_EQ (decoded.gaplessLength, mix.getNumSamples());
    ASSERT_EQ (decoded.audio.getNumSamples(), mix.getNumSamples());

    // Its seam joins where the later encoder had settled: the audio is one encoder's, sample for
    // sample (the bytes differ only in the filler between frames' main data).
    EXPECT_EQ (outcome.exactSeams, (int) outcome.seams.size());
    const auto single = decode (oneEncoder (mix), temp.getChildFile ("single.mp3"));
    ASSERT_EQ (single.audio.getNumSamples(), mix.getNumSamples());
    EXPECT_EQ (test::largestDifference (decoded.audio, single.audio), 0.0f);
}

TEST (Mp3SegmentEncoder, ThreadsThatCannotStartLeaveTheWorkToTheCallingThread)
{
    const auto mix = testSignal (14.0);
    const auto single = split (mix, {}).bytes;
    ASSERT_FALSE (single.empty());

    // In a child process, every new thread asks for more stack than the address space holds.
    EXPECT_EXIT ({
        pthread_attr_t attributes;
        pthread_attr_init (&attributes);
        pthread_attr_setstacksize (&attributes, (size_t) 1 << 48);
        pthread_setattr_default_np (&attributes);
        juce::String message;
        const auto bytes = Mp3SegmentEncoder (48000.0, 320).encode (mix, message).bytes;
        std::_Exit (bytes == single && message.isEmpty() ? 0 : 1);
    }, testing::ExitedWithCode (0), "");
}

TEST (Mp3SegmentEncoder, ALongMixAtABitRateTooLowForAnInfoTagIsOneEncodersStream)
{
    // At 48 kHz a frame below 64 kbps has no room for the tag, so the encoder writes none.
    const auto mix = testSignal (14.0);
    juce::String message;
    const auto outcome = Mp3SegmentEncoder (48000.0, 32).encode (mix, message);
    EXPECT_TRUE (message.isEmpty()) << message;

    LameEncoder encoder;
    juce::MemoryOutputStream single;
    ASSERT_TRUE (encoder.open (48000.0, 32, message));
    ASSERT_TRUE (encoder.encode (mix, 0, mix.getNumSamples(), single, message) && encoder.flush (single));
    ASSERT_TRUE (encoder.infoTag().empty());

    const auto* data = static_cast<const unsigned char*> (single.getData());
    EXPECT_EQ (outcome.bytes, std::vector<unsigned char> (data, data + single.getDataSize()));
}
