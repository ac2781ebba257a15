#pragma once

#include "effects/Biquad.h"
#include "effects/OversampledShaper.h"
#include "effects/Processor.h"

#include <array>

namespace qm::effects
{

/** Two-stage guitar and bass amplifier: input high-pass, oversampled shaping, a four-band tone stack
    and one of three speaker cabinets (or none). Works on stereo buffers only: a one-channel buffer
    passes unchanged. Parameters: gain (%), bass, mid, treble, presence (0 ... 10, 5 is flat),
    master (dB), cabinet ("Open 1x12", "Closed 4x12", "Bass 1x15", "Off"). */
class AmpProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getLatencySeconds() const override;

    static constexpr int numParams = 7;
    static constexpr int cabinetOff = 3;

private:
    enum Param : int;

    void updateFilters (const float* params) noexcept;

    double sampleRate = 48000.0;
    OversampledShaper shaper;
    // Input high-pass, bass, mid, treble, presence, cabinet 1 to 5.
    std::array<Biquad, 10> filters;
    std::array<float, numParams> lastParams {};
};

} // namespace qm::effects
