#pragma once

namespace qm
{

/** A second-order filter section in transposed direct form II with the state of two channels.
    A new one passes its input unchanged. Channel numbers pick the state set channel & 1. */
struct Biquad
{
    /** Filters one sample with the state of channel & 1. */
    float tick (float x, int channel) noexcept
    {
        auto& s = state[channel & 1];
        const float y = b0 * x + s.z1;
        s.z1 = b1 * x - a1 * y + s.z2;
        s.z2 = b2 * x - a2 * y;
        return y;
    }

    /** Filters numSamples samples in place with one state set; nothing for a count of 0 or less. */
    void process (float* samples, int numSamples, int channel) noexcept;

    /** Runs samples through sections in series, in place: channels[c] with state set c (one or two
        channels, at most maxCascade sections). The same arithmetic as running each section's
        process() in turn, bit for bit, but in one sample loop with the coefficients and state held
        in locals, so the sections' recursions overlap. */
    static void processCascade (Biquad* const* sections, int numSections, float* const* channels,
                                int numChannels, int numSamples) noexcept;

    static constexpr int maxCascade = 9;

    /** Zeroes the state of both channels and keeps the coefficients. */
    void reset() noexcept;

    /** Stores b0..a2 divided by a0 (computed in double, kept as float); the state is untouched. */
    void setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept;

    // Coefficient recipes of the widely published cookbook, with alpha = sin(w) / (2 q). The frequency
    // must already be limited by the caller. The default q values give the fixed recipes that the
    // second processor set uses (alpha = sin(w) / 1.4142, / 1.6 and / 1.2).
    void setLowPass   (double sampleRate, double frequency, double q = 0.7071) noexcept;
    void setHighPass  (double sampleRate, double frequency, double q = 0.7071) noexcept;
    void setAllPass   (double sampleRate, double frequency, double q = 0.7071) noexcept;
    /** Band-pass with a peak gain of 1 (0 dB) at the frequency. */
    void setBandPass  (double sampleRate, double frequency, double q = 0.8) noexcept;
    void setHighShelf (double sampleRate, double frequency, double gainDb, double q = 0.6) noexcept;
    void setLowShelf  (double sampleRate, double frequency, double gainDb, double q) noexcept;
    void setPeaking   (double sampleRate, double frequency, double gainDb, double q) noexcept;

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    struct State
    {
        float z1 = 0.0f, z2 = 0.0f;
    };

    State state[2];
};

} // namespace qm
