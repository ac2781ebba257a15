/*
 * Each effect's output is compared with a model worked out in the test: sample by sample for the
 * widener and bitcrusher, mostly by level or spectrum for the distortion. Steady-state figures are
 * taken from the second half of a one-second render, after filters have settled. The distortion's
 * curve is also called directly as a static function, which allows far tighter limits than a
 * measurement behind oversampling and filters.
 */
#include <gtest/gtest.h>

#include "effects/DistortionProcessor.h"
#include "tests/effects/ProcessorTestKit.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>

using namespace qm;
using namespace qm::test;

// Widener, distortion and bitcrusher.
namespace
{

constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };

// A frequency of 0 Hz gives a silent channel, since the sine of 0 is 0; the side gain test uses
// this for a tone on the left alone.
juce::AudioBuffer<float> twoTones (int numSamples, double rate, double leftHz, double rightHz)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        buffer.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * leftHz * i / rate));
        buffer.setSample (1, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * rightHz * i / rate));
    }

    return buffer;
}

} // namespace

TEST (Widener, HaasDelaysTheRightChannelAndWidthZeroLeavesMid)
{
    for (const double rate : rates)
    {
        SCOPED_TRACE (rate);

        // Width 0: no side at all, so both channels carry mid, and haas 30 ms lags the right one.
        auto buffer = fx::noise (2, 8000, 0.5f);
        const auto input = buffer;
        auto widener = fx::make ("widener");
        fx::render (*widener, buffer, fx::params ("widener", { { "width", 0 }, { "haas", 30 } }), rate, 300);

        // 30 ms are 1323 samples at 44.1 kHz, 1440 at 48 kHz and 2880 at 96 kHz. Until the lag has
        // passed, the right channel must be silent.
        const int lag = (int) std::lround (0.03 * rate);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float mid = (input.getSample (0, i) + input.getSample (1, i)) * 0.5f;
            ASSERT_EQ (buffer.getSample (0, i), mid) << i;
            const float delayed = i >= lag ? (input.getSample (0, i - lag) + input.getSample (1, i - lag)) * 0.5f : 0.0f;
            ASSERT_NEAR (buffer.getSample (1, i), delayed, 1.0e-6f) << i;
        }

        if (rate == 48000.0)
            EXPECT_EQ (lag, 1440);
    }
}

TEST (Widener, SideGainAppliesAboveTheMonoFrequencyOnly)
{
    // A tone only on the left is half mid, half side. Well above "lowMono" the side keeps its gain
    // (width / 100); well below it the side is gone, so both channels carry half the tone.
    const struct { float width; double frequency; double left, right; } cases[] = {
        { 100, 10000, 0.4, 0.0 }, { 200, 10000, 0.6, 0.2 }, { 150, 10000, 0.5, 0.1 }, { 100, 30, 0.2, 0.2 }, { 200, 30, 0.2, 0.2 },
    };

    for (const double rate : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + " % at " + juce::String (c.frequency) + " Hz, " + juce::String (rate));
            auto buffer = twoTones ((int) rate, rate, c.frequency, 0.0);
            auto widener = fx::make ("widener");
            fx::render (*widener, buffer, fx::params ("widener", { { "width", c.width }, { "haas", 0 }, { "lowMono", 300 } }), rate);

            // Half a second holds a whole number of cycles of either tone, 5000 at 10 kHz and 15
            // at 30 Hz, so a cut-off cycle doesn't disturb the measured amplitude.
            const int n = (int) rate / 2;
            EXPECT_NEAR (fx::amplitudeAt (buffer, 0, c.frequency, rate, n, n), c.left, 0.01);
            EXPECT_NEAR (fx::amplitudeAt (buffer, 1, c.frequency, rate, n, n), c.right, 0.01);
        }
}

TEST (Distortion, LatencyIsTheOversamplersAndZeroBeforePrepare)
{
    auto distortion = fx::make ("distortion");
    EXPECT_EQ (distortion->getLatencySeconds(), 0.0);

    for (const double rate : rates)
    {
        // The same processor is prepared again at every rate, so each call has to replace the
        // latency of the one before.
        distortion->prepare (rate, 512, 2);
        // Two channels and one stage of doubling, so twice the rate. The last argument turns off
        // rounding to whole samples: the latency may be fractional, which is why it is compared in
        // seconds as a double.
        juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
        reference.initProcessing (512);
        EXPECT_DOUBLE_EQ (distortion->getLatencySeconds(), reference.getLatencyInSamples() / rate) << rate;
        EXPECT_GT (distortion->getLatencySeconds(), 0.0);
    }
}

TEST (Distortion, CurvesSaturateAtTheirLimits)
{
    // Driven hard, a 1 kHz sine becomes a square of the curve's limit: 0.9 for the fuzz (clamped
    // before the down-sampling), 0.6366 x pi / 2 = 1 for the soft curve. Its fundamental is
    // 4 / pi of that, through the tone low-pass and 0.7 x level.
    const struct { float type; double limit; } cases[] = { { 1, 0.9 }, { 0, 0.6366 * juce::MathConstants<double>::halfPi } };

    for (const double rate : rates)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.type) + " at " + juce::String (rate));
            auto buffer = fx::sine (2, (int) rate, 1000.0, rate, 1.0f);
            auto distortion = fx::make ("distortion");
            fx::render (*distortion, buffer, fx::params ("distortion", { { "type", c.type }, { "drive", 100 }, { "tone", 100 }, { "level", 0 } }), rate);

            // Models a one-pole low-pass, y = (1 - a) x + a y', whose gain at 1 kHz is (1 - a) /
            // |1 - a z|. At 48 kHz a is exp(-2 pi x 0.2), about 0.285, and the gain about 0.995.
            // The fuzz is then expected at 0.9 x 4 / pi x 0.995 x 0.7, about 0.80.
            const double toneCoeff = std::exp (-juce::MathConstants<double>::twoPi * std::min (0.49 * rate, 9600.0) / rate);
            const std::complex<double> z = std::polar (1.0, -juce::MathConstants<double>::twoPi * 1000.0 / rate);
            const double tone = (1.0 - toneCoeff) / std::abs (1.0 - toneCoeff * z);
            const int n = (int) rate / 2;
            // The soft curve at 40 dB still rounds the square's corners by a little.
            EXPECT_NEAR (fx::amplitudeAt (buffer, 0, 1000.0, rate, n, n), c.limit * 4.0 / juce::MathConstants<double>::pi * tone * 0.7, 0.015);
        }
}

TEST (Distortion, FuzzCurveIsTanhToFloatPrecision)
{
    // Against the definition in double, through the rational tanh's whole range and both clamps.
    const auto expected = [] (double u) { return std::clamp (std::tanh (u > 0.0 ? u * 3.0 : u * 0.8), -0.9, 0.9); };
    double worst = 0.0;

    for (int i = -400000; i <= 400000; ++i)
    {
        const float u = (float) i * 1.0e-5f;   // -4 ... 4 covers both halves past their clamps
        worst = std::max (worst, std::abs (qm::effects::DistortionProcessor::fuzzCurve (u) - expected (u)));
    }

    EXPECT_LT (worst, 3.0e-7);

    // Huge and infinite inputs must land exactly on the clamps. A rational function can turn
    // infinity into NaN, so the input has to be limited before the division.
    const struct { float u, y; } exact[] = { { 0.0f, 0.0f }, { 1.0e6f, 0.9f }, { -1.0e6f, -0.9f },
                                             { INFINITY, 0.9f }, { -INFINITY, -0.9f } };
    for (const auto& c : exact)
        EXPECT_EQ (qm::effects::DistortionProcessor::fuzzCurve (c.u), c.y) << c.u;
}

TEST (Distortion, LevelScalesAndTheDcCutRemovesOffsets)
{
    auto quiet = fx::sine (2, 48000, 440.0, 48000.0, 0.5f), loud = quiet;

    for (int i = 0; i < 48000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            quiet.setSample (ch, i, quiet.getSample (ch, i) + 0.3f);   // a DC offset as well

    auto a = fx::make ("distortion"), b = fx::make ("distortion");
    auto withOffset = quiet;
    fx::render (*a, withOffset, fx::params ("distortion", { { "type", 1 }, { "level", -12 } }), 48000.0);
    fx::render (*b, loud, fx::params ("distortion", { { "type", 1 }, { "level", 0 } }), 48000.0);

    // The half second averaged here holds exactly 220 cycles of the 440 Hz tone, so the tone
    // itself cancels and what remains is the offset.
    double mean = 0.0;
    for (int i = 24000; i < 48000; ++i)
        mean += withOffset.getSample (0, i) / 24000.0;

    EXPECT_NEAR (mean, 0.0, 1.0e-3);
    // 12 dB are a factor of about 3.98. Asking for just 3 leaves room for the offset, which
    // changes the shape of the distorted wave as well.
    EXPECT_GT (fx::rms (loud, 0, 24000, 24000), 3.0 * fx::rms (withOffset, 0, 24000, 24000));
}

TEST (Bitcrusher, QuantisesAndHoldsAcrossBlocks)
{
    // Block lengths such as 7 with a hold of 4, or 100 with 64, end in the middle of a held group,
    // so the hold counter and the held value must carry over into the next block.
    const struct { float bits, downsample, mix; int block; } cases[] = {
        { 16, 1, 100, 256 }, { 8, 4, 100, 7 }, { 3, 4, 100, 256 }, { 1, 5, 100, 3 }, { 2, 64, 60, 100 }, { 12, 3, 0, 256 },
        { 0.4f, 80, 100, 256 }, { 17, 0, 100, 256 },   // limited to 1 ... 16 bits and 1 ... 64 samples
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + " bits, x" + juce::String (c.downsample) + ", " + juce::String (c.mix) + " %, blocks of " + juce::String (c.block));
        auto buffer = fx::noise (2, 3000, 1.5f);   // beyond full scale as well
        const auto input = buffer;
        auto crusher = fx::make ("bitcrusher");
        fx::render (*crusher, buffer, fx::params ("bitcrusher", { { "bits", c.bits }, { "downsample", c.downsample }, { "mix", c.mix } }), 48000.0, c.block);

        const int bits = juce::jlimit (1, 16, (int) std::lround (c.bits));
        const int hold = juce::jlimit (1, 64, (int) std::lround (c.downsample));
        // At 8 bits there are 127 steps on either side of zero, at 3 bits 3. At 1 bit the formula
        // gives 0, so the minimum of 1 prevents a division by zero and leaves the values -1, 0 and
        // 1.
        const auto steps = (float) std::max (1, (1 << (bits - 1)) - 1);
        const double wet = c.mix / 100.0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // With a hold of 4, sample 10 takes its value from sample 8. At 3 bits a value of
                // 0.5 becomes round(1.5) / 3, about 0.667. Just the wet part is clamped to full
                // scale; the dry part keeps its peaks of up to 1.5.
                const double x = input.getSample (ch, i);
                const float sampled = input.getSample (ch, i - i % hold);
                const double held = std::round (std::clamp (sampled, -1.0f, 1.0f) * steps) / steps;
                ASSERT_NEAR (buffer.getSample (ch, i), held * wet + x * (1.0 - wet), 1.0e-6) << ch << " " << i;
            }
    }
}
