#pragma once

#include "effects/RealFft.h"

#include <memory>
#include <vector>

namespace qm::effects
{

/** Convolves one channel with a fixed response, with no latency, at any block size.
    The first `headSize` samples of the response are applied directly; the rest lies in
    partitions that grow fourfold from `headSize` up to `largestPartition`, three of each size
    and as many of the largest as the response needs, each size computed in the frequency domain
    once per its own length of input (overlap-save). The cost per sample grows with the logarithm
    of the response's length rather than with its length.
    setResponse allocates; process and reset never do, so they may run on the audio thread. */
class PartitionedConvolver
{
public:
    static constexpr int headSize = 128;
    static constexpr int largestPartition = 8192;

    PartitionedConvolver();
    ~PartitionedConvolver();

    /** Takes a copy of the response (an empty one gives silence) and clears the state. */
    void setResponse (const float* response, int length);

    /** Clears what the input so far would still add to the output. */
    void reset() noexcept;

    /** Convolves `numSamples` of input; `output` may be `input`. */
    void process (const float* input, float* output, int numSamples) noexcept;

private:
    struct Partitions;

    void endHeadBlock() noexcept;

    std::vector<float> head;        // the first headSize samples of the response, reversed
    std::vector<float> headInput;   // the previous and the current head block of input
    std::vector<float> history;     // the input, a ring of twice the largest partition
    std::vector<float> ahead;       // what the partitions add to coming outputs, a ring
    std::vector<std::unique_ptr<Partitions>> sizes;
    int historyMask = 0, aheadMask = 0;
    int filled = 0;                 // samples of the current head block taken
    long long blockStart = 0;       // input samples before the current head block
};

} // namespace qm::effects
