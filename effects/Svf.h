#pragma once

namespace qm
{

/** A trapezoidal (topology-preserving) state-variable filter with the state of two channels. */
struct Svf
{
    struct Outputs
    {
        float low, band, high;
    };

    /** Cutoff limited to 10 ... 0.45 x sampleRate, q to at least 0.3; the state is untouched. */
    void setup (double sampleRate, double cutoffHz, double q) noexcept;

    /** One sample with the state of channel & 1. band x k has unity gain at the cutoff. */
    Outputs tick (float x, int channel) noexcept
    {
        const int c = channel & 1;
        const float t = x - ic2eq[c];
        const float band = a1 * ic1eq[c] + a2 * t;
        const float low = ic2eq[c] + a2 * ic1eq[c] + a3 * t;
        ic1eq[c] = 2.0f * band - ic1eq[c];
        ic2eq[c] = 2.0f * low - ic2eq[c];
        return { low, band, x - k * band - low };
    }

    /** Zeroes both channels' integrators. */
    void reset() noexcept;

    float k = 1.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq[2] {};
    float ic2eq[2] {};
};

} // namespace qm
