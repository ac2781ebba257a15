#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace qm
{

/** Resamples a stream of two channels exactly as a pair of juce::WindowedSincInterpolator does,
    bit for bit, several times faster.

    The interpolator works out its 200 windowed-sinc weights tap by tap for every output and adds
    the products in one long chain. Here the weights come from a table laid out by phase, so they
    are made with vector arithmetic once for both channels, and the sums of two outputs run side
    by side. Every weight and every sum is made with the same float operations in the same order,
    so the samples are the same.

    Where the ratio is a small fraction (44.1 against 48 kHz and their multiples), offsets repeat
    every cycle of outputs, so a long call is cut into eight runs of whole cycles: the outputs at
    the same place in each run share one set of weights (kept from one call to the next while the
    offset there holds), and their eight sums run in the lanes of one vector, each still adding its
    taps in the interpolator's order.

    The caller keeps the input in one buffer per channel: the samples an output reads run back
    `historyLength` samples from the newest one consumed, so those must stay readable (zeros before
    the stream began, as the interpolator's reset memory holds). Not thread-safe; process() does not
    allocate.
*/
class WindowedSincResampler
{
public:
    /** Input samples each output reads, the newest consumed one included. */
    static constexpr int historyLength = 200;

    /** speedRatio: input samples per output sample, as the interpolator takes it. */
    explicit WindowedSincResampler (double speedRatio);

    /** How many outputs can be made from the next numInputs unread samples, at most maxOutputs;
        inputsUsed is set to how many of them those outputs consume. */
    int outputsAvailable (int numInputs, int maxOutputs, int& inputsUsed) const noexcept;

    /** Makes numOutputs samples of each channel from the input starting at the next unread sample
        (historyLength samples before each pointer must be readable), and returns how many input
        samples were consumed. The caller must have that many. */
    int process (const float* left, const float* right, float* outLeft, float* outRight, int numOutputs) noexcept;

private:
    struct Taps;
    static constexpr int lanes = 8;

    const double ratio;
    double position = 1.0;     // the interpolator's sub-sample position

    // Made in lanes: each lane's run of outputs (whole cycles), its starts and offsets, the windows
    // and the sums of the runs interleaved (lane k of sample or output m at m * 2 * lanes + k for the
    // left channel, lanes further on for the right).
    int cycle = 0, laneLength = 0;
    int phase = 0;                              // the next output's place in the cycle
    std::vector<int> starts;
    std::vector<float> offsets, lanesBoth, laneSums;

    /** The weights of each place in the cycle, made once and kept while the offset there holds. */
    struct CachedWeights
    {
        std::uint32_t offsetBits = ~0u;         // a NaN, which no offset is
        bool firstUsed = false, lastUsed = false;
    };

    std::vector<CachedWeights> cached;
    std::vector<float> cachedWeights;

    const float* weightsAt (int place, float offset, bool& firstUsed, bool& lastUsed) noexcept;
    void makeWeights (float offset, float* weights, bool& firstUsed, bool& lastUsed) const noexcept;
    int processInLanes (const float* left, const float* right, float* outLeft, float* outRight, int consumed) noexcept;
};

} // namespace qm
