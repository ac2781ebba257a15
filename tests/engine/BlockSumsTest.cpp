#include "engine/playback/BlockSums.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qm::eng::test
{

TEST (BlockSumsTest, AddStereoGivesTheBitsAndClearFlagsOfJucesAddFrom)
{
    // Lengths with and without a tail past the last whole vector; gains that skip, copy and scale;
    // buffers marked clear on either side; signed zeros, which a copy keeps and an add to zero does not.
    struct Case { int numSamples; float gain; bool destClear, sourceClear; };

    for (auto c : { Case { 512, 1.0f, false, false }, Case { 509, 0.251189f, false, false }, Case { 7, 0.5f, false, false },
                    Case { 509, 1.0f, true, false },  Case { 509, 0.251189f, true, false },  Case { 509, 0.0f, false, false },
                    Case { 509, -0.0f, true, false }, Case { 509, 0.5f, false, true },       Case { 0, 0.5f, true, false } })
    {
        SCOPED_TRACE (juce::String (c.numSamples) + " samples at gain " + juce::String (c.gain)
                      + (c.destClear ? ", dest clear" : "") + (c.sourceClear ? ", source clear" : ""));
        juce::AudioBuffer<float> source (2, 512), ours (2, 512), juces (2, 512);
        juce::Random random (c.numSamples);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < 512; ++i)
            {
                source.setSample (ch, i, i % 5 == 0 ? -0.0f : random.nextFloat() - 0.5f);
                ours.setSample (ch, i, i % 3 == 0 ? 0.0f : random.nextFloat() - 0.5f);
            }
        }

        if (c.destClear)
            ours.clear();

        if (c.sourceClear)
            source.clear();

        juces.makeCopyOf (ours, true);

        for (int ch = 0; ch < 2; ++ch)
            juces.addFrom (ch, 0, source, ch, 0, c.numSamples, c.gain);

        blockSums::addStereo (ours, source, c.numSamples, c.gain);

        EXPECT_EQ (ours.hasBeenCleared(), juces.hasBeenCleared());

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (ours.getReadPointer (ch), juces.getReadPointer (ch), 512 * sizeof (float)), 0) << "channel " << ch;
    }
}

} // namespace qm::eng::test
