/*
 * Plays a clip through a ClipNode whose reader can be made to fail, and checks the output block by
 * block. One node runs through five consecutive blocks, with the reader behind in the second and
 * third. Each good block is compared bit for bit with that of a node built just for it, which has
 * no past to carry over.
 */
#include "engine/playback/AuxBuses.h"
#include "engine/playback/BlockContext.h"
#include "engine/playback/ClipNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qm::eng::test
{

namespace
{
    /** A mono file that, while `behind`, reads as a live reader behind its disk thread does: silence and false. */
    class MonoReader final : public juce::AudioFormatReader
    {
    public:
        explicit MonoReader (double rate) : juce::AudioFormatReader (nullptr, "Mono")
        {
            sampleRate = rate;
            numChannels = 1;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = 1 << 20;
        }

        // JUCE passes int pointers even for float data, hence the cast back; null channels are
        // skipped. The sine depends on the absolute position alone, so reading a stretch twice
        // gives the same bits.
        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
        {
            for (int ch = 0; ch < numDest; ++ch)
                if (auto* samples = reinterpret_cast<float*> (dest[ch]))
                    for (int i = 0; i < num; ++i)
                        samples[offset + i] = behind ? 0.0f : (float) (0.5 * std::sin (0.01 * (double) (start + i)));

            return ! behind;
        }

        bool behind = false;
    };
}

TEST (ClipNodeTest, AReaderFallingBehindGivesSilenceOnBothChannelsAndNothingOfItIsKept)
{
    constexpr int blockSize = 256;

    // The second rate differs from the 48000 given to the node, so the comparison also covers a
    // file that does not match the playback rate.
    for (auto fileRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fileRate);
        auto reader = std::make_shared<MonoReader> (fileRate);
        ClipNode node ({ 0.0, 10.0 }, reader, 48000.0, blockSize, {});
        AuxBuses buses;
        juce::AudioBuffer<float> track (2, blockSize);
        BlockContext block;
        block.numSamples = blockSize;

        for (int b = 0; b < 5; ++b)
        {
            reader->behind = b == 1 || b == 2;
            block.editSample = b * blockSize;
            ASSERT_TRUE (node.process (block, buses, track, true));
            EXPECT_EQ (std::memcmp (track.getReadPointer (0), track.getReadPointer (1), sizeof (float) * blockSize), 0) << b;

            // Once it has caught up, nothing of the silence it gave is kept: the block is as read afresh.
            if (! reader->behind)
            {
                ClipNode fresh ({ 0.0, 10.0 }, reader, 48000.0, blockSize, {});
                juce::AudioBuffer<float> expected (2, blockSize);
                ASSERT_TRUE (fresh.process (block, buses, expected, true));
                EXPECT_EQ (std::memcmp (track.getReadPointer (0), expected.getReadPointer (0), sizeof (float) * blockSize), 0) << b;
            }
        }
    }
}

} // namespace qm::eng::test
