#include <gtest/gtest.h>

#include "effects/CompressorProcessor.h"
#include "tests/effects/ProcessorTestKit.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

float fromDb (double db)   { return static_cast<float> (std::pow (10.0, db / 20.0)); }
double gainToDb (double gain)  { return 20.0 * std::log10 (gain); }

juce::AudioBuffer<float> constant (int channels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);

    return buffer;
}

/** Joins pieces of steady level, each given as (level, samples). */
juce::AudioBuffer<float> steps (std::initializer_list<std::pair<float, int>> pieces)
{
    int total = 0;
    for (const auto& p : pieces)
        total += p.second;

    juce::AudioBuffer<float> buffer (2, total);
    int at = 0;

    for (const auto& [level, length] : pieces)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch, at), level, length);

        at += length;
    }

    return buffer;
}

} // namespace

TEST (Compressor, FollowsItsStaticCurveAndKnee)
{
    const struct { float levelDb, threshold, ratio, knee, makeup, expectedChangeDb; } cases[] = {
        { -30, -20, 4, 0, 0, 0.0f },          // under the threshold
        { -10, -20, 4, 0, 0, -7.5f },         // 10 dB over at 4:1 keeps 2.5 dB
        { -20.001f, -20, 4, 0, 0, 0.0f },     // hard corner
        { -20, -20, 4, 6, 0, -0.5625f },      // at the threshold inside the knee: s x 9 / 12
        { -18, -20, 4, 6, 0, -1.5625f },      // 2 dB over inside the knee
        { -24, -20, 4, 6, 0, 0.0f },          // under the knee
        { -16, -20, 4, 6, 0, -3.0f },         // above the knee: back on the straight line
        { -10, -20, 1, 6, 0, 0.0f },          // ratio 1
        { -10, -20, 0.5f, 0, 0, 0.0f },       // ratio below 1 counts as 1
        { -10, -20, 20, 0, 6, -9.5f + 6.0f }, // makeup on top
    };

    for (const auto& c : cases)
    {
        for (const double rate : fx::sampleRates)
        {
            SCOPED_TRACE (juce::String (c.levelDb) + " dB into " + juce::String (c.threshold) + " dB, " + juce::String (c.ratio)
                          + ":1, knee " + juce::String (c.knee) + " at " + juce::String (rate));
            EXPECT_NEAR (effects::CompressorProcessor::gainChangeDb (c.levelDb - c.threshold, c.ratio, c.knee),
                         c.expectedChangeDb - c.makeup, 1.0e-4);

            auto buffer = constant (2, (int) rate, fromDb (c.levelDb));
            auto compressor = fx::make ("compressor");
            fx::render (*compressor, buffer, fx::params ("compressor", { { "threshold", c.threshold }, { "ratio", c.ratio },
                                                                         { "knee", c.knee }, { "makeup", c.makeup } }), rate);
            EXPECT_NEAR (gainToDb (buffer.getSample (1, (int) rate - 1) / fromDb (c.levelDb)), c.expectedChangeDb, 0.01);
        }
    }
}

TEST (Compressor, AttackAndReleaseFollowTheirTimes)
{
    // A step from far under to far over the threshold: the envelope closes 63 % of the gap in one
    // attack time, and after the step back opens again with the release time.
    const double rate = 48000.0;
    const int attack = 480, release = 4800;   // 10 ms, 100 ms
    auto buffer = steps ({ { 0.001f, 1000 }, { 1.0f, 20000 }, { 0.001f, 30000 } });
    auto compressor = fx::make ("compressor");
    fx::render (*compressor, buffer, fx::params ("compressor", { { "threshold", -60 }, { "ratio", 20 }, { "knee", 0 },
                                                                 { "attack", 10 }, { "release", 100 } }), rate);

    const auto envelopeAt = [&] (int i, float level)
    {
        // Invert the curve: gain change = -0.95 x (envelope dB + 60).
        const double changeDb = gainToDb (buffer.getSample (0, i) / level);
        return fromDb (-changeDb / 0.95 - 60.0);
    };

    EXPECT_NEAR (envelopeAt (1000 + attack - 1, 1.0f), 1.0 - std::exp (-1.0) * (1.0 - 0.001), 0.01);
    EXPECT_NEAR (envelopeAt (21000 + release - 1, 0.001f), std::exp (-1.0), 0.01);
}

TEST (Gate, HysteresisHoldAndRange)
{
    const double rate = 48000.0;
    const float between = fromDb (-31.5), open = fromDb (-10), quiet = fromDb (-60);
    const auto gate = [&] (juce::AudioBuffer<float> buffer, float holdMs)
    {
        auto processor = fx::make ("gate");
        const auto in = buffer;
        fx::render (*processor, buffer, fx::params ("gate", { { "threshold", -30 }, { "range", -40 }, { "hold", holdMs }, { "release", 20 } }), rate);
        std::vector<float> gain;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            gain.push_back (buffer.getSample (0, i) / in.getSample (0, i));
        return gain;
    };

    // Between the close and open levels a closed gate stays closed ...
    const auto stayClosed = gate (steps ({ { between, 48000 } }), 50);
    EXPECT_NEAR (stayClosed.back(), fromDb (-40), 1.0e-6);

    // ... and an open one stays open.
    const auto stayOpen = gate (steps ({ { open, 4800 }, { between, 48000 } }), 50);
    EXPECT_EQ (stayOpen.back(), 1.0f);

    // The hold counts from the moment the level is under the close level: a 50 ms hold closes the
    // gate exactly 2400 samples later than no hold.
    const auto closing = [] (const std::vector<float>& g) {
        for (size_t i = 4800; i < g.size(); ++i)
            if (g[i] < 1.0f)
                return static_cast<int> (i);
        return -1;
    };
    const auto input = steps ({ { open, 4800 }, { quiet, 48000 } });
    const int withoutHold = closing (gate (input, 0));
    const int withHold = closing (gate (input, 50));
    EXPECT_GT (withoutHold, 4800);
    EXPECT_EQ (withHold - withoutHold, 2400);

    // A closed gate attenuates by the range, never to silence.
    EXPECT_NEAR (gate (input, 50).back(), fromDb (-40), 1.0e-6);
}

TEST (Gate, OpensLinearlyOverTheAttackAndRangeZeroPassesEverything)
{
    auto buffer = steps ({ { fromDb (-70), 4800 }, { fromDb (-6), 4800 } });
    const auto input = buffer;
    auto gate = fx::make ("gate");
    fx::render (*gate, buffer, fx::params ("gate", { { "threshold", -40 }, { "range", -80 }, { "attack", 10 } }), 48000.0);

    const auto gainAt = [&] (int i) { return buffer.getSample (0, i) / input.getSample (0, i); };
    EXPECT_NEAR (gainAt (4800 + 240), 0.5, 0.01);   // half way through the 480-sample attack
    EXPECT_EQ (gainAt (4800 + 500), 1.0f);

    auto unchanged = fx::noise (2, 20000, 0.3f);
    const auto noiseIn = unchanged;
    fx::render (*gate, unchanged, fx::params ("gate", { { "threshold", -10 }, { "range", 0 } }), 48000.0);
    EXPECT_TRUE (fx::equalsDelayed (unchanged, noiseIn, 0, 0));
}

TEST (DeEsser, ReducesOnlyNearItsFrequencyAndNeverByMoreThanTheAmount)
{
    for (const double rate : fx::sampleRates)
    {
        SCOPED_TRACE (rate);

        // A low tone has no energy near 6.5 kHz: untouched, bit for bit.
        auto low = fx::sine (2, 24000, 200.0, rate, 0.5f);
        const auto lowIn = low;
        auto deEsser = fx::make ("deesser");
        fx::render (*deEsser, low, fx::params ("deesser"), rate);
        EXPECT_TRUE (fx::equalsDelayed (low, lowIn, 0, 0));

        for (const float amount : { 0.0f, 6.0f, 12.0f, 24.0f })
        {
            // A sibilant far over the threshold is reduced by exactly the amount, never more.
            auto hiss = fx::sine (2, 24000, 7000.0, rate, 0.9f);
            const auto hissIn = hiss;
            fx::render (*deEsser, hiss, fx::params ("deesser", { { "threshold", -50 }, { "amount", amount } }), rate);

            double smallest = 1.0;
            for (int i = 0; i < hiss.getNumSamples(); ++i)
                if (std::abs (hissIn.getSample (0, i)) > 0.1f)
                    smallest = std::min (smallest, (double) hiss.getSample (0, i) / hissIn.getSample (0, i));

            EXPECT_GE (gainToDb (smallest), -amount - 1.0e-3) << amount;
            EXPECT_NEAR (gainToDb (fx::rms (hiss, 1, 12000, 12000) / fx::rms (hissIn, 1, 12000, 12000)), -amount, 0.01) << amount;
        }

        // Between the threshold and threshold + amount the reduction is the overshoot (a little less,
        // as the 0.5 ms detector settles somewhat under a sine's peaks).
        EXPECT_NEAR (fx::gainDbAt ("deesser", fx::params ("deesser", { { "frequency", 5000 }, { "threshold", -30 }, { "amount", 24 } }),
                                   5000.0, rate, fromDb (-20)),
                     -9.75, 0.25);
    }
}
