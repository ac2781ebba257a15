#pragma once

namespace qm
{
    /** One second-order section of a synthesised drum voice: coefficients designed in double,
        stored and run in float (transposed direct form II). */
    struct VoiceFilter
    {
        enum class Type { lowPass, highPass, bandPass };

        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;

        float process (float x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    namespace drums
    {
        /** The frequency is clamped to 10 Hz .. 0.45 x sampleRate; the band-pass has a peak gain of 1. */
        VoiceFilter makeVoiceFilter (VoiceFilter::Type type, double sampleRate, double frequency, double q);
    }
}
