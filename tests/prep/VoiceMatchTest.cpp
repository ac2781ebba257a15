/*
 * Checks how a take is matched to the sound of a record, using synthetic singing in place of
 * recordings. A typical test renders a take and a record with voice, lets matchOf run the whole
 * match over a quiet backing while it gathers the progress values, and reads the result through
 * find and value. Where the settings alone say too little, the chain found is rendered over the
 * take and measured again. Other tests call single stages directly: the window, one equaliser
 * step, rendering and cropping. The test signals are mono and at matchRate.
 */
#include "prep/VoiceMatch.h"

#include <gtest/gtest.h>

namespace qm::test
{
namespace
{
// Half the usual matchRate keeps each full match quick in a debug build; the 9 kHz partial stays below Nyquist.
constexpr double matchRate = 22050.0;

struct VoiceShape
{
    double firstPhrase = 0.3;   // seconds
    double length = 15.0;
    double brightness = 0.0;    // level of a partial at 9 kHz, relative to the fundamental
    float gain = 1.0f;
};

// A sung line: phrases of 2 s with 1 s rests, a 220 Hz voice with harmonics and vibrato, each
// phrase rising in level, with short attacks and releases.
juce::AudioBuffer<float> voice (const VoiceShape& shape)
{
    juce::AudioBuffer<float> buffer (1, (int) (shape.length * matchRate));
    // The constructor leaves the samples undefined, and the loop skips the lead-in and the rests,
    // so they are silent only because of this call.
    buffer.clear();
    double phase = 0.0;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / matchRate - shape.firstPhrase;

        if (t < 0.0)
            continue;

        // Time starts again every 3 s, with singing up to 2 s and a rest up to 3 s. With the first
        // phrase at 0.3 s, the second begins at 3.3 s.
        const auto inPhrase = std::fmod (t, 3.0);

        if (inPhrase >= 2.0)
            continue;

        // The smallest term wins: a 20 ms rise, a 10 ms fall, or 1 in between. The level factor
        // climbs from 0.4 to 1.0 over a phrase, so 1 s in it is 0.4 + 0.3 = 0.7.
        const auto envelope = juce::jmin (1.0, inPhrase / 0.02, (2.0 - inPhrase) / 0.01) * (0.4 + 0.3 * inPhrase);
        // The phase is summed sample by sample because the vibrato moves the frequency between
        // 217.8 and 222.2 Hz. Multiplying that frequency by t instead would bend the pitch further
        // the larger t gets.
        phase += juce::MathConstants<double>::twoPi * 220.0 * (1.0 + 0.01 * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t)) / matchRate;
        double sample = 0.0;

        for (int h = 1; h <= 8; ++h)
            sample += std::sin (h * phase) / h;

        sample += shape.brightness * std::sin (juce::MathConstants<double>::twoPi * 9000.0 * t);
        buffer.setSample (0, i, (float) (shape.gain * 0.3 * envelope * sample));
    }

    return buffer;
}

// A quiet, steady backing: two low tones.
juce::AudioBuffer<float> backingFor (int length)
{
    juce::AudioBuffer<float> buffer (1, length);

    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, (float) (0.01 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / matchRate)
                                       + 0.01 * std::sin (juce::MathConstants<double>::twoPi * 165.0 * i / matchRate)));

    return buffer;
}

std::vector<ParamValue> matchReverb (float decay, float mix)
{
    return { { "size", 50.0f }, { "decay", decay }, { "damping", 50.0f }, { "predelay", 20.0f }, { "lowcut", 200.0f }, { "mix", mix } };
}

// The result points into match.effects, so the match has to outlive it. It is null when the match
// has no such effect.
const EffectSettings* find (const VoiceMatch& match, const juce::String& effectId)
{
    for (const auto& e : match.effects)
        if (e.effectId == effectId)
            return &e;

    return nullptr;
}

float value (const EffectSettings& settings, const juce::String& id)
{
    for (const auto& v : settings.values)
        if (v.id == id)
            return v.value;

    // This marks the test as failed but lets it go on; the 0 only gives the caller something to
    // compare.
    ADD_FAILURE() << "no " << id;
    return 0.0f;
}

// Each effect gets the output of the one before, so the order in the match counts. The match's
// volumeDb is not applied.
juce::AudioBuffer<float> throughChain (const VoiceMatch& match, juce::AudioBuffer<float> take)
{
    for (const auto& e : match.effects)
        take = vocalmatch::renderEffect (e.effectId, e.values, take, matchRate);

    return take;
}

struct Run
{
    std::optional<VoiceMatch> match;
    std::vector<float> progress;
};

Run matchOf (const juce::AudioBuffer<float>& take, const juce::AudioBuffer<float>& record)
{
    Run run;
    // The callback always returns true, so a missing result can't come from a stop.
    run.match = vocalmatch::matchVoice (take, record, backingFor (record.getNumSamples()), matchRate,
                                        [&] (float p) { run.progress.push_back (p); return true; });
    return run;
}

void expectProgressRisesToTheEnd (const std::vector<float>& progress)
{
    // ASSERT leaves only this helper, not the test that called it, but it keeps back and front off
    // an empty vector.
    ASSERT_FALSE (progress.empty());

    for (size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT (progress[i], progress[i - 1]);

    // A match may end its reports at 48 of 51 or at the full 51. The comparison is exact, so the
    // value must come from the same float division.
    EXPECT_TRUE (progress.back() == 48.0f / 51.0f || progress.back() == 1.0f) << progress.back();
    EXPECT_EQ (progress.front(), 1.0f / 51.0f);
}
} // namespace

TEST (VoiceMatch, TheRecordItselfNeedsOnlyAFlatEqualiser)
{
    const auto record = voice ({});
    const auto run = matchOf (record, record);
    ASSERT_TRUE (run.match.has_value());

    ASSERT_EQ (run.match->effects.size(), 1u);
    const auto& eq = run.match->effects[0];
    EXPECT_EQ (eq.effectId, "eq");
    EXPECT_EQ (eq.values.size(), 13u);
    EXPECT_EQ (value (eq, "highcut"), 20000.0f);

    for (const auto* gain : { "b1gain", "b2gain", "b3gain", "b4gain" })
        EXPECT_LT (std::abs (value (eq, gain)), 1.0f) << gain;

    EXPECT_EQ (value (eq, "b3freq"), 2500.0f);
    EXPECT_EQ (value (eq, "b4q"), 0.7f);
    EXPECT_LT (std::abs (run.match->volumeDb), 1.0f);
    expectProgressRisesToTheEnd (run.progress);
    EXPECT_EQ (run.progress.size(), 48u);
}

TEST (VoiceMatch, ARecordWithReverbGetsAReverbThatRingsOutLikeIt)
{
    const auto take = voice ({});
    // The reverb is the only difference between the two voices, so settings that fit are known to
    // exist.
    const auto record = vocalmatch::renderEffect ("reverb", matchReverb (1.6f, 22.0f), take, matchRate);
    const auto run = matchOf (take, record);
    ASSERT_TRUE (run.match.has_value());

    const auto* reverb = find (*run.match, "reverb");
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (reverb->values.size(), 6u);

    const auto backing = backingFor (record.getNumSamples());
    // The blocks are picked on the record and used for each voice measured, so the ring-outs
    // compare the same moments.
    const auto mask = vocalmatch::voicedBlocks (record, matchRate);
    const auto ringOut = [&] (const juce::AudioBuffer<float>& v) { return vocalmatch::analyse (v, backing, mask, matchRate).ringOut; };

    // The dry take has to start well off, or the closeness checked next would prove nothing about
    // the chain.
    EXPECT_GT (std::abs (ringOut (take) - ringOut (record)), 10.0f);
    EXPECT_LT (std::abs (ringOut (throughChain (*run.match, take)) - ringOut (record)), 1.0f);
    expectProgressRisesToTheEnd (run.progress);
}

TEST (VoiceMatch, GainsAndVolumeStayWithinTheirLimits)
{
    // A dull take, far quieter than a bright record.
    const auto run = matchOf (voice ({ .gain = 0.01f }), voice ({ .brightness = 0.3 }));
    ASSERT_TRUE (run.match.has_value());
    const auto* eq = find (*run.match, "eq");
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (value (*eq, "b4gain"), 12.0f);
    // A gain of 0.01 is 40 dB down, more than the limit of 24 dB can make up.
    EXPECT_EQ (run.match->volumeDb, 24.0f);

    // One equaliser step on a bright take against a dull record, from near the lower limit.
    const auto bright = voice ({ .brightness = 0.3 });
    const auto dull = voice ({});
    const auto backing = backingFor (dull.getNumSamples());
    const auto mask = vocalmatch::voicedBlocks (dull, matchRate);
    const vocalmatch::MatchTarget target { vocalmatch::analyse (dull, backing, mask, matchRate), backing, mask, matchRate };
    vocalmatch::MatchState state;
    // The last band has only 1 dB left above its limit of -12, so a deeper cut has to be clipped
    // there.
    state.bandGains = { 0.0f, 0.0f, 0.0f, -11.0f };
    vocalmatch::refineEq (state, target, bright);
    EXPECT_EQ (state.bandGains[3], -12.0f);
    EXPECT_LT (std::abs (state.bandGains[0]), 1.0f);
}

TEST (VoiceMatch, NothingToMatchOrAStopGivesNoResult)
{
    const auto record = voice ({ .length = 8.0 });
    juce::AudioBuffer<float> silent (1, record.getNumSamples());
    silent.clear();

    int calls = 0;
    const auto counting = [&] (float) { ++calls; return true; };
    const auto backing = backingFor (record.getNumSamples());

    // A record without singing, and a take more than 60 dB under the backing.
    EXPECT_FALSE (vocalmatch::matchVoice (record, silent, backing, matchRate, counting));
    EXPECT_FALSE (vocalmatch::matchVoice (silent, record, backing, matchRate, counting));
    EXPECT_EQ (calls, 0);

    // A stop at the first step ends the match at once.
    std::vector<float> seen;
    EXPECT_FALSE (vocalmatch::matchVoice (record, record, backing, matchRate, [&] (float p) { seen.push_back (p); return false; }));
    EXPECT_EQ (seen, std::vector<float> { 1.0f / 51.0f });
}

TEST (VoiceMatch, TheWindowStartsHalfASecondBeforeTheSinging)
{
    struct Case { double firstPhrase, length; juce::Range<int> window; };
    // A window starts 0.5 s before the phrase but not below 0, so 0.2 s gives 0. It ends 90 s
    // later or with the record: 9.5 + 90 = 99.5 s of 120, but 20 s of 20.
    const Case cases[] = {
        { 0.2, 20.0, { 0, (int) (20.0 * matchRate) } },
        { 10.0, 20.0, { (int) (9.5 * matchRate), (int) (20.0 * matchRate) } },
        { 10.0, 120.0, { (int) (9.5 * matchRate), (int) (99.5 * matchRate) } },
    };

    for (const auto& c : cases)
    {
        // One short phrase is enough to place the window.
        auto record = voice ({ .firstPhrase = c.firstPhrase, .length = c.firstPhrase + 1.0 });
        // Keeps the phrase and zeroes the added samples; left undefined, they could pass for
        // singing.
        record.setSize (1, (int) (c.length * matchRate), true, true);
        EXPECT_EQ (vocalmatch::matchWindow (record, matchRate), c.window) << c.firstPhrase << " " << c.length;
    }

    juce::AudioBuffer<float> silent (1, 1000);
    silent.clear();
    EXPECT_TRUE (vocalmatch::matchWindow (silent, matchRate).isEmpty());
}

TEST (VoiceMatch, RenderingRunsOneBuiltInEffectWithoutItsLatency)
{
    auto impulse = juce::AudioBuffer<float> (1, 4096);
    impulse.clear();
    // The place of the single 1 reveals latency: a delay left in the output would move the peak
    // past sample 100.
    impulse.setSample (0, 100, 1.0f);

    // Unknown effects pass the input through; parameters an effect lacks are ignored.
    EXPECT_EQ (vocalmatch::renderEffect ("no such effect", {}, impulse, matchRate).getSample (0, 100), 1.0f);

    const auto eq = vocalmatch::renderEffect ("eq", { { "no such parameter", 3.0f } }, impulse, matchRate);
    ASSERT_EQ (eq.getNumChannels(), 1);
    ASSERT_EQ (eq.getNumSamples(), 4096);
    EXPECT_NEAR (eq.getSample (0, 100), 1.0f, 0.05f);

    // Cropping pads past the end.
    const auto cropped = vocalmatch::cropMono (impulse, 4000, 200);
    // Samples 4000 to 4095 come from the input and the other 104 are padding, the last one
    // included.
    EXPECT_EQ (cropped.getNumSamples(), 200);
    EXPECT_EQ (cropped.getSample (0, 199), 0.0f);
}

} // namespace qm::test
