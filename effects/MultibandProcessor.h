#pragma once

#include "effects/Biquad.h"
#include "effects/Processor.h"

#include <array>

namespace qm::effects
{

/** Three-band compressor: Linkwitz-Riley crossovers split low, mid and high (the low band also
    passes the high crossover's all-pass, so the bands sum flat), each band is compressed with a
    6 dB soft knee and its own threshold, ratio and gain (stereo-linked), and the bands are summed.
    Parameters: lowXover, highXover (Hz), then threshold (dB), ratio (:1) and gain (dB) of the low,
    mid and high band, attack (ms), release (ms). */
class MultibandProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;

    /** Gain reduction in dB for a level overDb above the threshold: none up to 3 dB below it,
        (1 - 1 / ratio) x overDb from 3 dB above it, a quadratic knee between. */
    static float kneeGain (float overDb, float ratio) noexcept;

private:
    enum Param : int;

    double sampleRate = 48000.0;
    // 0, 1 low-pass and 2, 3 high-pass at the low crossover; 4, 5 low-pass and 6, 7 high-pass at the
    // high crossover; 8 the high crossover's all-pass on the low band.
    std::array<Biquad, 9> crossover;
    float envelope[3] {};
    float lastLowXover = -1.0f, lastHighXover = -1.0f;
};

} // namespace qm::effects
