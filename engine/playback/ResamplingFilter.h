// Engine internal: the lowpass the resampler's tables are sampled from.
#pragma once

#include <vector>

namespace qm::eng
{

/** The resampler's interpolation filter as a continuous impulse response, in samples of the lower of
    the two rates. It is designed once by weighted least squares at eight times that rate (within 1e-5
    of unity gain to 18 kHz of 44.1 kHz and 0.1 dB to 20 kHz, stopped from just above the Nyquist
    frequency), then made continuous by a short Kaiser-windowed sinc that takes out the design's images
    at multiples of eight. A Kaiser-windowed sinc with the same stopband needs a third more taps: it
    holds the passband as tightly as the stopband all the way to 20 kHz. */
class ResamplingFilter
{
public:
    /** The one filter, designed on first use (thread-safe). */
    static const ResamplingFilter& get();

    /** The response is zero from this many samples on, either side of zero. */
    static constexpr int halfWidth = 48;

    /** The impulse response at x samples (any real x; symmetric, zero outside +-halfWidth). */
    double operator() (double x) const noexcept;

private:
    ResamplingFilter();

    double smoother (double u) const noexcept;
    double smootherExactly (double u) const noexcept;

    std::vector<double> coefficients;      // the design at eight times the rate, from the centre out
    std::vector<double> smootherTable;     // the smoothing sinc at steps of 1 / smootherSteps, from 0 out
    double smootherReach = 0.0, smootherBeta = 0.0, smootherNorm = 1.0;
    int lastTabulated = 0;                 // last table index a cubic reads without crossing the reach
};

} // namespace qm::eng
