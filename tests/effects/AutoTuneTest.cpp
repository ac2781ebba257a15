/*
 * Checks pitch correction in layers: the note choice and the pitch detector by themselves, then
 * the whole auto-tune on generated tones, and its shifter on a synthetic vowel. The signals are
 * computed here, so the right answer is known beforehand as a MIDI note, a frequency or a delay.
 * Where only the finished audio matters, fx::render drives a fresh processor; tests that look
 * between blocks, or count allocations, call prepare first and then process block by block.
 */
#include <gtest/gtest.h>

#include "effects/AutoTuneProcessor.h"
#include "effects/NoteSnapper.h"
#include "effects/PitchDetector.h"
#include "effects/Stretcher.h"

#include <juce_dsp/juce_dsp.h>
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/AllocationCounter.h"

#include <cmath>
#include <limits>

using namespace qm;
using namespace qm::test;

namespace
{

// Equal temperament with MIDI 69 at 440 Hz. This and midiOfHz undo each other: 60 gives about
// 261.63 Hz and back. The logarithm needs a positive frequency; 0 Hz gives minus infinity.
double hzOfMidi (double midi)   { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
double midiOfHz (double hz)     { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

// A tone with a few harmonics, as a voice has, at a fixed fundamental.
juce::AudioBuffer<float> harmonicTone (int channels, int numSamples, double hz, double rate, float amplitude = 0.3f)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase comes from the sample index rather than a running sum, so rounding does not
        // build up and the fundamental stays exact over long buffers. With the default amplitude
        // of 0.3 the three partials can add up to at most 0.3 * 1.75 = 0.525, below full scale.
        const double phase = juce::MathConstants<double>::twoPi * hz * i / rate;
        const auto x = (float) (amplitude * (std::sin (phase) + 0.5 * std::sin (2.0 * phase + 0.3) + 0.25 * std::sin (3.0 * phase + 1.1)));

        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, x);
    }

    return buffer;
}

std::vector<float> tuneParams (std::initializer_list<std::pair<const char*, float>> changes)
{
    return fx::params ("autotune", changes);
}

// The power-weighted mean frequency of a channel's spectrum over 16,384 samples from start.
double spectralCentroid (const juce::AudioBuffer<float>& buffer, int start, double rate)
{
    // The caller must leave 16,384 samples after start. At 48 kHz each bin is 48000 / 16384, about
    // 2.93 Hz, wide. JUCE's frequency-only transform works in place and needs room for twice its
    // size, hence the doubled vector.
    constexpr int order = 14, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);

    // The Hann window fades both ends to zero, so partials that do not fit a whole number of
    // cycles leak little into far bins, where they would pull the mean.
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = buffer.getSample (0, start + i) * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));

    fft.performFrequencyOnlyForwardTransform (data.data());
    double weighted = 0.0, total = 0.0;

    // Bin 0 is left out so that a constant offset does not count. A stretch of pure silence would
    // leave total at 0 and the result NaN.
    for (int b = 1; b < size / 2; ++b)
    {
        const double power = (double) data[(size_t) b] * data[(size_t) b];
        weighted += power * b * rate / size;
        total += power;
    }

    return weighted / total;
}

} // namespace

TEST (NoteSnapper, PicksTheNearestNoteOfTheScaleWithHysteresis)
{
    // A held value of -1 means the snapper starts with no note. The two switch rows bracket the
    // hysteresis: at 60.57 the held 60 is 0.57 away and 61 is 0.43 away, and 60 stays; at 60.575
    // the gap between the two distances reaches 0.15 and the note changes. In D major, 60.0 is
    // equally far from 59 and 61, and the lower one wins.
    const struct { const char* what; int held; int key, scale; float midi; int expected; } cases[] = {
        { "halfway goes down", -1, 0, 0, 60.5f, 60 },
        { "chromatic nearest", -1, 0, 0, 60.7f, 61 },
        { "D major, C between B and C sharp", -1, 2, 1, 60.0f, 59 },
        { "C major skips the black keys", -1, 0, 1, 60.9f, 60 },
        { "A minor", -1, 9, 2, 67.6f, 67 },
        { "below the switch the held note stays", 60, 0, 0, 60.57f, 60 },
        { "the switch", 60, 0, 0, 60.575f, 61 },
        { "held note from below", 61, 0, 0, 60.43f, 61 },
        { "a key without the held note drops it", 60, 2, 1, 60.3f, 61 },
        { "the same held note in a key that has it", 60, 0, 1, 60.3f, 60 },
    };

    for (const auto& c : cases)
    {
        // Each case gets a new snapper because the held note is state that would otherwise carry
        // over from the row before.
        effects::NoteSnapper snapper;

        // Snapping the exact note in Chromatic plants it as the held note, whatever key and scale
        // the case then uses.
        if (c.held >= 0)
            EXPECT_EQ (snapper.snap ((float) c.held, 0, 0), c.held);

        EXPECT_EQ (snapper.snap (c.midi, c.key, c.scale), c.expected) << c.what;
        EXPECT_EQ (snapper.getHeldNote(), c.expected) << c.what;
    }

    // -13 is two octaves below 11, the root of the key given here, so it must count as a scale
    // note although a plain remainder of -13 by 12 is negative.
    EXPECT_TRUE (effects::NoteSnapper::isAllowed (-13, 11, 1));   // negative notes wrap into the scale
}

TEST (PitchDetector, FindsHarmonicTonesWithinTenCents)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double hz : { 80.0, 110.0, 196.0, 261.63, 440.0, 659.3, 900.0 })
        {
            effects::PitchDetector detector;
            detector.prepare (rate, 2000);
            const auto tone = harmonicTone (1, (int) (0.2 * rate), hz, rate);

            for (int i = 0; i < tone.getNumSamples(); ++i)
                detector.push (tone.getSample (0, i));

            const double found = detector.estimate();
            ASSERT_GT (found, 0.0) << hz << " Hz at " << rate;
            // The error is taken in cents, 1,200 to the octave, so the tolerance is equally strict
            // for low and high tones: 10 cents is about 0.46 Hz at 80 Hz and 5.2 Hz at 900 Hz.
            EXPECT_NEAR (1200.0 * std::log2 (found / hz), 0.0, 10.0) << hz << " Hz at " << rate;
        }
}

TEST (PitchDetector, QuietDegenerateOrOverflowingInputGivesNoPitch)
{
    // A difference curve still falling at the last lag: the refinement stays within one lag.
    std::vector<float> falling (343, 1.0f);
    // The last three values lie almost on a straight line: 0.1 - 2 * 0.0500001 + 1.0e-7 is about
    // -1.0e-7. A parabola through them has nearly no curvature, so its turning point lies far
    // outside the lags unless the refinement is limited. The curve has 343 entries because lag 342
    // is itself searched.
    falling[340] = 0.1f;
    falling[341] = 0.0500001f;
    falling[342] = 1.0e-7f;
    const double period = effects::PitchDetector::findPeriod (falling.data(), 24, 342);
    EXPECT_TRUE (std::isfinite (period));
    EXPECT_NEAR (period, 341.0, 1.0);

    EXPECT_EQ (effects::PitchDetector::findPeriod (std::vector<float> (343, 0.5f).data(), 24, 342), 0.0);
    EXPECT_EQ (effects::PitchDetector::findPeriod (std::vector<float> (343, std::numeric_limits<float>::quiet_NaN()).data(), 24, 342), 0.0);

    // Inputs alternate in sign over a period of 7 samples, except DC.
    const struct { const char* what; float value; bool alternating, pitched; } inputs[] = {
        { "silence", 0.0f, true, false }, { "below 0.003 RMS", 0.002f, true, false }, { "DC", 0.5f, false, false },
        { "infinite", std::numeric_limits<float>::infinity(), true, false }, { "overflowing differences", 1.0e30f, true, true },
    };

    for (const auto& input : inputs)
    {
        effects::PitchDetector detector;
        detector.prepare (48000.0, 0);

        // Three positive samples and then four negative ones make the 7-sample period. The RMS
        // equals the value itself, so 0.002 sits under the level named in its row. Squares of
        // 1.0e30 exceed the float range; that row asks only for a finite, non-negative answer, and
        // the others for exactly 0.
        for (int i = 0; i < 4000; ++i)
            detector.push (input.alternating && i % 7 >= 3 ? -input.value : input.value);

        const double hz = detector.estimate();
        EXPECT_TRUE (std::isfinite (hz) && hz >= 0.0) << input.what;

        if (! input.pitched)
            EXPECT_EQ (hz, 0.0) << input.what;
    }
}

TEST (AutoTune, PullsASteadyToneOntoTheNote)
{
    // MIDI 60.3 in Chromatic with retune 0: amount 100 lands on 60, amount 50 half-way.
    const struct { float amount; double expectedMidi; } cases[] = { { 100, 60.0 }, { 50, 60.15 }, { 0, 60.3 } };

    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.amount) + " % at " + juce::String (rate));
            auto buffer = fx::sine (2, (int) (2.0 * rate), hzOfMidi (60.3), rate, 0.3f);
            effects::AutoTuneProcessor tuner;
            fx::render (tuner, buffer, tuneParams ({ { "retune", 0 }, { "amount", c.amount } }), rate);

            // The shift is in semitones, so full correction of 60.3 gives -0.3 and half gives
            // -0.15. This checks the decision, and the measured frequency below checks that the
            // audio follows it, with 5 cents allowed.
            EXPECT_NEAR (tuner.getCurrentShift(), c.expectedMidi - 60.3, 0.01);
            const double found = midiOfHz (fx::frequencyOf (buffer, 0, (int) rate - 1, (int) rate, rate));
            EXPECT_NEAR ((found - c.expectedMidi) * 100.0, 0.0, 5.0);
            EXPECT_LE (tuner.getLatencySeconds(), 0.120);
            EXPECT_EQ (tuner.getShortfallCount(), 0);
        }
}

TEST (AutoTune, OnSilenceTheShiftDecaysWithThirtyMilliseconds)
{
    const double rate = 48000.0;
    auto buffer = fx::sine (2, 48000, hzOfMidi (60.3), rate, 0.3f);
    buffer.clear (0, 24000, 24000);
    buffer.clear (1, 24000, 24000);

    effects::AutoTuneProcessor tuner;
    const auto p = tuneParams ({ { "retune", 0 } });
    // Prepared by hand because the shift has to be read after each block. The 48,000 samples make
    // exactly 375 blocks of 128, and the silence begins in the middle of block 187, so block 180
    // still sees only the tone.
    tuner.prepare (rate, 128, 2);
    std::vector<float> shifts;

    for (int start = 0; start < buffer.getNumSamples(); start += 128)
    {
        tuner.process (buffer, start, 128, p.data(), { rate, 120.0 });
        shifts.push_back (tuner.getCurrentShift());
    }

    EXPECT_NEAR (shifts[180], -0.3f, 0.01f);   // held while the tone lasts
    // One block lasts 128000 / 48000 = 2.67 ms, so with a time constant of 30 ms each step should
    // multiply the shift by exp (-0.0889), about 0.915.
    const double decay = std::exp (-(128000.0 / rate) / 30.0);
    int decaying = 0;

    // The analysis frame lies the shifter's look-ahead and its own length behind the input, so
    // it holds only silence from block 209 on.
    for (size_t i = 212; i + 1 < shifts.size(); ++i)
        if (shifts[i] != shifts[i + 1] && std::abs (shifts[i]) > 1.0e-6f)
        {
            EXPECT_NEAR (shifts[i + 1] / shifts[i], decay, 1.0e-4) << i;
            ++decaying;
        }

    EXPECT_GT (decaying, 20);
    EXPECT_NEAR (shifts.back(), 0.0f, 1.0e-3f);
}

TEST (AutoTune, KeepsTheVowelsFormantsUnderACorrection)
{
    // A vowel at 150 Hz with formants at 700 and 1,200 Hz: its spectral centroid stays put when
    // the auto-tune's shifter moves it up 3 semitones.
    const double rate = 48000.0;
    const int length = 3 * 48000;
    juce::AudioBuffer<float> vowel (2, length);
    vowel.clear();

    // Harmonics of 150 Hz run up to 4,950 Hz, each weighted by two resonance curves. Adding h to
    // the phase staggers the partials so that their peaks do not pile up at one instant.
    for (int h = 1; 150.0 * h < 5000.0; ++h)
    {
        const double f = 150.0 * h;
        const double amplitude = 1.0 / (1.0 + std::pow ((f - 700.0) / 100.0, 2.0)) + 0.7 / (1.0 + std::pow ((f - 1200.0) / 120.0, 2.0));

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                vowel.addSample (ch, i, (float) (0.1 * amplitude * std::sin (juce::MathConstants<double>::twoPi * f * i / rate + h)));
    }

    effects::Stretcher shifter;
    shifter.prepare (rate, 128, effects::Stretcher::Use::autoTune);
    shifter.setShift (3.0);
    juce::AudioBuffer<float> shifted (2, length);

    for (int start = 0; start < length; start += 128)
    {
        const float* in[] = { vowel.getReadPointer (0, start), vowel.getReadPointer (1, start) };
        float* out[] = { shifted.getWritePointer (0, start), shifted.getWritePointer (1, start) };
        shifter.process (in, out, 128);
    }

    const double before = spectralCentroid (vowel, 48000, rate);
    // Starting later by the shifter's latency compares the same stretch of the vowel. Three
    // semitones are a factor of about 1.189, so if the formants moved along with the pitch, the
    // ratio would miss the 5 % tolerance by far.
    const double after = spectralCentroid (shifted, 48000 + shifter.getLatencySamples(), rate);
    EXPECT_NEAR (after / before, 1.0, 0.05) << before << " Hz became " << after << " Hz";
    EXPECT_GT (midiOfHz (fx::frequencyOf (shifted, 0, 60000, 48000, rate)), 0.0);
}

TEST (AutoTune, DryShareAtMixZeroIsTheInputDelayedAndNothingAllocates)
{
    for (const double rate : fx::sampleRates)
    {
        auto input = harmonicTone (2, (int) rate, 220.0, rate);
        auto output = input;
        effects::AutoTuneProcessor tuner;
        fx::render (tuner, output, tuneParams ({ { "retune", 0 }, { "mix", 0 } }), rate, 200);
        const double latency = tuner.getLatencySeconds() * rate;
        // The delay is compared sample by sample, so the latency in seconds must convert back to a
        // whole number of samples before it is cast to int.
        ASSERT_EQ (latency, std::floor (latency));
        EXPECT_TRUE (fx::equalsDelayed (output, input, 0, (int) latency) && fx::equalsDelayed (output, input, 1, (int) latency)) << rate;
        EXPECT_NE (tuner.getCurrentShift(), 0.0f);   // the detector still tracks
    }

    // Blocks of every size, a glide over the whole correction range, a reset: no allocation and
    // no shortfall.
    effects::AutoTuneProcessor tuner;
    tuner.prepare (48000.0, 512, 2);
    auto glide = juce::AudioBuffer<float> (2, 512);
    const auto p = tuneParams ({ { "retune", 0 }, { "scale", 1 } });
    double phase = 0.0;
    // The counter starts only after prepare, the buffer and the parameters have made their
    // allocations. From here to the count, everything on this thread has to work without the heap,
    // including the reset half-way.
    AllocationCounter counter;
    int size = 1;

    for (int n = 0; n < 600; ++n)
    {
        const double hz = hzOfMidi (60.0 + 6.0 * std::sin (n * 0.02));

        for (int i = 0; i < size; ++i)
        {
            // Summing the phase keeps the wave continuous while the frequency changes from block
            // to block between MIDI 54 and 66.
            phase += hz / 48000.0;
            glide.setSample (0, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * phase));
            glide.setSample (1, i, glide.getSample (0, i));
        }

        tuner.process (glide, 0, size, p.data(), { 48000.0, 120.0 });
        // Walks through uneven sizes: 1, 6, 31, 156, 270, 329 and so on. The remainder is at most
        // 510, so a block has 1 to 511 samples and fits both the buffer and the prepared maximum
        // of 512.
        size = size * 5 % 511 + 1;

        if (n == 300)
            tuner.reset();
    }

    EXPECT_EQ (counter.count(), 0);
    EXPECT_EQ (tuner.getShortfallCount(), 0);
}

TEST (PitchProcessors, NonFiniteSettingsNeverReachTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const char* id : { "pitch", "autotune" })
    {
        auto buffer = harmonicTone (2, 24000, 200.0, 48000.0);
        auto processor = fx::make (id);
        auto p = fx::params (id, {});

        // NaN fails every ordinary comparison, so a plain range check can let it through. The mix
        // keeps its normal value.
        for (size_t i = 0; i + 1 < p.size(); ++i)
            p[i] = nan;   // every setting but the mix (the last)

        fx::render (*processor, buffer, p, 48000.0);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << id << " " << i;
    }
}
