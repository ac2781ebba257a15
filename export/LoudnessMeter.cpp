/*
 * Turns audio into momentary, short-term and integrated loudness. The audio side filters samples
 * and queues one mean power per 100 ms block. getLoudness drains that queue on the reading side,
 * so the readings move on only when it is called, and it builds the overlapping four-block windows
 * that the gated integrated value is taken from. The two sides share the FIFO, the count of pushed
 * blocks and the pending reset position. prepare has to come before process, as it sets the block
 * length.
 */
#include "export/LoudnessMeter.h"

#include <cmath>
#include <numeric>

namespace qm
{

LoudnessMeter::LoudnessMeter() = default;

void LoudnessMeter::prepare (double sampleRate)
{
    filter.prepare (sampleRate);
    blockLength = juce::jmax (1, (int) std::lround (sampleRate * 0.1));
    blockSum = 0.0;
    blockCount = 0;
}

// Drops the unfinished block and the filter state; blocks already queued stay there for the
// reader.
void LoudnessMeter::reset() noexcept
{
    blockSum = 0.0;
    blockCount = 0;
    filter.reset();
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int start, int num) noexcept
{
    if (num <= 0 || buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    const auto channels = juce::jmin (2, buffer.getNumChannels());
    const auto end = juce::jmin (start + num, buffer.getNumSamples());

    // With mono input the second pointer repeats channel 0 just to be valid; the loop below
    // doesn't read it.
    const float* data[2] = { buffer.getReadPointer (0), buffer.getReadPointer (channels > 1 ? 1 : 0) };

    for (int i = juce::jmax (0, start); i < end; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto y = (double) filter.processSample (ch, data[ch][i]);
            // Channel powers are added, not averaged, so the same signal in both channels reads
            // about 3 LU louder than in one.
            blockSum += y * y;
        }

        // The count carries over between calls, so a block may span several buffers: at 48 kHz it
        // closes after 4800 samples.
        if (++blockCount >= blockLength)
        {
            pushBlock ((float) (blockSum / blockLength));
            blockSum = 0.0;
            blockCount = 0;
        }
    }
}

void LoudnessMeter::pushBlock (float value) noexcept
{
    // A full FIFO drops the value: nobody has read for over 100 s.
    if (fifo.getFreeSpace() < 1)
        return;

    {
        // The write is committed when this scope ends, which is why the braces close before the
        // counter goes up.
        const auto scope = fifo.write (1);
        if (scope.blockSize1 > 0)
            fifoValues[scope.startIndex1] = value;
        else if (scope.blockSize2 > 0)
            fifoValues[scope.startIndex2] = value;
    }

    // Counted only once the value is readable, so a reset never marks a block the reader can't see yet.
    blocksPushed.store (blocksPushed.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

// Only notes the position; the reader clears its own gatingBlocks at the next getLoudness, so the
// two threads don't touch that list together.
void LoudnessMeter::resetIntegrated() noexcept
{
    resetAtBlock.store (blocksPushed.load (std::memory_order_acquire));
}

LoudnessReading LoudnessMeter::getLoudness()
{
    if (const auto resetAt = resetAtBlock.exchange (noReset); resetAt != noReset)
    {
        gatingBlocks.clear();
        // Blocks still waiting from before the reset (an offline render pushes hundreds at once)
        // must not flow into the fresh measurement; those finished since must.
        const auto stale = (int) juce::jlimit ((int64_t) 0, (int64_t) fifo.getNumReady(), resetAt - blocksRead);
        // With a reset at block 500, 300 read and 250 waiting, 200 are skipped and 50 kept.
        fifo.finishedRead (stale);
        blocksRead += stale;
    }

    {
        const auto ready = fifo.getNumReady();
        const auto scope = fifo.read (ready);

        const auto take = [this] (int startIndex, int size)
        {
            for (int i = 0; i < size; ++i)
            {
                recentBlocks.push_back ((double) fifoValues[startIndex + i]);

                if (recentBlocks.size() > maxRecentBlocks)
                    recentBlocks.pop_front();

                if (recentBlocks.size() >= 4)
                    gatingBlocks.push_back (std::accumulate (recentBlocks.end() - 4, recentBlocks.end(), 0.0) / 4.0);
            }
        };

        take (scope.startIndex1, scope.blockSize1);
        take (scope.startIndex2, scope.blockSize2);
        blocksRead += ready;
    }

    LoudnessReading reading;

    if (recentBlocks.size() >= 4)
        reading.momentaryLufs = loudnessOf (std::accumulate (recentBlocks.end() - 4, recentBlocks.end(), 0.0) / 4.0);

    if (! recentBlocks.empty())
        reading.shortTermLufs = loudnessOf (std::accumulate (recentBlocks.begin(), recentBlocks.end(), 0.0)
                                            / (double) recentBlocks.size());

    reading.integratedLufs = integratedLoudness();
    return reading;
}

double LoudnessMeter::integratedLoudness() const
{
    const auto meanAbove = [this] (double gateLufs, bool& any)
    {
        double sum = 0.0;
        size_t count = 0;

        for (auto block : gatingBlocks)
        {
            const auto lufs = loudnessOf (block);

            // The -70 test matters in the second pass too: a first mean of -65 would put the
            // relative gate at -75.
            if (lufs > -70.0 && lufs > gateLufs)
            {
                sum += block;
                ++count;
            }
        }

        any = count > 0;
        return any ? sum / (double) count : 0.0;
    };

    bool any = false;
    const auto absoluteMean = meanAbove (-70.0, any);

    if (! any)
        return -std::numeric_limits<double>::infinity();

    const auto relativeMean = meanAbove (loudnessOf (absoluteMean) - 10.0, any);
    return any ? loudnessOf (relativeMean) : -std::numeric_limits<double>::infinity();
}

// A mean power of 0.01 gives -20.691; zero gives minus infinity, which fails both gates.
double LoudnessMeter::loudnessOf (double meanPower) noexcept
{
    return meanPower > 0.0 ? -0.691 + 10.0 * std::log10 (meanPower)
                           : -std::numeric_limits<double>::infinity();
}

} // namespace qm
