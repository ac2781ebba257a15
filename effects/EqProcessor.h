#pragma once

#include "effects/Biquad.h"
#include "effects/Processor.h"

#include <array>

namespace qm::effects
{

/** Five-band equaliser: fourth-order low and high cuts around a low shelf, two peaks and a high shelf.
    Flat bands and cuts at the ends of their ranges are skipped, so the defaults leave the signal
    bit-exact. Parameters: lowcut, b1freq, b1gain, b1q, b2freq ... b4q, highcut (Hz, dB, plain Q). */
class EqProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 0.0; }

    enum Param : int;
    static constexpr int numParams = 14;

private:
    void updateFilters (const float* params) noexcept;

    double sampleRate = 48000.0;
    // Low cut 1 and 2, bands 1 to 4, high cut 1 and 2.
    std::array<Biquad, 8> filters;
    std::array<float, numParams> lastParams {};
};

} // namespace qm::effects
