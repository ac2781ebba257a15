/*
 * Tests the loudness meter without an engine, against known levels and against libebur128.
 * `prepare` sets the rate, `process` gathers samples into 100 ms blocks, and `getLoudness` turns
 * the finished blocks into momentary, short-term and integrated values. The two resets differ:
 * `resetIntegrated` starts the integrated value afresh, while `reset` drops the block being
 * filled. Several tests depend on whether blocks were read before a reset, so the order of calls
 * in them matters.
 */
#include <gtest/gtest.h>

#include "export/LoudnessMeter.h"
#include "tests/support/ExportFixtures.h"

#include <cmath>

using namespace qm;

namespace
{
constexpr double meterRate = 48000.0;

// Feeds the buffer in uneven chunks, as an audio device would, so blocks straddle calls.
void feed (LoudnessMeter& meter, const juce::AudioBuffer<float>& buffer)
{
    // The six sizes add up to 7,500 samples, so the pattern drifts against the 4,800-sample
    // blocks. The 4,800 chunk usually starts inside a block, closes it and begins the next in a
    // single call.
    const int chunks[] = { 512, 37, 1024, 4800, 128, 999 };

    for (int pos = 0, k = 0; pos < buffer.getNumSamples(); ++k)
    {
        const auto n = juce::jmin (chunks[k % 6], buffer.getNumSamples() - pos);
        meter.process (buffer, pos, n);
        pos += n;
    }
}

// Turns LUFS back into mean power, the reverse of -0.691 + 10 * log10 (power): -20 gives about
// 0.01172. Loudness values can only be averaged as powers.
double powerOf (double lufs)
{
    return std::pow (10.0, (lufs + 0.691) / 10.0);
}
} // namespace

TEST (LoudnessMeter, BlockLengthFollowsTheRate)
{
    // A tenth of the rate, but at least one sample: a rate of 1 would otherwise give blocks of
    // length 0.
    const std::pair<double, int> cases[] = { { 48000.0, 4800 }, { 44100.0, 4410 }, { 96000.0, 9600 }, { 1.0, 1 } };

    for (const auto& [sampleRate, expected] : cases)
    {
        LoudnessMeter meter;
        // Before `prepare` the meter already has the block length for 48 kHz.
        EXPECT_EQ (meter.getBlockLength(), 4800);
        meter.prepare (sampleRate);
        EXPECT_EQ (meter.getBlockLength(), expected) << sampleRate;
    }
}

TEST (LoudnessMeter, MomentaryNeedsFourBlocksShortTermOne)
{
    LoudnessMeter meter;
    meter.prepare (meterRate);
    const auto tone = test::sine (1.0, meterRate, -20.0);

    // One sample short of three blocks, so only two are finished. That is enough for a short-term
    // value, but the other two need a full 400 ms.
    meter.process (tone, 0, 14399);
    auto reading = meter.getLoudness();
    EXPECT_TRUE (std::isinf (reading.momentaryLufs));
    EXPECT_NEAR (reading.shortTermLufs, -20.0, 0.3);  // the first blocks carry the filter's settling
    EXPECT_TRUE (std::isinf (reading.integratedLufs));

    // Brings the total to 19,200 samples, exactly four blocks, so the fourth must count as soon as
    // its last sample arrives.
    meter.process (tone, 14399, 19200 - 14399);
    reading = meter.getLoudness();
    EXPECT_TRUE (std::isfinite (reading.momentaryLufs));
    EXPECT_TRUE (std::isfinite (reading.integratedLufs));
}

TEST (LoudnessMeter, AgreesWithLibebur128)
{
    struct Fixture
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double expectedIntegrated;  // NaN: only compare with the library
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // With one channel silent the power halves, and 10 * log10 (0.5) = -3.01 dB takes -20 to -23.
    // The last fixture has a passage quiet enough to fall to the relative gate.
    const Fixture fixtures[] = {
        { "sine both channels", test::sine (6.0, meterRate, -20.0), -20.0 },
        { "sine left only", test::sine (6.0, meterRate, -20.0, true, false), -23.0 },
        { "pink noise", test::pinkNoise (8.0, meterRate, -18.0), nan },
        { "mono pink noise", test::pinkNoise (8.0, meterRate, -18.0, 1, 3), nan },
        { "loud then 25 dB quieter", test::concat (test::pinkNoise (5.0, meterRate, -15.0), test::pinkNoise (5.0, meterRate, -40.0, 2, 9)), nan },
    };

    for (const auto& f : fixtures)
    {
        LoudnessMeter meter;
        meter.prepare (meterRate);
        // The meter gets the audio in chunks and the library gets it whole, so the way it is cut
        // up must not matter.
        feed (meter, f.audio);
        const auto reading = meter.getLoudness();
        const auto reference = test::referenceLoudness (f.audio, meterRate);

        EXPECT_NEAR (reading.momentaryLufs, reference.momentary, 0.1) << f.name;
        EXPECT_NEAR (reading.shortTermLufs, reference.shortTerm, 0.1) << f.name;
        EXPECT_NEAR (reading.integratedLufs, reference.integrated, 0.1) << f.name;

        if (! std::isnan (f.expectedIntegrated))
            EXPECT_NEAR (reading.integratedLufs, f.expectedIntegrated, 0.1) << f.name;
    }
}

TEST (LoudnessMeter, GatesSilenceAndQuietPassages)
{
    LoudnessMeter meter;
    meter.prepare (meterRate);
    juce::AudioBuffer<float> silence (2, (int) meterRate * 2);
    silence.clear();
    feed (meter, silence);
    auto reading = meter.getLoudness();
    EXPECT_TRUE (std::isinf (reading.integratedLufs));
    EXPECT_TRUE (std::isinf (reading.momentaryLufs));

    // Below the absolute gate: still nothing integrated.
    feed (meter, test::sine (2.0, meterRate, -75.0));
    // The absolute gate lies at -70 LUFS, so a tone at -75 never enters the mean.
    EXPECT_TRUE (std::isinf (meter.getLoudness().integratedLufs));

    // A passage 20 LU under the rest falls under the relative gate (ungated, the mean would read -23).
    feed (meter, test::sine (4.0, meterRate, -20.0));
    feed (meter, test::sine (4.0, meterRate, -40.0));
    reading = meter.getLoudness();
    // The relative gate sits 10 LU under the mean of -23, at about -33, and drops the windows at
    // -40. Those spanning a change of level still pass with one loud block in four (-26), so 37
    // full and 6 partial windows average 40 / 43 of the loud power, about -20.3.
    EXPECT_GT (reading.integratedLufs, -20.5);
    EXPECT_LT (reading.integratedLufs, -20.0);
    // The momentary value has no gate, so it follows the quiet passage.
    EXPECT_NEAR (reading.momentaryLufs, -40.0, 0.1);
}

TEST (LoudnessMeter, ResetRestartsOnlyTheIntegratedValue)
{
    LoudnessMeter meter;
    meter.prepare (meterRate);
    feed (meter, test::sine (4.0, meterRate, -20.0));
    const auto before = meter.getLoudness();

    meter.resetIntegrated();
    const auto afterReset = meter.getLoudness();
    EXPECT_TRUE (std::isinf (afterReset.integratedLufs));
    EXPECT_DOUBLE_EQ (afterReset.momentaryLufs, before.momentaryLufs);
    EXPECT_DOUBLE_EQ (afterReset.shortTermLufs, before.shortTermLufs);

    // The first new 400 ms blocks still span 300, 200 and 100 ms of the louder audio before the reset.
    feed (meter, test::sine (1.0, meterRate, -30.0));
    const auto after = meter.getLoudness();
    const auto loud = powerOf (before.momentaryLufs), quiet = powerOf (after.momentaryLufs);
    // One second adds ten windows of four blocks. The first three hold 3, 2 and 1 loud blocks and
    // 1, 2 and 3 quiet ones, six of each in total, hence the 6 / 4; the other seven are all quiet.
    // With -20 and -30 this comes to about -26.3.
    const auto expected = LoudnessMeter::loudnessOf (((6.0 * loud + 6.0 * quiet) / 4.0 + 7.0 * quiet) / 10.0);
    EXPECT_NEAR (after.integratedLufs, expected, 0.05);
    EXPECT_GT (after.integratedLufs, after.momentaryLufs + 1.0);
}

TEST (LoudnessMeter, BlocksWaitingAtAResetDoNotReachTheNewMeasurement)
{
    // An offline render pushes many blocks at once and the export then asks for a reset.
    LoudnessMeter meter;
    meter.prepare (meterRate);
    // Nothing reads the meter before the reset, so all 200 blocks are still waiting when it is
    // asked for.
    feed (meter, test::sine (20.0, meterRate, -10.0));
    meter.resetIntegrated();

    EXPECT_TRUE (std::isinf (meter.getLoudness().integratedLufs));

    feed (meter, test::sine (2.0, meterRate, -30.0));
    // Here no old block may share a window with the new audio, unlike in the test above, where the
    // blocks had been read before the reset. Three mixed windows would be enough to lift the
    // result to about -20.7.
    EXPECT_NEAR (meter.getLoudness().integratedLufs, -30.0, 0.1);
}

TEST (LoudnessMeter, BlocksFinishedAfterAResetReachTheNextRead)
{
    // Playback asks for a reset as it starts; a single read at its end must see all of it,
    // whether or not an unread render is still waiting from before.
    struct Case
    {
        const char* name;
        // Length of louder noise fed before the reset and left unread; 0 skips it.
        double unreadSeconds;
    };

    const Case cases[] = { { "nothing waiting", 0.0 }, { "an unread render waiting", 5.0 } };
    const auto tone = test::sine (6.0, meterRate, -20.0);
    // Measured on the tone alone, so any of the noise at -10 in the new measurement would show.
    // The tone's 6 s also outlast the 3 s short-term window.
    const auto reference = test::referenceLoudness (tone, meterRate);

    for (const auto& c : cases)
    {
        LoudnessMeter meter;
        meter.prepare (meterRate);

        if (c.unreadSeconds > 0.0)
            feed (meter, test::pinkNoise (c.unreadSeconds, meterRate, -10.0));

        meter.resetIntegrated();
        feed (meter, tone);
        const auto reading = meter.getLoudness();

        EXPECT_NEAR (reading.momentaryLufs, reference.momentary, 0.1) << c.name;
        EXPECT_NEAR (reading.shortTermLufs, reference.shortTerm, 0.1) << c.name;
        EXPECT_NEAR (reading.integratedLufs, reference.integrated, 0.1) << c.name;
    }
}

TEST (LoudnessMeter, EngineResetClearsOnlyTheCurrentBlock)
{
    LoudnessMeter meter;
    meter.prepare (meterRate);
    const auto tone = test::sine (1.0, meterRate, -20.0);

    meter.process (tone, 0, 4000);
    meter.reset();
    // One sample short of a block. Had the first 4,000 samples been kept, a block would have
    // closed after 800 of these.
    meter.process (tone, 0, 4799);
    EXPECT_TRUE (std::isinf (meter.getLoudness().shortTermLufs));  // the 4,000 samples were dropped

    // The single missing sample closes the block, which shows that counting started from zero
    // after the reset.
    meter.process (tone, 4799, 1);
    EXPECT_TRUE (std::isfinite (meter.getLoudness().shortTermLufs));
}
