#pragma once

#include "effects/Processor.h"
#include "effects/RealFft.h"

#include <memory>
#include <vector>

namespace qm::effects
{

/** Spectral noise reduction that learns the noise from the signal itself: per frequency bin a gain
    from the ratio of the noise estimate to the current power, smoothed across neighbouring bins and
    over time, rebuilt by weighted overlap-add (square-root Hann, 75 % overlap).

    Whatever sounds steadily in the first 0.4 s after reset() is taken for noise; afterwards the
    estimate follows a falling level at once and rises by at most 1.5 dB per second. The signal is
    delayed by one frame less one sample (2,047 samples, 4,095 above 60 kHz).
    Parameters: reduction (dB, the deepest cut), sensitivity (%: over-subtraction 1.5 ... 7.5). */
class NoiseReductionProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getLatencySeconds() const override;

private:
    enum Param : int;

    struct ChannelState
    {
        std::vector<float> input;        // the analysis frame, oldest sample first
        std::vector<float> output;       // the overlap-add accumulator
        std::vector<float> outBlock;     // finished samples of the current hop
        std::vector<float> fastPower, slowPower, noise;
        std::vector<float> smoothGain;   // the gains applied, smoothed over frames
        bool primed = false;
        int framesSeen = 0;
    };

    void analyseFrame (ChannelState& state, float floor, float oversubtraction) noexcept;

    double sampleRate = 48000.0;
    int fftOrder = 11, fftSize = 2048, hop = 512, numBins = 1025;
    int inputPos = 0, outputPos = 0;
    float riseFactor = 1.0f;
    int warmupFrames = 40;
    std::unique_ptr<RealFft> fft;
    std::vector<float> window, synthesis, frame, spectrumRe, spectrumIm, gains;
    ChannelState channelStates[2];
};

} // namespace qm::effects
