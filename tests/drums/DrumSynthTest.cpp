/*
 * Pins down the built-in drum synthesiser: kit ids and display names, sample lengths, peaks, pans,
 * fades, filter coefficients and the noise generator. Some tests build whole kits and look up
 * their samples by lane, while the lower-level ones call renderVoice, makeVoiceFilter, nextNoise
 * and kick directly. Many expected values are exact, so a change to a voice's length, level or
 * shape has to be matched here. The tests share no state: each noise state and filter belongs to
 * the test that uses it.
 */
#include <gtest/gtest.h>

#include "drums/DrumSynth.h"
#include "drums/VoiceFilter.h"
#include "tests/support/TestSupport.h"

#include <cmath>

namespace drums = qm::drums;
namespace lanes = qm::drums::lanes;
using qm::test::identical;

namespace
{
    // Reads channel 0 alone, which covers the whole voice as long as voices are mono.
    float peakOf (const juce::AudioBuffer<float>& b)   { return b.getMagnitude (0, 0, b.getNumSamples()); }

    // The length of the fade of a constant voice; its first sample still has gain 1.
    int fadeCoverage (double rate)
    {
        // The input and the requested level are both 1, so a sample below 1 can come from the fade
        // alone.
        auto buffer = drums::renderVoice (rate, 1.0, 1.0f, [] (double, int) { return 1.0f; });
        const auto* d = buffer.getReadPointer (0);
        int n = buffer.getNumSamples(), count = 0;

        // Walks back from the end to the last full-level sample. At 48 kHz it stops at 191, and
        // the return adds the fade's opening sample. The bound on n ends the scan if no sample is
        // at full level.
        while (count < n && d[n - 1 - count] < 1.0f)
            ++count;

        return count + 1;
    }
}

TEST (DrumSynth, KitNamesAndDisplayNames)
{
    const auto kits = drums::builtInKits();
    ASSERT_EQ (kits.size(), 3u);
    EXPECT_EQ (kits[0], std::make_pair (juce::String ("classic"), juce::String ("Classic machine")));
    EXPECT_EQ (kits[1], std::make_pair (juce::String ("electronic"), juce::String ("Electronic")));
    EXPECT_EQ (kits[2], std::make_pair (juce::String ("studio"), juce::String ("Studio")));

    // Ids are case-sensitive, so "Electronic" is unknown and falls back to the classic name. A
    // folder id shows the last part of its path, with either kind of slash and with a trailing
    // slash ignored.
    const std::pair<const char*, const char*> names[] {
        { "classic", "Classic machine" }, { "studio", "Studio" }, { "electronic", "Electronic" },
        { "Electronic", "Classic machine" }, { "", "Classic machine" }, { "jazz", "Classic machine" },
        { "folder:/home/me/Samples/My Kit", "My Kit" }, { "folder:/home/me/Samples/My Kit/", "My Kit" },
        { "folder:C:\\Drums\\Vintage", "Vintage" },
    };

    for (const auto& [id, name] : names)
        EXPECT_EQ (drums::kitDisplayName (id), name) << id;
}

TEST (DrumSynth, UnknownIdsGiveTheClassicKit)
{
    const auto classic = drums::buildSynthKit ("classic", 22050.0);

    for (const char* id : { "Electronic", "", "jazz" })
    {
        const auto kit = drums::buildSynthKit (id, 22050.0);
        // An unknown id is replaced, not kept: the kit reports "classic" as its name.
        EXPECT_EQ (kit->name, "classic") << id;
        for (int lane = 0; lane < drums::numLanes; ++lane)
            EXPECT_TRUE (identical (kit->samples[(size_t) lane], classic->samples[(size_t) lane])) << id << " " << lane;
    }

    EXPECT_EQ (drums::buildSynthKit ("studio", 22050.0)->name, "studio");
}

TEST (DrumSynth, LengthsPeaksAndPans)
{
    const auto kit = drums::buildSynthKit ("classic", 48000.0);
    EXPECT_EQ (kit->sampleRate, 48000.0);

    const auto& kick = kit->samples[lanes::kick];
    EXPECT_EQ (kick.getNumChannels(), 1);
    // At 48 kHz the kick's 141120 samples are 2.94 s, the rim's 5760 are 0.12 s and the clap's
    // 41760 are 0.87 s.
    EXPECT_EQ (kick.getNumSamples(), 141120);
    EXPECT_FLOAT_EQ (peakOf (kick), 0.95f);
    EXPECT_EQ (kit->samples[lanes::rim].getNumSamples(), 5760);
    EXPECT_EQ (kit->samples[lanes::clap].getNumSamples(), 41760);
    EXPECT_FLOAT_EQ (peakOf (kit->samples[lanes::clap]), 0.8f);
    EXPECT_FLOAT_EQ (peakOf (kit->samples[lanes::closedHat]), 0.5f);
    EXPECT_FLOAT_EQ (peakOf (kit->samples[lanes::crash]), 0.45f);

    // Every voice ends in silence after its fade.
    for (int lane = 0; lane < drums::numLanes; ++lane)
    {
        const auto& s = kit->samples[(size_t) lane];
        // Sixteen samples is what renderVoice gives for a length of zero, so a lane must be longer
        // than that to have a real length.
        EXPECT_GT (s.getNumSamples(), 16) << lane;
        // The fade stops one step short of zero. Over 192 samples the last gain is 1/192, about
        // 0.005, which stays under the 0.01 limit.
        EXPECT_LT (std::abs (s.getSample (0, s.getNumSamples() - 1)), 0.01f) << lane;
    }

    // One pan for each lane, in lane order, shared by the three kits. The loop below indexes this
    // table up to numLanes, so a new lane needs a new entry.
    const float pans[] { 0.0f, 0.0f, 0.05f, 0.0f, 0.3f, 0.3f, -0.35f, -0.05f, 0.25f, 0.4f, -0.35f };
    for (const auto& id : { "classic", "electronic", "studio" })
    {
        const auto k = drums::buildSynthKit (id, 8000.0);
        for (int lane = 0; lane < drums::numLanes; ++lane)
            EXPECT_EQ (k->pan[(size_t) lane], pans[lane]);
    }
}

TEST (DrumSynth, RidesAreAlwaysNormalisedToHalf)
{
    for (const auto& id : { "classic", "electronic", "studio" })
        for (double rate : { 22050.0, 48000.0 })
            EXPECT_NEAR (peakOf (drums::buildSynthKit (id, rate)->samples[lanes::ride]), 0.5f, 1e-6f) << id << " " << rate;
}

TEST (DrumSynth, FadeLengths)
{
    // Both results match a 4 ms fade: 48000 * 0.004 is 192, and 44100 * 0.004 is 176.4, cut to
    // 176.
    EXPECT_EQ (fadeCoverage (48000.0), 192);
    EXPECT_EQ (fadeCoverage (44100.0), 176);

    // A short voice fades over a quarter of its length: 16 samples fade over 4.
    const auto shortVoice = drums::renderVoice (48000.0, 0.0, 1.0f, [] (double, int) { return 1.0f; });
    // A requested length of 0 s still gives 16 samples, the shortest voice.
    ASSERT_EQ (shortVoice.getNumSamples(), 16);
    EXPECT_EQ (shortVoice.getSample (0, 11), 1.0f);
    // Sample 12 opens the fade at gain 1, then the gain drops by a quarter per sample: 0.75, 0.5,
    // 0.25.
    EXPECT_EQ (shortVoice.getSample (0, 12), 1.0f);
    EXPECT_EQ (shortVoice.getSample (0, 13), 0.75f);
    EXPECT_EQ (shortVoice.getSample (0, 15), 0.25f);

    // Silence stays silence (no division by a zero peak).
    const auto silent = drums::renderVoice (48000.0, 0.01, 0.9f, [] (double, int) { return 0.0f; });
    EXPECT_EQ (peakOf (silent), 0.0f);
}

TEST (DrumSynth, FilterDesignClampsItsFrequency)
{
    using Type = qm::VoiceFilter::Type;
    const auto rate = 22050.0;

    // Compares all five coefficients exactly, so two designs match only when they come from the
    // same effective frequency.
    auto same = [] (const qm::VoiceFilter& a, const qm::VoiceFilter& b)
    {
        return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
    };

    // 11200 Hz lies above half the sample rate and is pulled down to 9922.5, which is 0.45 *
    // 22050. The 9900 Hz design below is under that limit and must stay distinct.
    EXPECT_TRUE (same (drums::makeVoiceFilter (Type::bandPass, rate, 11200.0, 0.6),
                       drums::makeVoiceFilter (Type::bandPass, rate, 9922.5, 0.6)));
    EXPECT_FALSE (same (drums::makeVoiceFilter (Type::bandPass, rate, 9900.0, 0.6),
                        drums::makeVoiceFilter (Type::bandPass, rate, 9922.5, 0.6)));
    // The lower limit is 10 Hz, so a request for 1 Hz gives the 10 Hz design.
    EXPECT_TRUE (same (drums::makeVoiceFilter (Type::highPass, rate, 1.0, 0.707),
                       drums::makeVoiceFilter (Type::highPass, rate, 10.0, 0.707)));

    // A band-pass passes its centre at unity gain; a low-pass passes DC.
    auto gainAt = [rate] (qm::VoiceFilter f, double hz)
    {
        float peak = 0.0f;
        for (int i = 0; i < 22050; ++i)
        {
            const auto y = f.process ((float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
            // The filter starts from rest, so the first half second is skipped and the peak is
            // taken once the start-up transient has died away. The input sine has amplitude 1,
            // which makes that peak the gain.
            if (i > 11025)
                peak = juce::jmax (peak, std::abs (y));
        }
        return peak;
    };

    EXPECT_NEAR (gainAt (drums::makeVoiceFilter (Type::bandPass, rate, 1000.0, 2.0), 1000.0), 1.0f, 0.01f);
    EXPECT_NEAR (gainAt (drums::makeVoiceFilter (Type::lowPass, rate, 5000.0, 0.707), 50.0), 1.0f, 0.01f);
    // 50 Hz is a hundredth of the cutoff, where a second-order high-pass lets through about
    // 1/10000.
    EXPECT_LT (gainAt (drums::makeVoiceFilter (Type::highPass, rate, 5000.0, 0.707), 50.0), 0.01f);
}

TEST (DrumSynth, NoiseSequence)
{
    std::uint32_t state = 0;
    // The top 24 bits of the new state are scaled to 0..2 and shifted down by 1. Here 1013904223
    // >> 8 is 3960563, which gives about -0.528.
    EXPECT_FLOAT_EQ (drums::nextNoise (state), (float) ((1013904223u >> 8) * std::ldexp (1.0, -23)) - 1.0f);
    EXPECT_EQ (state, 1013904223u);

    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < 100000; ++i)
    {
        const auto v = drums::nextNoise (state);
        lowest = juce::jmin (lowest, v);
        highest = juce::jmax (highest, v);
    }
    EXPECT_GE (lowest, -1.0f);
    // The range is half open: the largest 24-bit value, 2^24 - 1, maps to 1 - 2^-23, just below 1.
    EXPECT_LT (highest, 1.0f);
    EXPECT_LT (lowest, -0.99f);
    EXPECT_GT (highest, 0.99f);
}

TEST (DrumSynth, DriveOfOneLeavesTheKickClean)
{
    const qm::KickShape clean { 160, 48, 0.04, 0.42, 0.25, 1.0 };
    auto driven = clean;
    // Drive takes effect as soon as it exceeds 1, even by this little, while 0.5 must give the
    // same samples as 1.
    driven.drive = 1.0000001;
    auto under = clean;
    under.drive = 0.5;

    const auto a = drums::kick (16000.0, clean);
    EXPECT_TRUE (identical (a, drums::kick (16000.0, under)));
    EXPECT_FALSE (identical (a, drums::kick (16000.0, driven)));
    // Ties the literal shape above to the classic kit's kick, so the two have to be changed
    // together.
    EXPECT_TRUE (identical (a, drums::buildSynthKit ("classic", 16000.0)->samples[lanes::kick]));
}

TEST (DrumSynth, DeterministicAndRateProportional)
{
    for (const auto& id : { "classic", "electronic", "studio" })
    {
        const auto a = drums::buildSynthKit (id, 44100.0);
        const auto b = drums::buildSynthKit (id, 44100.0);
        const auto c = drums::buildSynthKit (id, 48000.0);

        for (int lane = 0; lane < drums::numLanes; ++lane)
        {
            // Two builds must match sample for sample, so noise has to start from the same state
            // in each build.
            EXPECT_TRUE (identical (a->samples[(size_t) lane], b->samples[(size_t) lane])) << id << " " << lane;
            // Lengths scale with the rate: a kick of 141120 samples at 48 kHz becomes 129654 at
            // 44.1 kHz. The tolerance of one sample allows for rounding.
            const auto expected = c->samples[(size_t) lane].getNumSamples() * 44100.0 / 48000.0;
            EXPECT_NEAR (a->samples[(size_t) lane].getNumSamples(), expected, 1.0) << id << " " << lane;
        }
    }

    // The kits differ from one another.
    EXPECT_FALSE (identical (drums::buildSynthKit ("electronic", 22050.0)->samples[lanes::snare],
                             drums::buildSynthKit ("studio", 22050.0)->samples[lanes::snare]));
}
