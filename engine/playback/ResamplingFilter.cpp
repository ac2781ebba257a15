#include "engine/playback/ResamplingFilter.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace qm::eng
{

namespace
{
    // Frequencies are in cycles per sample of the lower rate. Held within 1e-5 of unity gain to 18 kHz
    // of 44.1 kHz and within 0.1 dB to 20 kHz; stopped from 22.5 kHz, at least 105 dB down at the
    // stopband's edge and 118 dB from 0.535 on.
    constexpr int oversampling = 8;
    constexpr double flatEdge = 0.4085, passEdge = 0.4535, stopEdge = 0.51;

    struct Band
    {
        double from, to, weight, target;
    };

    constexpr Band bands[] = { { 0.0, flatEdge, 3000.0, 1.0 },
                               { flatEdge, passEdge, 0.3, 1.0 },
                               { stopEdge, 0.59, 1.0e6, 0.0 },
                               { 0.59, 0.95, 1.0e5, 0.0 },
                               { 0.95, oversampling / 2.0, 1.0e5, 0.0 } };

    // The smoothing sinc passes everything below stopEdge and is 135 dB down where the design's first
    // image starts (oversampling - stopEdge).
    constexpr double smootherDecibels = 135.0;
    constexpr int smootherSteps = 4096;

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 200; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-17)
                break;
        }

        return sum;
    }

    /** The integral of cos (w f) over [from, to]. */
    double cosineIntegral (double w, double from, double to)
    {
        return std::abs (w) < 1.0e-14 ? to - from : (std::sin (w * to) - std::sin (w * from)) / w;
    }

    /** Solves the symmetric positive definite system a x = b (a is n x n, row-major; both are overwritten,
        the solution in b). */
    bool solveSymmetric (std::vector<double>& a, std::vector<double>& b, int n)
    {
        auto at = [&a, n] (int r, int c) -> double& { return a[(size_t) r * (size_t) n + (size_t) c]; };

        for (int j = 0; j < n; ++j)
        {
            auto diagonal = at (j, j);

            for (int k = 0; k < j; ++k)
                diagonal -= at (j, k) * at (j, k);

            if (! (diagonal > 0.0))
                return false;

            at (j, j) = std::sqrt (diagonal);

            for (int i = j + 1; i < n; ++i)
            {
                auto v = at (i, j);

                for (int k = 0; k < j; ++k)
                    v -= at (i, k) * at (j, k);

                at (i, j) = v / at (j, j);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            auto v = b[(size_t) i];

            for (int k = 0; k < i; ++k)
                v -= at (i, k) * b[(size_t) k];

            b[(size_t) i] = v / at (i, i);
        }

        for (int i = n - 1; i >= 0; --i)
        {
            auto v = b[(size_t) i];

            for (int k = i + 1; k < n; ++k)
                v -= at (k, i) * b[(size_t) k];

            b[(size_t) i] = v / at (i, i);
        }

        return true;
    }
}

const ResamplingFilter& ResamplingFilter::get()
{
    static const ResamplingFilter filter;
    return filter;
}

ResamplingFilter::ResamplingFilter()
{
    const auto transition = (oversampling - 2.0 * stopEdge) / oversampling;     // cycles per oversampled sample
    smootherReach = (smootherDecibels - 7.95) / (14.36 * transition) / (2.0 * oversampling);
    smootherBeta = 0.1102 * (smootherDecibels - 8.7);
    smootherNorm = besselI0 (smootherBeta);

    // The design's response is sum over m of a[m] cos (2 pi f m / oversampling); least squares over the
    // bands gives the normal equations q a = p, integrated in closed form.
    const auto reachOfDesign = (int) std::floor ((halfWidth - smootherReach) * oversampling);
    const auto n = reachOfDesign + 1;
    const auto step = juce::MathConstants<double>::twoPi / oversampling;
    std::vector<double> weighted ((size_t) (2 * n)), q ((size_t) n * (size_t) n), p ((size_t) n);

    // The products of two cosines integrate to half the integrals at the sum and the difference of
    // their frequencies, so the weighted integrals at each whole multiple of the step are all it needs.
    for (int d = 0; d < 2 * n; ++d)
        for (const auto& b : bands)
            weighted[(size_t) d] += b.weight * cosineIntegral (step * d, b.from, b.to);

    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j <= i; ++j)
            q[(size_t) (i * n + j)] = q[(size_t) (j * n + i)] = 0.5 * (weighted[(size_t) (i - j)] + weighted[(size_t) (i + j)]);

        for (const auto& b : bands)
            p[(size_t) i] += b.weight * b.target * cosineIntegral (step * i, b.from, b.to);
    }

    [[maybe_unused]] const auto solved = solveSymmetric (q, p, n);
    jassert (solved);

    // Back to taps: a[0] is the centre one, a[m] covers the two at +-m.
    coefficients = p;

    for (size_t m = 1; m < coefficients.size(); ++m)
        coefficients[m] *= 0.5;

    // Cubic reading of a fine table is within 1e-12 of the sinc itself; the last few steps before its
    // reach (where the window ends in a small jump) are worked out exactly.
    lastTabulated = (int) std::ceil (smootherReach * smootherSteps) - 1;
    smootherTable.resize ((size_t) lastTabulated + 2);

    for (int k = -1; k <= lastTabulated; ++k)
        smootherTable[(size_t) (k + 1)] = smootherExactly (k / (double) smootherSteps);
}

double ResamplingFilter::smootherExactly (double u) const noexcept
{
    const auto r = u / smootherReach;

    if (std::abs (r) >= 1.0)
        return 0.0;

    const auto window = besselI0 (smootherBeta * std::sqrt (1.0 - r * r)) / smootherNorm;
    const auto arg = juce::MathConstants<double>::pi * oversampling * u;
    return (std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg) * window;
}

double ResamplingFilter::smoother (double u) const noexcept
{
    const auto scaled = std::abs (u) * smootherSteps;
    const auto k = (int) scaled;

    if (k + 2 > lastTabulated)
        return smootherExactly (u);

    // Lagrange through the steps k - 1 .. k + 2 (index k - 1 is the table's k).
    const auto t = scaled - k;
    const auto* v = smootherTable.data() + k;
    return -t * (t - 1.0) * (t - 2.0) / 6.0 * v[0]
         + (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0 * v[1]
         - (t + 1.0) * t * (t - 2.0) / 2.0 * v[2]
         + (t + 1.0) * t * (t - 1.0) / 6.0 * v[3];
}

double ResamplingFilter::operator() (double x) const noexcept
{
    if (std::abs (x) >= halfWidth)
        return 0.0;

    const auto last = (int) coefficients.size() - 1;
    const auto first = juce::jmax (-last, (int) std::ceil ((x - smootherReach) * oversampling));
    const auto end = juce::jmin (last, (int) std::floor ((x + smootherReach) * oversampling));
    double sum = 0.0;

    for (int m = first; m <= end; ++m)
        sum += coefficients[(size_t) std::abs (m)] * smoother (x - m / (double) oversampling);

    return sum;
}

} // namespace qm::eng
