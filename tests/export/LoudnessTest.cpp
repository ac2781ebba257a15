#include <gtest/gtest.h>

#include "effects/EffectCatalogue.h"
#include "effects/ProcessContext.h"
#include "effects/Processor.h"
#include "export/Loudness.h"
#include "export/TruePeak.h"
#include "tests/support/ExportFixtures.h"

#include <ebur128.h>

#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

using namespace qm;

namespace
{
constexpr double loudnessRate = 48000.0;

// Pink noise with a few sharp clicks far above its body: normalising it needs the limiter.
juce::AudioBuffer<float> peakyMix()
{
    auto mix = test::pinkNoise (8.0, loudnessRate, -26.0);

    for (int i = 4000; i < mix.getNumSamples(); i += 24000)
        for (int ch = 0; ch < 2; ++ch)
            mix.setSample (ch, i, ch == 0 ? 0.9f : -0.8f);

    return mix;
}

// 2^18 samples of quiet pink noise with loud bursts of white noise, as strong at the Nyquist
// frequency as anywhere, faded in and out so the ideal reference can take it as one period.
juce::AudioBuffer<float> whiteBurstMix()
{
    auto mix = test::pinkNoise (262144 / loudnessRate, loudnessRate, -24.0);
    juce::Random random (3);

    for (int start = 6000; start + 2400 < mix.getNumSamples() - 6000; start += 24000)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2400; ++i)
            {
                // Gaussian, by Box and Muller.
                const auto u = juce::jmax (1.0e-9, random.nextDouble()), v = random.nextDouble();
                const auto gaussian = std::sqrt (-2.0 * std::log (u)) * std::cos (juce::MathConstants<double>::twoPi * v);
                mix.getWritePointer (ch)[start + i] += (float) (0.1 * gaussian);
            }

    for (int ch = 0; ch < 2; ++ch)
    {
        mix.applyGainRamp (ch, 0, 4800, 0.0f, 1.0f);
        mix.applyGainRamp (ch, mix.getNumSamples() - 4800, 4800, 1.0f, 0.0f);
    }

    return mix;
}

// Sawtooth chords with a hi-hat of white noise every eighth of a second and a kick every half
// second: a band's mix, its hats reaching up to the Nyquist frequency.
juce::AudioBuffer<float> bandMix (double seconds, double chordsDb, double hatPeak)
{
    const auto n = (int) (seconds * loudnessRate);
    juce::AudioBuffer<float> mix (2, n);
    juce::Random random (3);
    const auto chordGain = std::pow (10.0, chordsDb / 20.0) / 4.0;

    for (int i = 0; i < n; ++i)
    {
        double chord = 0.0;
        for (const auto hz : { 110.0, 138.6, 164.8, 220.0 })
            chord += 2.0 * std::fmod (hz * i / loudnessRate, 1.0) - 1.0;

        const auto hatAge = i % (int) (loudnessRate / 8);
        const auto hat = hatPeak * std::exp (-hatAge / (0.02 * loudnessRate)) * (random.nextDouble() * 2.0 - 1.0);
        const auto kickAge = i % (int) (loudnessRate / 2);
        const auto kick = 0.8 * std::exp (-kickAge / (0.08 * loudnessRate)) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * kickAge / loudnessRate);
        mix.setSample (0, i, (float) (chord * chordGain + hat + kick));
        mix.setSample (1, i, (float) (0.9 * chord * chordGain + 0.8 * hat + kick));
    }

    return mix;
}

// One libebur128 state fed the whole buffer as measureLoudness is specified: 100 ms blocks, the
// short-term value asked after each once 3 s are in, the finer reading of each whole channel
// beside the library's true peak.
LoudnessStats oneStateLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    auto* state = ebur128_init ((unsigned) channels, (unsigned long) sampleRate,
                                EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    const auto block = (int) (sampleRate * 0.1);
    std::vector<float> interleaved ((size_t) (block * channels));
    LoudnessStats stats;

    for (int pos = 0; pos < buffer.getNumSamples(); pos += block)
    {
        const auto n = juce::jmin (block, buffer.getNumSamples() - pos);

        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = buffer.getSample (ch, pos + i);

        ebur128_add_frames_float (state, interleaved.data(), (size_t) n);

        double shortTerm = 0.0;
        if (pos + n >= 3.0 * sampleRate && ebur128_loudness_shortterm (state, &shortTerm) == EBUR128_SUCCESS
             && std::isfinite (shortTerm))
            stats.maxShortTermLufs = std::max (stats.maxShortTermLufs, shortTerm);
    }

    ebur128_loudness_global (state, &stats.integratedLufs);
    double peak = 0.0;

    for (int ch = 0; ch < channels; ++ch)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, (unsigned) ch, &channelPeak);
        peak = std::max ({ peak, channelPeak, (double) truePeak::fineReading (buffer.getReadPointer (ch), buffer.getNumSamples()) });
    }

    ebur128_destroy (&state);
    stats.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();

    if (! std::isfinite (stats.maxShortTermLufs) && std::isfinite (stats.integratedLufs))
        stats.maxShortTermLufs = stats.integratedLufs;

    return stats;
}
} // namespace

TEST (Loudness, CeilingHoldsForAnIdealReadingNearTheNyquistFrequency)
{
    const auto mix = whiteBurstMix();

    LoudnessStats stats;
    const auto out = normaliseLoudness (mix, loudnessRate, -14.0, -1.0, &stats);
    const auto ideal = test::idealTruePeakDb (out);
    EXPECT_LE (stats.truePeakDb, -1.0);
    EXPECT_LE (ideal, -1.0);
    EXPECT_NEAR (stats.truePeakDb, ideal, 0.05);
    EXPECT_NEAR (test::referenceLoudness (out, loudnessRate).integrated, -14.0, 0.3);

    // Clip protection promises 0 dBTP at most.
    auto overloaded = mix;
    overloaded.applyGain (1.5f / samplePeak (overloaded));
    std::optional<LoudnessStats> reading;
    EXPECT_FALSE (protectFromClipping (overloaded, loudnessRate, &reading).isEmpty());
    EXPECT_FALSE (reading.has_value()) << "trimmed after its measurement";
    EXPECT_LE (test::idealTruePeakDb (overloaded), 0.0);
    EXPECT_LE (measureLoudness (overloaded, loudnessRate).truePeakDb, -0.05 + 1e-4);
}

TEST (Loudness, MeasuresIntegratedTruePeakAndShortTermMaximum)
{
    const auto minusInf = -std::numeric_limits<double>::infinity();
    juce::AudioBuffer<float> silence (2, 96000);
    silence.clear();
    auto mono = test::sine (4.0, loudnessRate, -20.0);
    mono.setSize (1, mono.getNumSamples(), true);

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double sampleRate, integrated, truePeak, maxShortTerm;
    };

    const Case cases[] = {
        { "silence", silence, loudnessRate, minusInf, minusInf, minusInf },
        { "no rate", test::sine (4.0, loudnessRate, -20.0), 0.0, minusInf, minusInf, minusInf },
        { "16 Hz", test::sine (4.0, loudnessRate, -20.0), 16.0, minusInf, minusInf, minusInf },
        { "17 Hz", test::sine (4.0, loudnessRate, -20.0), 17.0, minusInf, minusInf, minusInf },
        { "10 MHz", test::sine (4.0, loudnessRate, -20.0), 1.0e7, minusInf, minusInf, minusInf },
        { "shorter than a gating block", test::sine (0.3, loudnessRate, -20.0), loudnessRate, minusInf, -20.0, minusInf },
        { "under 3 s: the maximum is the integrated value", test::sine (2.0, loudnessRate, -20.0), loudnessRate, -20.0, -20.0, -20.0 },
        { "steady tone", test::sine (10.0, loudnessRate, -20.0), loudnessRate, -20.0, -20.0, -20.0 },
        { "one channel of two", test::sine (10.0, loudnessRate, -20.0, true, false), loudnessRate, -23.0, -20.0, -23.0 },
        { "mono buffer", mono, loudnessRate, -23.0, -20.0, -23.0 },
        { "loud then quiet keeps the loudest 3 s",
          test::concat (test::sine (5.0, loudnessRate, -12.0), test::sine (5.0, loudnessRate, -40.0)), loudnessRate, -12.5, -12.0, -12.0 },
    };

    for (const auto& c : cases)
    {
        const auto stats = measureLoudness (c.audio, c.sampleRate);
        const auto near = [&c] (double actual, double expected, const char* what)
        {
            if (std::isinf (expected))
                EXPECT_EQ (actual, expected) << c.name << ": " << what;
            else
                EXPECT_NEAR (actual, expected, 0.6) << c.name << ": " << what;  // coarse: the library is the reference below
        };

        near (stats.integratedLufs, c.integrated, "integrated");
        near (stats.truePeakDb, c.truePeak, "true peak");
        near (stats.maxShortTermLufs, c.maxShortTerm, "short-term maximum");

        if (c.sampleRate > 0.0 && std::isfinite (c.integrated))
        {
            const auto reference = test::referenceLoudness (c.audio, c.sampleRate);
            EXPECT_DOUBLE_EQ (stats.integratedLufs, reference.integrated) << c.name;
            EXPECT_DOUBLE_EQ (stats.truePeakDb, reference.truePeakDb) << c.name;
        }
    }
}

TEST (Loudness, LeavesSilentAndShortAudioUnchanged)
{
    juce::AudioBuffer<float> silence (2, 96000);
    silence.clear();
    const auto blip = test::sine (0.3, loudnessRate, -40.0);

    EXPECT_TRUE (test::identical (normaliseLoudness (silence, loudnessRate, -14.0, -1.0), silence));
    EXPECT_TRUE (test::identical (normaliseLoudness (blip, loudnessRate, -14.0, -1.0), blip));
}

TEST (Loudness, QuietMixIsOnlyTurnedUp)
{
    const auto quiet = test::sine (6.0, loudnessRate, -40.0);
    const auto before = measureLoudness (quiet, loudnessRate);
    const auto out = normaliseLoudness (quiet, loudnessRate, -14.0, -1.0);

    // One pass reaches the target, so the result is the input times one gain.
    const auto gain = (float) std::pow (10.0, (-14.0 - before.integratedLufs) / 20.0);
    for (int i = 0; i < out.getNumSamples(); i += 97)
        ASSERT_FLOAT_EQ (out.getSample (1, i), quiet.getSample (1, i) * gain) << i;

    EXPECT_NEAR (measureLoudness (out, loudnessRate).integratedLufs, -14.0, 0.2);
}

TEST (Loudness, PeakyMixReachesTheTargetUnderTheCeiling)
{
    const std::pair<double, double> targets[] = { { -14.0, -1.0 }, { -12.0, -1.0 }, { -16.0, -2.0 } };
    const auto mix = peakyMix();

    for (const auto& [target, ceiling] : targets)
    {
        const auto out = normaliseLoudness (mix, loudnessRate, target, ceiling);
        const auto reference = test::referenceLoudness (out, loudnessRate);
        EXPECT_NEAR (reference.integrated, target, 0.2) << target;
        EXPECT_LE (reference.truePeakDb, ceiling) << target;
    }
}

TEST (Loudness, LimiterHeavyMixLandsOnTheTarget)
{
    // Turning this mix up mostly turns the limiter down: its loudness rises far less than the gain.
    const auto mix = test::drumHeavyMix (12.0, loudnessRate);
    const std::pair<double, double> targets[] = { { -11.0, -1.0 }, { -12.0, -2.0 }, { -14.0, -1.0 } };

    for (const auto& [target, ceiling] : targets)
    {
        const auto out = normaliseLoudness (mix, loudnessRate, target, ceiling);
        const auto reference = test::referenceLoudness (out, loudnessRate);
        EXPECT_NEAR (reference.integrated, target, 0.1) << target;
        EXPECT_LE (reference.truePeakDb, ceiling) << target;
    }
}

TEST (Loudness, FullBandMixLandsOnTheTarget)
{
    // Bursts of white noise over quiet pink noise: once limited, the true peak stands about 4 dB over
    // the samples, and the louder the limiter drives the mix the further; the loudness climbs almost
    // straight up to where the limiter holds the mix level, just past the target.
    const struct { double bodyDb, burstSeconds, burstPeak; int seed; } mixes[] =
    {
        { -30.0, 0.01, 0.95, 2 },
        { -34.0, 0.01, 0.95, 2 },
        { -20.0, 0.05, 0.5, 6 },
    };

    for (const auto& m : mixes)
    {
        SCOPED_TRACE (m.bodyDb);
        const auto mix = test::fullBandMix (10.0, loudnessRate, m.bodyDb, m.burstSeconds, m.burstPeak, m.seed);
        LoudnessStats stats;
        const auto out = normaliseLoudness (mix, loudnessRate, -15.0, -1.0, &stats);
        const auto reference = test::referenceLoudness (out, loudnessRate);
        EXPECT_NEAR (reference.integrated, -15.0, 0.1);
        EXPECT_LE (reference.truePeakDb, -1.0);
        EXPECT_LE (stats.truePeakDb, -1.0);   // the finer reading, which libebur128's 4x one reads short
    }
}

TEST (Loudness, EveryMixTheLimiterCanBringToTheTargetLandsWithinATenthOfALoudnessUnit)
{
    // The true peak of a limited mix stands over the limit by as much as 4 dB, and by more the
    // harder the limiter works, so the loudness left after the trim under the ceiling climbs
    // slowly, then steeply, then levels off. Each of these mixes reaches the target under the
    // ceiling, some of them only a few tenths of a decibel below the most the limiter can give.
    const auto band = [] (double chordsDb, double hatPeak) { return bandMix (10.0, chordsDb, hatPeak); };
    const auto fullBand = [] (double bodyDb, double burstSeconds, int seed)
    {
        return test::fullBandMix (10.0, loudnessRate, bodyDb, burstSeconds, 0.95, seed);
    };

    const struct { const char* name; juce::AudioBuffer<float> mix; double target, ceiling; } cases[] =
    {
        { "band, loud hats", band (-20.0, 0.9), -15.0, -1.0 },
        { "band, loud hats, lower ceiling", band (-20.0, 0.9), -16.0, -2.0 },
        { "band, loud chords and hats", band (-12.0, 0.9), -15.0, -1.0 },
        { "dense bursts over a quiet body", fullBand (-30.0, 0.01, 2), -14.0, -1.0 },
        { "dense bursts over a quieter body", fullBand (-34.0, 0.01, 2), -14.0, -1.0 },
        { "short bursts", fullBand (-26.0, 0.01, 6), -14.0, -1.0 },
        { "long bursts", fullBand (-30.0, 0.1, 6), -14.0, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessStats stats;
        const auto out = normaliseLoudness (c.mix, loudnessRate, c.target, c.ceiling, &stats);
        const auto reference = test::referenceLoudness (out, loudnessRate);
        EXPECT_NEAR (reference.integrated, c.target, 0.1);
        EXPECT_LE (reference.truePeakDb, c.ceiling);
        EXPECT_LE (stats.truePeakDb, c.ceiling);
        EXPECT_NEAR (stats.integratedLufs, reference.integrated, 1e-6);
    }
}

TEST (Loudness, OvershootingMixIsScaledUnderTheCeiling)
{
    // Without room for the limiter's work (a target louder than the ceiling allows), the final
    // safety step must still bring the true peak under the ceiling.
    const auto out = normaliseLoudness (test::pinkNoise (6.0, loudnessRate, -20.0), loudnessRate, 0.0, -1.0);
    EXPECT_LE (test::referenceLoudness (out, loudnessRate).truePeakDb, -1.0);
}

TEST (Loudness, ClipProtectionLimitsOverloadsAndSaysByHowMuch)
{
    auto mix = test::pinkNoise (6.0, loudnessRate, -18.0);
    mix.applyGain (1.5f / mix.getMagnitude (0, mix.getNumSamples()));
    ASSERT_FLOAT_EQ (samplePeak (mix), 1.5f);

    const auto note = protectFromClipping (mix, loudnessRate);
    EXPECT_EQ (note, "The mix went 3.5 dB over full scale, so its loudest moments were limited to stop it clipping."
                     " Turn the master down for a clean master.");
    EXPECT_LE (test::referenceLoudness (mix, loudnessRate).truePeakDb, -0.05 + 1e-6);

    // A tone limited without a trim after: the measurement made on the way is the returned buffer's.
    auto tone = test::sine (4.0, loudnessRate, 3.5);
    std::optional<LoudnessStats> reading;
    EXPECT_FALSE (protectFromClipping (tone, loudnessRate, &reading).isEmpty());
    ASSERT_TRUE (reading.has_value());
    const auto measured = measureLoudness (tone, loudnessRate);
    EXPECT_EQ (reading->integratedLufs, measured.integratedLufs);
    EXPECT_EQ (reading->truePeakDb, measured.truePeakDb);
    EXPECT_EQ (reading->maxShortTermLufs, measured.maxShortTermLufs);

    auto clean = test::sine (2.0, loudnessRate, -0.5);
    const auto untouched = clean;
    EXPECT_TRUE (protectFromClipping (clean, loudnessRate).isEmpty());
    EXPECT_TRUE (test::identical (clean, untouched));
}

TEST (Loudness, LimiterPassRemovesItsOwnDelay)
{
    // Under the ceiling the limiter changes nothing but the delay, which the pass takes away again.
    auto audio = test::sine (1.0, loudnessRate, -12.0);
    const auto original = audio;
    applyLimiter (audio, loudnessRate, -1.0);

    for (int i = 0; i < audio.getNumSamples(); i += 31)
        ASSERT_NEAR (audio.getSample (0, i), original.getSample (0, i), 1e-6f) << i;

    // A mono buffer is limited like a stereo one.
    auto mono = test::pinkNoise (1.0, loudnessRate, -6.0, 1);
    applyLimiter (mono, loudnessRate, -3.0);
    EXPECT_LE (mono.getMagnitude (0, 0, mono.getNumSamples()), std::pow (10.0f, -3.0f / 20.0f) + 1e-6f);
}

TEST (Loudness, LimiterPassEqualsARenderThroughTheLimiterWithItsDelayCutOff)
{
    // The pass works in place; it must give exactly what rendering a padded copy gives.
    const auto rendered = [] (const juce::AudioBuffer<float>& in, double ceilingDb)
    {
        const auto* def = effects::findEffect ("limiter");
        auto limiter = def->processorFactory();
        limiter->prepare (loudnessRate, 512, 2);
        const auto latency = (int) std::lround (limiter->getLatencySeconds() * loudnessRate);

        std::vector<float> params;
        for (const auto& paramSpec : def->params)
            params.push_back (paramSpec.id == "ceiling" ? (float) ceilingDb : paramSpec.id == "gain" ? 0.0f : paramSpec.defaultValue);

        juce::AudioBuffer<float> padded (2, in.getNumSamples() + latency);
        padded.clear();
        for (int ch = 0; ch < 2; ++ch)
            padded.copyFrom (ch, 0, in, juce::jmin (ch, in.getNumChannels() - 1), 0, in.getNumSamples());

        const ProcessContext context { loudnessRate, 120.0 };
        for (int pos = 0; pos < padded.getNumSamples(); pos += 512)
            limiter->process (padded, pos, juce::jmin (512, padded.getNumSamples() - pos), params.data(), context);

        juce::AudioBuffer<float> out (in.getNumChannels(), in.getNumSamples());
        for (int ch = 0; ch < in.getNumChannels(); ++ch)
            out.copyFrom (ch, 0, padded, juce::jmin (ch, 1), latency, in.getNumSamples());
        return out;
    };

    auto shortClick = test::sine (0.001, loudnessRate, -20.0);   // shorter than the limiter's delay
    shortClick.setSample (0, 20, 0.99f);

    const std::tuple<const char*, juce::AudioBuffer<float>, double> cases[] = {
        { "stereo", peakyMix(), -2.0 },
        { "mono", test::pinkNoise (1.0, loudnessRate, -6.0, 1), -3.0 },
        { "shorter than the delay", shortClick, -6.0 },
    };

    for (const auto& [name, audio, ceilingDb] : cases)
    {
        SCOPED_TRACE (name);
        auto limited = audio;
        applyLimiter (limited, loudnessRate, ceilingDb);
        EXPECT_TRUE (test::identical (limited, rendered (audio, ceilingDb)));
    }
}

TEST (Loudness, NormalisationReportsTheLoudnessOfWhatItReturns)
{
    juce::AudioBuffer<float> silence (2, 96000);
    silence.clear();

    const std::tuple<const char*, juce::AudioBuffer<float>, double> cases[] = {
        { "one pass", test::sine (6.0, loudnessRate, -40.0), -14.0 },
        { "scaled under the ceiling", test::pinkNoise (6.0, loudnessRate, -20.0), 0.0 },
        { "under 3 s", test::sine (2.0, loudnessRate, -30.0), -14.0 },
        { "silence", silence, -14.0 },
    };

    for (const auto& [name, audio, target] : cases)
    {
        LoudnessStats reported;
        const auto out = normaliseLoudness (audio, loudnessRate, target, -1.0, &reported);
        const auto measured = measureLoudness (out, loudnessRate);

        // A pure gain's result is worked out from the input's measurement, not measured again:
        // only the float rounding of the gained samples may differ.
        const auto same = [&name] (double a, double b)
        {
            if (std::isinf (b))
                EXPECT_EQ (a, b) << name;
            else
                EXPECT_NEAR (a, b, 1e-5) << name;
        };

        same (reported.integratedLufs, measured.integratedLufs);
        same (reported.truePeakDb, measured.truePeakDb);
        same (reported.maxShortTermLufs, measured.maxShortTermLufs);
    }
}

TEST (Loudness, MeasuringInSegmentsGivesWhatOneStateGives)
{
    const auto silence = [] (double seconds, double sampleRate, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, (int) std::lround (seconds * sampleRate));
        buffer.clear();
        return buffer;
    };

    // Clicks on and beside the segment boundaries (every 3 s below) test the true peak's hand-over.
    auto clicks = test::pinkNoise (13.0, loudnessRate, -30.0);
    for (const auto at : { 144000, 144001, 287999, 432000 - 7 })
        clicks.setSample (at % 2, at, 0.9f);

    // A loud low tone leans hardest on the K-weighting filter's slow high-pass.
    auto lowTone = test::pinkNoise (14.0, loudnessRate, -40.0);
    for (int i = 0; i < lowTone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            lowTone.getWritePointer (ch)[i] += 0.7f * (float) std::sin (juce::MathConstants<double>::twoPi * 31.0 * i / loudnessRate);

    auto offGrid = test::pinkNoise (17.0, loudnessRate, -20.0);
    offGrid.setSize (2, offGrid.getNumSamples() + 1234, true, true);

    const std::tuple<const char*, juce::AudioBuffer<float>, double> cases[] = {
        { "passages gated as silence, across boundaries",
          test::concat (test::concat (test::pinkNoise (7.0, loudnessRate, -20.0), silence (5.2, loudnessRate)), test::pinkNoise (8.0, loudnessRate, -26.0, 2, 2)), loudnessRate },
        { "loud then quiet halves", test::concat (test::sine (10.0, loudnessRate, -12.0), test::sine (10.0, loudnessRate, -45.0)), loudnessRate },
        { "quiet then loud halves", test::concat (test::pinkNoise (9.0, loudnessRate, -50.0), test::pinkNoise (9.0, loudnessRate, -15.0)), loudnessRate },
        { "mono", test::pinkNoise (16.0, loudnessRate, -18.0, 1), loudnessRate },
        { "one channel of two", test::sine (12.0, loudnessRate, -20.0, false, true), loudnessRate },
        { "length off the 100 ms grid", offGrid, loudnessRate },
        { "clicks on the boundaries", clicks, loudnessRate },
        { "loud low tone", lowTone, loudnessRate },
        { "shorter than a segment", test::pinkNoise (2.5, loudnessRate, -20.0), loudnessRate },
        { "one segment and a bit", test::pinkNoise (3.35, loudnessRate, -20.0), loudnessRate },
        { "44.1 kHz", test::pinkNoise (14.3, 44100.0, -20.0), 44100.0 },
        { "96 kHz", test::pinkNoise (9.5, 96000.0, -20.0), 96000.0 },
        { "a loudnessRate whose 100 ms is no whole number of samples", test::pinkNoise (10.0, 11025.0, -20.0), 11025.0 },
    };

    for (const auto& [name, audio, sampleRate] : cases)
    {
        SCOPED_TRACE (name);
        const auto expected = oneStateLoudness (audio, sampleRate);
        ASSERT_TRUE (std::isfinite (expected.integratedLufs));

        for (const auto segmentSeconds : { 3.0, 6.0 })
        {
            SCOPED_TRACE (segmentSeconds);
            const auto segmented = measureLoudnessInSegmentsForTesting (audio, sampleRate, segmentSeconds);

            // Every true-peak output sample is the single state's. Loudness is gated from 100 ms
            // energies that the library reports in LUFS, converted back and summed in another order:
            // differences of 1e-11 LU are seen, far under a thousandth of what anyone could hear.
            EXPECT_EQ (segmented.truePeakDb, expected.truePeakDb);
            EXPECT_NEAR (segmented.integratedLufs, expected.integratedLufs, 1e-9);
            EXPECT_NEAR (segmented.maxShortTermLufs, expected.maxShortTermLufs, 1e-9);
        }
    }
}
