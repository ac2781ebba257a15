#include "effects/Biquad.h"

#include <cmath>

namespace qm
{

namespace
{

constexpr double twoPi = 6.283185307179586476925286766559;

struct Angle
{
    double cosW, alpha;
};

Angle angleFor (double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    return { std::cos (w), std::sin (w) / (2.0 * q) };
}

} // namespace

void Biquad::process (float* samples, int numSamples, int channel) noexcept
{
    if (numSamples <= 0)
        return;

    // Four samples per pass, then the rest; the arithmetic is exactly tick()'s.
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        samples[i]     = tick (samples[i],     channel);
        samples[i + 1] = tick (samples[i + 1], channel);
        samples[i + 2] = tick (samples[i + 2], channel);
        samples[i + 3] = tick (samples[i + 3], channel);
    }

    for (; i < numSamples; ++i)
        samples[i] = tick (samples[i], channel);
}

void Biquad::reset() noexcept
{
    state[0] = {};
    state[1] = {};
}

void Biquad::setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = static_cast<float> (nb0 / na0);
    b1 = static_cast<float> (nb1 / na0);
    b2 = static_cast<float> (nb2 / na0);
    a1 = static_cast<float> (na1 / na0);
    a2 = static_cast<float> (na2 / na0);
}

void Biquad::setLowPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    setCoefficients ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    setCoefficients ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setAllPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    setCoefficients (1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setBandPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    setCoefficients (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighShelf (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt (a) * alpha;

    setCoefficients (a * ((a + 1.0) + (a - 1.0) * c + k),
                     -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                     a * ((a + 1.0) + (a - 1.0) * c - k),
                     (a + 1.0) - (a - 1.0) * c + k,
                     2.0 * ((a - 1.0) - (a + 1.0) * c),
                     (a + 1.0) - (a - 1.0) * c - k);
}

void Biquad::setLowShelf (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt (a) * alpha;

    setCoefficients (a * ((a + 1.0) - (a - 1.0) * c + k),
                     2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                     a * ((a + 1.0) - (a - 1.0) * c - k),
                     (a + 1.0) + (a - 1.0) * c + k,
                     -2.0 * ((a - 1.0) + (a + 1.0) * c),
                     (a + 1.0) + (a - 1.0) * c - k);
}

void Biquad::setPeaking (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    const double a = std::pow (10.0, gainDb / 40.0);

    setCoefficients (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

} // namespace qm
