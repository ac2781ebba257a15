/*
 * Designs the two filter stages from their analogue corner frequency, gain and Q, so the weighting
 * fits the given sample rate instead of relying on a table for one rate. The coefficients are
 * worked out in double and stored as float.
 */
#include "export/KWeightingFilter.h"

#include <cmath>

namespace qm
{

void KWeightingFilter::prepare (double sampleRate) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        // The tangent makes up for the frequency warping of the bilinear transform, so the corner
        // lands on f0.
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto vh = std::pow (10.0, gainDb / 20.0);
        const auto vb = std::pow (vh, 0.4996667741545416);
        const auto a0 = 1.0 + k / q + k * k;
        shelf.b0 = (float) ((vh + vb * k / q + k * k) / a0);
        shelf.b1 = (float) (2.0 * (k * k - vh) / a0);
        shelf.b2 = (float) ((vh - vb * k / q + k * k) / a0);
        shelf.a1 = (float) (2.0 * (k * k - 1.0) / a0);
        shelf.a2 = (float) ((1.0 - k / q + k * k) / a0);
    }

    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const auto k = std::tan (pi * f0 / sampleRate);
        const auto a0 = 1.0 + k / q + k * k;
        // These are not divided by a0, as in BS.1770. They sum to 0, so a constant offset is
        // removed.
        highPass.b0 = 1.0f;
        highPass.b1 = -2.0f;
        highPass.b2 = 1.0f;
        highPass.a1 = (float) (2.0 * (k * k - 1.0) / a0);
        highPass.a2 = (float) ((1.0 - k / q + k * k) / a0);
    }

    reset();
}

void KWeightingFilter::reset() noexcept
{
    for (auto& channel : states)
        for (auto& s : channel)
            s = {};
}

} // namespace qm
