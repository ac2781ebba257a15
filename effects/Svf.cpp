/*
 * Turns a cutoff and a q into the coefficients that tick() uses, and clears the integrators that
 * carry its signal between samples.
 */
#include "effects/Svf.h"

#include <algorithm>
#include <cmath>

namespace qm
{

void Svf::setup (double sampleRate, double cutoffHz, double q) noexcept
{
    // Staying below half the sample rate keeps tan() finite and positive: at 48000 Hz the cap is
    // 21600.
    const double fc = std::min (std::max (cutoffHz, 10.0), 0.45 * sampleRate);
    const double g = std::tan (3.14159265358979323846 * fc / sampleRate);
    const double damping = 1.0 / std::max (q, 0.3);
    const double na1 = 1.0 / (1.0 + g * (g + damping));
    const double na2 = g * na1;

    k = static_cast<float> (damping);
    a1 = static_cast<float> (na1);
    a2 = static_cast<float> (na2);
    a3 = static_cast<float> (g * na2);
}

void Svf::reset() noexcept
{
    ic1eq[0] = ic1eq[1] = 0.0f;
    ic2eq[0] = ic2eq[1] = 0.0f;
}

} // namespace qm
