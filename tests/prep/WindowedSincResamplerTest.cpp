#include "prep/WindowedSincResampler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qm::test
{
namespace
{
struct Resampled
{
    std::vector<float> left, right;
    int consumed = 0;
};

// The reference: one juce::WindowedSincInterpolator per channel over the whole input, silence past its end.
Resampled byInterpolators (const std::vector<float>& left, const std::vector<float>& right, double ratio, int outputs)
{
    Resampled result { std::vector<float> ((size_t) outputs), std::vector<float> ((size_t) outputs) };
    juce::WindowedSincInterpolator interpolatorLeft, interpolatorRight;
    result.consumed = interpolatorLeft.process (ratio, left.data(), result.left.data(), outputs, (int) left.size(), 0);
    interpolatorRight.process (ratio, right.data(), result.right.data(), outputs, (int) right.size(), 0);
    return result;
}

// The resampler fed in blocks of varying length up to longestBlock, each asked only for what the
// input so far makes.
Resampled byResampler (const std::vector<float>& left, const std::vector<float>& right, double ratio, int outputs,
                       int longestBlock)
{
    constexpr int history = WindowedSincResampler::historyLength;
    const auto length = (int) left.size();
    const auto padded = length + 64;

    // Zeros before the stream (the reset memory) and after it (silence past the end).
    std::vector<float> paddedLeft ((size_t) (history + padded), 0.0f), paddedRight (paddedLeft.size(), 0.0f);
    std::copy (left.begin(), left.end(), paddedLeft.begin() + history);
    std::copy (right.begin(), right.end(), paddedRight.begin() + history);

    Resampled result { std::vector<float> ((size_t) outputs), std::vector<float> ((size_t) outputs) };
    WindowedSincResampler resampler (ratio);
    juce::Random random (7);
    int read = 0, made = 0;

    for (int given = 0; made < outputs;)
    {
        given = juce::jmin (padded, given + 1 + random.nextInt (longestBlock));
        int used = 0;
        const auto count = resampler.outputsAvailable (given - read, outputs - made, used);
        const auto consumed = resampler.process (paddedLeft.data() + history + read, paddedRight.data() + history + read,
                                                 result.left.data() + made, result.right.data() + made, count);
        EXPECT_EQ (consumed, used);
        read += consumed;
        made += count;

        if (given == padded && count == 0)
            break;
    }

    result.consumed = juce::jmin (read, length);
    return result;
}

TEST (WindowedSincResampler, GivesTheInterpolatorsSamplesBitForBit)
{
    // Usual song rates into 44.1 kHz, and ratios whose offsets sit on the window's edge cases:
    // always 0 (the crossing one tap early), just above 0 (the last tap unused) and just below 1
    // (the first tap unused).
    const double ratios[] = { 48000.0 / 44100.0, 96000.0 / 44100.0, 192000.0 / 44100.0, 32000.0 / 44100.0,
                              22050.0 / 44100.0, 8000.0 / 44100.0, 2.0, 1.0 + 1e-6, 1.0 - 1e-6 };

    juce::Random random (3);
    std::vector<float> left (20000), right (20000);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() * 2.0f - 1.0f;
        right[i] = (float) std::sin ((double) i * 0.05) * 0.5f;
    }

    // Every stream's first output leaves its newest tap out: an infinity there must not reach it.
    left[0] = std::numeric_limits<float>::infinity();

    for (const auto ratio : ratios)
    {
        SCOPED_TRACE (ratio);
        const auto outputs = (int) std::lround ((double) left.size() / ratio);
        const auto expected = byInterpolators (left, right, ratio, outputs);

        // Short blocks, and blocks long enough for outputs to be made in lanes a cycle apart.
        for (const auto longestBlock : { 700, 40000 })
        {
            SCOPED_TRACE (longestBlock);
            const auto actual = byResampler (left, right, ratio, outputs, longestBlock);

            EXPECT_EQ (actual.consumed, expected.consumed);
            EXPECT_EQ (0, std::memcmp (actual.left.data(), expected.left.data(), sizeof (float) * (size_t) outputs));
            EXPECT_EQ (0, std::memcmp (actual.right.data(), expected.right.data(), sizeof (float) * (size_t) outputs));
        }
    }
}

// The most memory this process has held so far, in bytes.
long long peakResidentBytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmHWM:", false, false).trim().getLargeIntValue() * 1024;
}

TEST (WindowedSincResampler, ACraftedRateMakesItsFewOutputsWithoutAHugeBuffer)
{
    // 2 GHz, a header's rate no song has: a small cycle (441 outputs), whose lanes would each read
    // 20 million samples.
    const auto ratio = 2.0e9 / 44100.0;
    const auto before = peakResidentBytes();

    juce::Random random (5);
    std::vector<float> left (1000000), right (left.size());

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }

    const auto outputs = (int) std::lround ((double) left.size() / ratio);
    const auto expected = byInterpolators (left, right, ratio, outputs);
    const auto actual = byResampler (left, right, ratio, outputs, 40000);

    EXPECT_EQ (0, std::memcmp (actual.left.data(), expected.left.data(), sizeof (float) * (size_t) outputs));
    EXPECT_EQ (0, std::memcmp (actual.right.data(), expected.right.data(), sizeof (float) * (size_t) outputs));
    EXPECT_LT (peakResidentBytes() - before, 256ll * 1024 * 1024);
}

} // namespace
} // namespace qm::test
