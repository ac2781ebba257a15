#pragma once

namespace qm
{

/** The two-stage K-weighting pre-filter of loudness measurement (high shelf, then high pass),
    with separate states for two channels. Identity until prepared. */
class KWeightingFilter
{
public:
    /** Designs both stages for the sample rate and clears the states. */
    void prepare (double sampleRate) noexcept;

    /** Clears the states of both stages on both channels. */
    void reset() noexcept;

    /** Filters one sample of channel 0 or 1. */
    float processSample (int channel, float x) noexcept
    {
        auto& s = states[channel & 1];
        const auto y1 = shelf.process (x, s[0]);
        return highPass.process (y1, s[1]);
    }

private:
    struct Stage
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

        struct State { float s1 = 0.0f, s2 = 0.0f; };

        // Transposed direct form II.
        float process (float x, State& st) const noexcept
        {
            const auto y = b0 * x + st.s1;
            st.s1 = b1 * x - a1 * y + st.s2;
            st.s2 = b2 * x - a2 * y;
            return y;
        }
    };

    Stage shelf, highPass;
    Stage::State states[2][2];
};

} // namespace qm
