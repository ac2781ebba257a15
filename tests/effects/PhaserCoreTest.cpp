/*
 * Feeds the same random blocks to JUCE's phaser and to PhaserCore and requires equal output for
 * each sample. Both get the same calls in the same order: prepare, then settings, a reset when one
 * is due, and the block itself. Since both keep filter, feedback and sweep state between blocks, a
 * small slip in one block would carry on into the following ones.
 */
#include <gtest/gtest.h>

#include "effects/PhaserCore.h"

#include <juce_dsp/juce_dsp.h>

using namespace qm;

namespace
{
// Settings in JUCE's own ranges: rate, depth, centre, feedback, mix.
struct Settings
{
    float rate, depth, centre, feedback, mix;
};

// A template, because the two phasers share no base class here but have setters of the same names.
// Using it for both keeps the order of the calls equal.
template <typename Phaser>
void apply (Phaser& phaser, const Settings& s)
{
    phaser.setRate (s.rate);
    phaser.setDepth (s.depth);
    phaser.setCentreFrequency (s.centre);
    phaser.setFeedback (s.feedback);
    phaser.setMix (s.mix);
}
} // namespace

// The faster phaser against JUCE's, the same calls on both: blocks of every length (the sweep
// moves every fourth sample, counted across blocks), settings that glide mid-run, a reset, and
// preparing again at another rate.
TEST (PhaserCore, MatchesJucesPhaserSampleForSample)
{
    // The last two sets go to the ends of the ranges, with strong feedback of either sign and a
    // mix of fully wet and fully dry.
    const Settings settings[] = { { 0.4f, 0.6f, 800.0f, 0.4f, 0.5f }, { 2.5f, 0.5f, 700.0f, 0.2f, 0.5f },
                                  { 0.01f, 1.0f, 50.0f, -0.95f, 1.0f }, { 20.0f, 0.0f, 5000.0f, 0.95f, 0.0f } };

    for (const double rate : { 48000.0, 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const juce::dsp::ProcessSpec spec { rate, 1024, 2 };
        juce::dsp::Phaser<float> reference;
        effects::PhaserCore core;
        reference.prepare (spec);
        core.prepare (spec);

        juce::Random random (5);
        juce::AudioBuffer<float> expected (2, 1024), actual (2, 1024);

        for (int block = 0; block < 240; ++block)
        {
            // Every 40 blocks the next set is applied. The 240 blocks go through all four and then
            // the first two again.
            if (block % 40 == 0)
            {
                apply (reference, settings[(block / 40) % 4]);
                apply (core, settings[(block / 40) % 4]);
            }

            // The reset comes right after the fourth set was applied, so it also falls on settings
            // that have just changed.
            if (block == 120)
            {
                reference.reset();
                core.reset();
            }

            const int n = 1 + random.nextInt (1024);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

            // Up to here this buffer holds the input; the reference then overwrites it with the
            // expected output.
            actual.makeCopyOf (expected);
            auto expectedBlock = juce::dsp::AudioBlock<float> (expected).getSubBlock (0, (size_t) n);
            auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (0, (size_t) n);
            reference.process (juce::dsp::ProcessContextReplacing<float> (expectedBlock));
            core.process (juce::dsp::ProcessContextReplacing<float> (actualBlock));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "block " << block << " channel " << ch << " sample " << i;
        }
    }
}
