#include "prep/VoiceAnalysis.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
constexpr double rate = 44100.0;
constexpr int block = 882;

// Blocks of a sine at the given levels (dB RMS), one level per 20 ms block; -120 is digital silence.
// Both frequencies used fit a whole number of periods in a block, so each block's RMS is exact.
juce::AudioBuffer<float> blocksAt (const std::vector<float>& levelsDb, double frequency = 500.0)
{
    juce::AudioBuffer<float> buffer (1, (int) levelsDb.size() * block);
    buffer.clear();

    for (size_t k = 0; k < levelsDb.size(); ++k)
    {
        if (levelsDb[k] <= -120.0f)
            continue;

        const auto amplitude = std::sqrt (2.0) * std::pow (10.0, levelsDb[k] / 20.0);

        for (int i = 0; i < block; ++i)
        {
            const auto n = (int) k * block + i;
            buffer.setSample (0, n, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * n / rate)));
        }
    }

    return buffer;
}

std::vector<float> repeated (std::initializer_list<std::pair<int, float>> runs)
{
    std::vector<float> levels;

    for (const auto& [count, level] : runs)
        levels.insert (levels.end(), (size_t) count, level);

    return levels;
}

std::vector<bool> allVoiced (size_t count)  { return std::vector<bool> (count, true); }
} // namespace

TEST (VoiceAnalysis, BlocksAreWhole20MillisecondStretches)
{
    for (const auto& [samples, blocks] : { std::pair { 881, 0 }, std::pair { 882, 1 }, std::pair { 1764, 2 }, std::pair { 2645, 2 } })
    {
        juce::AudioBuffer<float> voice (1, samples);
        voice.clear();
        EXPECT_EQ (vocalmatch::blockLevels (voice, rate).size(), (size_t) blocks) << samples;
    }

    EXPECT_EQ (vocalmatch::blockSize (48000.0), 960);
    EXPECT_EQ (vocalmatch::blockSize (10.0), 1);

    // Levels are the blocks' RMS; the loudest sets the voiced threshold 30 dB under it.
    const auto voice = blocksAt ({ -6.0f, -20.0f, -35.0f, -37.0f, -120.0f });
    const auto levels = vocalmatch::blockLevels (voice, rate);
    EXPECT_NEAR (levels[0], -6.0f, 0.05f);
    EXPECT_NEAR (levels[2], -35.0f, 0.05f);
    EXPECT_EQ (levels[4], -120.0f);
    EXPECT_EQ (vocalmatch::voicedBlocks (voice, rate), (std::vector<bool> { true, true, true, false, false }));

    // Nothing is voiced in a voice whose loudest block is at -70 dB or below, nor in silence.
    EXPECT_EQ (vocalmatch::voicedBlocks (blocksAt ({ -71.0f, -75.0f }), rate), (std::vector<bool> { false, false }));
    juce::AudioBuffer<float> silent (1, 10 * block);
    silent.clear();
    const auto silentLevels = vocalmatch::blockLevels (silent, rate);
    EXPECT_TRUE (std::all_of (silentLevels.begin(), silentLevels.end(), [] (float l) { return l == -120.0f; }));
    EXPECT_EQ (vocalmatch::voicedBlocks (silent, rate), std::vector<bool> (10, false));
}

TEST (VoiceAnalysis, ProfileOfASilentVoiceOrAnUnvoicedMaskIsNeutral)
{
    juce::AudioBuffer<float> silent (1, 100 * block);
    silent.clear();
    const auto backing = blocksAt (std::vector<float> (100, -30.0f));

    // Measured over another voice's blocks: nothing rings out, no tone.
    const auto profile = vocalmatch::analyse (silent, backing, allVoiced (100), rate);
    EXPECT_EQ (profile.ringOut, -60.0f);
    EXPECT_EQ (profile.range, 0.0f);
    EXPECT_EQ (profile.tone, (std::array<float, 8> {}));

    // No voiced block at all: the neutral profile.
    const auto unvoiced = vocalmatch::analyse (backing, backing, std::vector<bool> (100, false), rate);
    EXPECT_EQ (unvoiced.level, 0.0f);
    EXPECT_EQ (unvoiced.ringOut, -60.0f);
    EXPECT_EQ (unvoiced.tone, (std::array<float, 8> {}));
}

TEST (VoiceAnalysis, LevelAndRangeOverTheVoicedBlocks)
{
    // The voice 20 dB over the backing where voiced; the unvoiced blocks do not count.
    const auto voice = blocksAt (repeated ({ { 60, -10.0f }, { 20, -60.0f } }));
    const auto backing = blocksAt (repeated ({ { 60, -30.0f }, { 20, 0.0f } }));
    const auto mask = vocalmatch::voicedBlocks (voice, rate);
    EXPECT_NEAR (vocalmatch::analyse (voice, backing, mask, rate).level, 20.0f, 0.1f);

    struct Case { std::vector<float> levels; float range; };
    const Case cases[] = {
        // Windows of 20 blocks alternating between -10 and -30 dB: 20 dB apart.
        { repeated ({ { 20, -10.0f }, { 20, -30.0f }, { 20, -10.0f }, { 20, -30.0f }, { 20, -10.0f } }), 20.0f },
        // Fewer than 20 blocks.
        { repeated ({ { 10, -10.0f }, { 9, -30.0f } }), 0.0f },
        // Only two windows have 12 voiced blocks.
        { repeated ({ { 20, -10.0f }, { 20, -30.0f }, { 11, -10.0f }, { 29, -120.0f } }), 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto v = blocksAt (c.levels);
        EXPECT_NEAR (vocalmatch::analyse (v, v, vocalmatch::voicedBlocks (v, rate), rate).range, c.range, 0.1f) << c.levels.size();
    }
}

TEST (VoiceAnalysis, RingOutIsWhatFollowsAPhraseEnd)
{
    struct Case { std::vector<float> levels; float ringOut; float tolerance; };
    const Case cases[] = {
        { repeated ({ { 50, -10.0f }, { 30, -120.0f } }), -60.0f, 0.0f },  // into silence
        { repeated ({ { 50, -10.0f }, { 30, -30.0f } }), -20.0f, 0.2f },   // a tail 20 dB down
        { repeated ({ { 20, -10.0f }, { 16, -120.0f } }), -60.0f, 0.0f },  // 36 blocks are too few
        // Two phrases, tails 12 and 25 dB down, and a third ending 40 dB down: the middle one.
        { repeated ({ { 40, -10.0f }, { 25, -22.0f }, { 40, -10.0f }, { 25, -35.0f }, { 40, -10.0f }, { 25, -50.0f } }), -25.0f, 0.2f },
    };

    for (const auto& c : cases)
    {
        const auto v = blocksAt (c.levels);
        EXPECT_NEAR (vocalmatch::analyse (v, v, allVoiced (c.levels.size()), rate).ringOut, c.ringOut, c.tolerance) << c.levels.size();
    }
}

TEST (VoiceAnalysis, ToneIsTheShareOfEachBand)
{
    const auto sine = blocksAt (std::vector<float> (50, -10.0f), 1500.0);
    const auto tone = vocalmatch::analyse (sine, sine, allVoiced (50), rate).tone;
    EXPECT_NEAR (tone[4], 0.0f, 0.1f);

    for (size_t b = 0; b < 8; ++b)
        if (b != 4)
            EXPECT_LT (tone[b], -40.0f) << b;

    // Shorter than one spectrum: no energy anywhere, so every share is 0 dB.
    const auto shortVoice = blocksAt ({ -10.0f, -10.0f, -10.0f, -10.0f }, 1500.0);
    EXPECT_EQ (vocalmatch::analyse (shortVoice, shortVoice, allVoiced (4), rate).tone, (std::array<float, 8> {}));
}

} // namespace qm::test
