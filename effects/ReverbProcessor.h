#pragma once

#include "effects/Biquad.h"
#include "effects/Processor.h"

#include <array>
#include <vector>

namespace qm::effects
{

/** Modulated eight-line feedback delay network with pre-delay, input diffusion, damping, width and a
    low cut on the wet signal. A signal circulating in the network falls by 60 dB in `decay` seconds.
    Parameters: size (%), decay (s), damping (%), predelay (ms), width (%), lowcut (Hz), mix (%). */
class ReverbProcessor final : public Processor
{
public:
    void prepare (double sampleRate, int maxBlockSize, int numChannels) override;
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                  const float* params, const ProcessContext& context) override;
    void reset() override;
    double getQuietBeforeRest() const override { return 0.25; }   // the longest pre-delay; the tail itself decays without a gap

    static constexpr int numCombs = 8;
    static constexpr int numAllpasses = 4;

private:
    struct Param;

    /** A ring of a power-of-two size read with a mask: no clamps or wrap branches in the sample
        loop. Reads interpolate as DelayLine's do; delays must stay below the size. */
    struct Ring
    {
        void setMinimumSize (int samples);
        void clear() noexcept;

        void push (float x) noexcept
        {
            data[(size_t) write] = x;
            write = (write + 1) & mask;
        }

        float read (float delaySamples) const noexcept
        {
            const int whole = static_cast<int> (delaySamples);
            const float fraction = delaySamples - static_cast<float> (whole);
            const float a = data[(size_t) ((write - 1 - whole) & mask)];
            return a + (data[(size_t) ((write - 2 - whole) & mask)] - a) * fraction;
        }

        std::vector<float> data;
        int mask = 0, write = 0;
    };

    double sampleRate = 48000.0;
    // The eight comb lines interleaved in one ring (sample n of line k at n * numCombs + k), so
    // each sample's writes are one store.
    std::vector<float> combs;
    int combMask = 0, combWrite = 0;
    std::array<Ring, numAllpasses> allpassLeft, allpassRight;
    Ring preDelayLeft, preDelayRight;
    float maxPreDelay = 0.0f;
    std::array<float, numCombs> dampingState {};
    std::array<float, numCombs> phase {};   // radians
    Biquad lowCut;
    float lastLowCut = -1.0f;
};

} // namespace qm::effects
