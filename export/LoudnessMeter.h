#pragma once

#include "export/KWeightingFilter.h"
#include "export/LoudnessReading.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace qm
{

/** Live loudness measurement of the master, as the loudness meter plug-in runs it.
    The audio thread only filters and sums into 100 ms blocks; the blocks reach the
    message thread through a lock-free FIFO, where the readings are computed on demand. */
class LoudnessMeter
{
public:
    LoudnessMeter();

    /** Designs the filter for the rate and starts a fresh block. Not concurrent with process(). */
    void prepare (double sampleRate);

    /** Clears the filter and the current block; the measured blocks stay. Not concurrent with process(). */
    void reset() noexcept;

    /** Audio thread: measures samples [start, start + num) of the first two channels; the audio is not changed. */
    void process (const juce::AudioBuffer<float>& buffer, int start, int num) noexcept;

    /** Message thread: takes in every finished block and returns the readings. */
    LoudnessReading getLoudness();

    /** Asks the next read-out to start the integrated measurement again, leaving out the blocks
        finished before this call. Any thread. */
    void resetIntegrated() noexcept;

    int getBlockLength() const noexcept  { return blockLength; }

    /** Loudness in LUFS of a mean power, minus infinity when it is not above 0. */
    static double loudnessOf (double meanPower) noexcept;

    static constexpr int fifoSize = 1024;
    static constexpr size_t maxRecentBlocks = 30;

private:
    void pushBlock (float value) noexcept;
    double integratedLoudness() const;

    juce::AbstractFifo fifo { fifoSize };
    float fifoValues[fifoSize] {};
    KWeightingFilter filter;
    double blockSum = 0.0;
    int blockCount = 0;
    int blockLength = 4800;
    std::deque<double> recentBlocks;
    std::vector<double> gatingBlocks;
    int64_t blocksRead = 0;

    // Blocks the audio thread has put into the FIFO so far; it alone writes this.
    std::atomic<int64_t> blocksPushed { 0 };

    // The value of blocksPushed when a reset was asked for, or noReset.
    static constexpr int64_t noReset = -1;
    std::atomic<int64_t> resetAtBlock { noReset };

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

} // namespace qm
