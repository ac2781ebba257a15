#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm
{

/** Resamples a stream of two channels exactly as a pair of juce::WindowedSincInterpolator does,
    bit for bit, several times faster.

    The interpolator works out its 200 windowed-sinc weights tap by tap for every output and adds
    the products in one long chain. Here the weights come from a table laid out by phase, so they
    are made with vector arithmetic once for both channels, and the sums of two outputs run side
    by side. Every weight and every sum is made with the same float operations in the same order,
    so the samples are the same.

    The caller keeps the input in one buffer per channel: the samples an output reads run back
    `historyLength` samples from the newest one consumed, so those must stay readable (zeros before
    the stream began, as the interpolator's reset memory holds). Not thread-safe; no allocation.
*/
class WindowedSincResampler
{
public:
    /** Input samples each output reads, the newest consumed one included. */
    static constexpr int historyLength = 200;

    /** speedRatio: input samples per output sample, as the interpolator takes it. */
    explicit WindowedSincResampler (double speedRatio) noexcept;

    /** How many outputs can be made from the next numInputs unread samples, at most maxOutputs;
        inputsUsed is set to how many of them those outputs consume. */
    int outputsAvailable (int numInputs, int maxOutputs, int& inputsUsed) const noexcept;

    /** Makes numOutputs samples of each channel from the input starting at the next unread sample
        (historyLength samples before each pointer must be readable), and returns how many input
        samples were consumed. The caller must have that many. */
    int process (const float* left, const float* right, float* outLeft, float* outRight, int numOutputs) noexcept;

private:
    struct Taps;

    const double ratio;
    double position = 1.0;     // the interpolator's sub-sample position

    void makeWeights (float offset, float* weights, bool& firstUsed, bool& lastUsed) const noexcept;
};

} // namespace qm
