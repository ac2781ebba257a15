#include "engine/core/AudioFileManager.h"
#include "engine/playback/LiveClipReader.h"
#include "engine/playback/ReaderPool.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace qm::eng
{
namespace
{
    /** Two channels in which every sample differs from its neighbours, so a misplaced block shows. */
    juce::AudioBuffer<float> numbered (int length)
    {
        juce::AudioBuffer<float> b (2, length);

        for (int i = 0; i < length; ++i)
        {
            b.setSample (0, i, (float) (i % 20011) / 32768.0f);
            b.setSample (1, i, -(float) ((i * 7) % 20011) / 32768.0f);
        }

        return b;
    }
}

// Live readers give the file sample for sample wherever they are read once they hold the span:
// across block edges, after jumps ahead and back, and past the file's end (silence).
TEST (LiveClipReaderTest, ReadsTheFileAcrossBlocksJumpsAndItsEnd)
{
    constexpr int block = LiveClipReader::samplesPerBlock;

    const struct
    {
        int length;
        std::vector<std::pair<juce::int64, int>> spans;    // read in this order
    } cases[] = {
        // Longer than the ring: the window moves with the reads.
        { 7 * block + 1234, { { 0, 512 }, { block - 100, 300 }, { 6 * block - 50, 100 }, { 7 * block, 2000 }, { 100, 4096 } } },
        // Shorter than one block: one block of the file's length.
        { 1000, { { 0, 1000 }, { 900, 300 }, { 0, 10 } } },
    };

    qm::test::TempFolder temp;
    AudioFileManager files;
    ReaderPool live (files.formatManager, ReaderPool::Mode::buffering);
    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const auto source = numbered (c.length);
        const auto file = temp.getChildFile ("clip-" + juce::String (++n) + ".wav");
        ASSERT_TRUE (qm::test::writeWav (file, source, 48000.0));

        auto reader = live.getReader (EditItemID::fromRawID ((juce::uint64) n), file);
        auto* ring = dynamic_cast<LiveClipReader*> (reader.get());
        ASSERT_NE (ring, nullptr);
        ASSERT_EQ (ring->lengthInSamples, c.length);

        for (const auto& [start, count] : c.spans)
        {
            SCOPED_TRACE (start);
            ASSERT_TRUE (qm::test::pumpUntil ([&] { return ring->holdsForTesting (start, count); }, 20000));

            juce::AudioBuffer<float> read (2, count);
            read.clear();
            ASSERT_TRUE (ring->read (&read, 0, count, start, true, true));

            const auto inside = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, c.length - start);
            juce::AudioBuffer<float> expected (2, count);
            expected.clear();

            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, 0, source, ch, (int) start, inside);

            EXPECT_TRUE (qm::test::identical (read, expected));
        }
    }
}

} // namespace qm::eng
