/*
 * Renders test signals through the drive, amp and tape effects and compares the output with
 * formulas worked out in the tests. A case builds a buffer, creates a processor by its id, renders
 * in place with named settings, then reads samples or a measured gain. Because rendering
 * overwrites the buffer, tests that need the input afterwards copy it first. Expected values allow
 * for the latency a processor reports, so a change to the delay and one to the tone curve show up
 * in different checks.
 */
#include <gtest/gtest.h>

#include "tests/effects/ProcessorTestKit.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

namespace
{

double toDb (double gain)   { return 20.0 * std::log10 (gain); }

// Small-signal gain of the amp at a frequency, at gain 0 and master 0 dB unless the settings say
// otherwise: the shaper is nearly linear at this level.
double ampGainDb (std::initializer_list<std::pair<const char*, float>> settings, double frequency, double rate = 48000.0)
{
    auto p = fx::params ("amp", { { "gain", 0 }, { "master", 0 } });
    const auto changed = fx::params ("amp", settings);
    const auto defaults = fx::params ("amp");

    // Only settings that differ from the amp's own defaults are copied over the 0 dB base. A
    // caller who passes gain or master at its default value therefore still gets 0. One index
    // walks all three lists, so they must share length and order.
    for (size_t i = 0; i < p.size(); ++i)
        if (changed[i] != defaults[i])
            p[i] = changed[i];

    return fx::gainDbAt ("amp", p, frequency, rate, 1.0e-4f);
}

juce::AudioBuffer<float> constant (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, numSamples);
    return buffer;
}

} // namespace

TEST (Overdrive, ShapesAsymmetricallyThenFiltersAndScales)
{
    // Against the curve at the base rate, on a low tone where the oversampler is transparent apart
    // from its (fractional) delay.
    const struct { float drive, tone, level; } cases[] = { { 0, 50, 0 }, { 0, 0, -6 }, { 50, 100, 0 }, { 100, 30, 6 } };

    for (const auto& c : cases)
    {
        // The model below is recomputed for each rate, since both the latency in samples and the
        // filter coefficient depend on it.
        for (const double rate : fx::sampleRates)
        {
            SCOPED_TRACE (juce::String (c.drive) + " " + juce::String (c.tone) + " " + juce::String (c.level) + " at " + juce::String (rate));
            auto buffer = fx::sine (2, 8192, 100.0, rate, 0.5f);
            auto overdrive = fx::make ("overdrive");
            fx::render (*overdrive, buffer, fx::params ("overdrive", { { "drive", c.drive }, { "tone", c.tone }, { "level", c.level } }), rate);

            // The latency stays fractional here. The reference sine is evaluated at i - latency,
            // which avoids interpolating the rendered samples.
            const double latency = overdrive->getLatencySeconds() * rate;
            EXPECT_GT (latency, 0.0);

            // Drive runs from 0 to 36 dB: 50 gives 18 dB, a factor of about 7.94, and 100 gives
            // about 63.1.
            const double k = std::pow (10.0, c.drive * 0.36 / 20.0);
            // Tone moves the cutoff exponentially from 1 kHz at 0 to 12 kHz at 100, passing about
            // 3464 Hz at 50; the cap at 0.49 x rate keeps it under Nyquist.
            const double coeff = std::exp (-juce::MathConstants<double>::twoPi * std::min (0.49 * rate, 1000.0 * std::pow (12.0, c.tone * 0.01)) / rate);
            const double gain = 0.8 * std::pow (10.0, c.level / 20.0);
            double y = 0.0, worst = 0.0;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double x = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 100.0 * (i - latency) / rate);
                // The 0.2 bias makes the two halves differ, and subtracting tanh (0.2) brings
                // silence back to 0. At k = 1 an input of 0.5 gives about 0.407, while -0.5 gives
                // about -0.489.
                const double shaped = std::tanh (k * x + 0.2) - std::tanh (0.2);
                y = (y - shaped) * coeff + shaped;

                // The first half is skipped because the reference sine already runs before time
                // zero while the real input starts at sample 0, so the two agree only after
                // settling.
                if (i > 4096)
                    worst = std::max (worst, std::abs (buffer.getSample (0, i) - y * gain));
            }

            EXPECT_LT (worst, 0.03 * gain);
        }
    }
}

TEST (Amp, ToneStackAndCabinetsShapeTheResponse)
{
    // Cabinet 3 serves as the flat reference. The slope of tanh at the 0.15 bias is 1 / cosh²
    // (0.15), and two stages make it the fourth power: 2 x 0.956 x 0.7 is about 1.34, or 2.5 dB.
    const double flat1k = ampGainDb ({ { "cabinet", 3 } }, 1000.0);
    // Drive 6 dB, two stages of tanh' (0.15) and 0.7 x master at 0 dB.
    EXPECT_NEAR (flat1k, toDb (2.0 * std::pow (1.0 / std::cosh (0.15), 4.0) * 0.7), 0.1);

    EXPECT_NEAR (ampGainDb ({ { "cabinet", 3 } }, 6000) - flat1k, 0.0, 0.3);
    EXPECT_NEAR (ampGainDb ({ { "cabinet", 3 } }, 300) - flat1k, 0.0, 0.3);

    // Each control against the flat stack at the same frequency.
    const struct { const char* what; std::initializer_list<std::pair<const char*, float>> settings; double frequency, relativeDb, tolerance; } cases[] = {
        { "treble 0", { { "cabinet", 3 }, { "treble", 0 } }, 12000, -12.0, 1.0 },
        { "bass 10", { { "cabinet", 3 }, { "bass", 10 } }, 40, 12.0, 1.0 },
        { "mid 0", { { "cabinet", 3 }, { "mid", 0 } }, 700, -12.0, 0.1 },
        { "presence 10", { { "cabinet", 3 }, { "presence", 10 } }, 15000, 6.0, 0.7 },
        { "master -12", { { "cabinet", 3 }, { "master", -12 } }, 1000, -12.0, 0.01 },
    };

    // Subtracting the flat gain at the same frequency cancels the stages common to both, leaving
    // just what the one control adds.
    for (const auto& c : cases)
        EXPECT_NEAR (ampGainDb (c.settings, c.frequency) - ampGainDb ({ { "cabinet", 3 } }, c.frequency), c.relativeDb, c.tolerance) << c.what;

    // Every cabinet rolls off the highs of the speaker, the bass cabinet the earliest.
    for (const float cabinet : { 0.0f, 1.0f, 2.0f })
        EXPECT_LT (ampGainDb ({ { "cabinet", cabinet } }, 10000.0) - ampGainDb ({ { "cabinet", cabinet } }, 1000.0), -15.0) << cabinet;

    // This compares absolute gains at 4 kHz, where cabinet 2 must lie at least 3 dB under cabinet
    // 0.
    EXPECT_LT (ampGainDb ({ { "cabinet", 2 } }, 4000.0), ampGainDb ({ { "cabinet", 0 } }, 4000.0) - 3.0);
}

TEST (Amp, StaysStableWhenFiltersMeetTheNyquistLimit)
{
    for (int cabinet = 0; cabinet < 4; ++cabinet)
    {
        // At a rate of 8 kHz Nyquist is 4 kHz, so filters tuned above it depend on their frequency
        // limit; full gain, treble and presence push them hardest.
        auto buffer = fx::noise (2, 8000, 0.8f);
        auto amp = fx::make ("amp");
        fx::render (*amp, buffer, fx::params ("amp", { { "cabinet", (float) cabinet }, { "gain", 100 }, { "presence", 10 }, { "treble", 10 } }), 8000.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::abs (buffer.getSample (0, i)) < 10.0f) << cabinet << " " << i;
    }
}

TEST (DriveAndAmp, OneChannelBuffersPassUnchanged)
{
    // The overdrive is in the list although it reports a latency: a one-channel buffer must come
    // back without that delay too.
    for (const char* id : { "overdrive", "amp", "distortion", "widener" })
    {
        auto mono = fx::noise (1, 1000, 0.5f);
        const auto input = mono;
        auto processor = fx::make (id);
        fx::render (*processor, mono, fx::params (id), 48000.0);
        EXPECT_TRUE (fx::equalsDelayed (mono, input, 0, 0)) << id;
    }
}

TEST (Tape, ZeroSettingsAreTheInputDelayedByOneMillisecondThroughTheWarmthFilter)
{
    // At any mix the dry share is delayed like the wet one, so a half mix does not comb.
    for (const float mix : { 100.0f, 50.0f })
    {
        for (const double rate : { 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (mix) + " % at " + juce::String (rate));
            auto buffer = fx::noise (2, 6000, 0.5f);
            const auto input = buffer;
            auto tape = fx::make ("tape");
            fx::render (*tape, buffer, fx::params ("tape", { { "drive", 0 }, { "warmth", 0 }, { "wow", 0 }, { "mix", mix } }), rate);

            EXPECT_EQ (tape->getLatencySeconds(), 0.001);
            // Rounding gives 48 samples at 48 kHz and 96 at 96 kHz; truncation could lose one if
            // the product fell just under a whole number.
            const int latency = (int) std::lround (0.001 * rate);
            const float c = (float) std::exp (-juce::MathConstants<double>::twoPi * std::min (0.49 * rate, 20000.0) / rate);
            const float m = mix * 0.01f;
            float warm = 0.0f;

            for (int i = 0; i + latency < buffer.getNumSamples(); ++i)
            {
                const float x = input.getSample (0, i);
                // The filter starts from 0 and must see each input sample once, in order. Its
                // result is only the wet share; the dry share below uses the unfiltered x.
                warm = (warm - x) * c + x;
                ASSERT_NEAR (buffer.getSample (0, i + latency), warm * m + x * (1.0f - m), 1.0e-6f) << i;
            }
        }
    }
}

TEST (Tape, DriveKeepsFullScaleAtFullScale)
{
    // The expected values follow tanh (k x) / tanh (k) with k = 5 at drive 100 and k = 3 at drive
    // 50, where half of the dry input is blended in. For -0.25 at drive 50 that is -0.319 - 0.125,
    // about -0.444.
    const struct { float drive, in, out; } cases[] = {
        { 100, 1.0f, 1.0f }, { 100, 0.5f, (float) (std::tanh (2.5) / std::tanh (5.0)) },
        { 50, 1.0f, 1.0f }, { 50, -0.25f, (float) (0.5 * std::tanh (-0.75) / std::tanh (3.0) - 0.125) }, { 0, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        // A steady level held for 100 ms outlasts the 1 ms delay and the filter's settling, so the
        // last sample shows the curve alone.
        auto buffer = constant (4800, c.in);
        auto tape = fx::make ("tape");
        fx::render (*tape, buffer, fx::params ("tape", { { "drive", c.drive }, { "warmth", 0 }, { "wow", 0 } }), 48000.0);
        EXPECT_NEAR (buffer.getSample (1, 4799), c.out, 1.0e-5f) << c.drive << " " << c.in;
    }
}

TEST (Tape, WowSwingsAroundTheReportedLatency)
{
    // Upward zero crossings of a 200 Hz tone: each comes out delayed by 1 ms, give or take the wow's
    // swing of at most 0.6 ms.
    const double rate = 48000.0;
    auto buffer = fx::sine (1, 2 * 48000 + 2000, 200.0, rate, 0.5f);
    const auto input = buffer;
    auto tape = fx::make ("tape");
    fx::render (*tape, buffer, fx::params ("tape", { { "drive", 0 }, { "warmth", 0 }, { "wow", 100 } }), rate);

    const auto crossings = [] (const juce::AudioBuffer<float>& b) {
        std::vector<double> at;
        for (int i = 1; i < b.getNumSamples(); ++i)
        {
            const float p = b.getSample (0, i - 1), q = b.getSample (0, i);
            // The crossing is placed by linear interpolation: p = -0.01 and q = 0.03 put it a
            // quarter of a sample after i - 1. The test on signs also rules out p == q, so the
            // division is defined.
            if (p < 0.0f && q >= 0.0f)
                at.push_back (i - 1 + p / (p - q));
        }
        return at;
    };

    // Crossings can be paired by index because the delay stays well under the tone's period of 240
    // samples. The silent start has no negative sample and adds no crossing; the last one may fall
    // past the end, hence the size - 1.
    const auto in = crossings (input), out = crossings (buffer);
    ASSERT_GE (out.size(), in.size() - 1);
    double smallest = 1.0e9, largest = -1.0e9, sum = 0.0;

    for (size_t i = 0; i < out.size(); ++i)
    {
        const double delay = out[i] - in[i];
        smallest = std::min (smallest, delay);
        largest = std::max (largest, delay);
        sum += delay;
    }

    // The swing is 28.8 samples, so the largest delay must lie between 71.04 and 77.8 samples and
    // the smallest between 18.2 and 24.96. The inner bounds prove that the wow really moves.
    const double swing = 0.0006 * rate;
    EXPECT_GT (largest, 48.0 + 0.8 * swing);
    EXPECT_LT (largest, 48.0 + swing + 1.0);
    EXPECT_LT (smallest, 48.0 - 0.8 * swing);
    EXPECT_GT (smallest, 48.0 - swing - 1.0);
}
