#pragma once

#include <vector>

namespace qm::effects
{

/** A forward and inverse FFT of real signals of a power-of-two size, done as a complex FFT of half
    the size and a split. Spectra are kept split, real parts and imaginary parts in two arrays of
    size / 2 + 1 bins each, so products of spectra run in plain vector loops.
    Neither direction scales: inverse (forward (x)) gives size · x.
    Construction allocates; forward and inverse never do, so they may run on the audio thread.
    One object serves one thread at a time (it keeps its own scratch). */
class RealFft
{
public:
    /** Size 2^order; order 2 (4 points) or more. */
    explicit RealFft (int order);

    int getSize() const noexcept        { return size; }
    int getNumBins() const noexcept     { return size / 2 + 1; }

    /** Transforms `size` samples into `size / 2 + 1` bins; the input may be one of the outputs. */
    void forward (const float* input, float* re, float* im) noexcept;

    /** Transforms `size / 2 + 1` bins back into `size` samples (times `size`); the imaginary parts
        of the first and last bins are taken as 0. The output may be either input. */
    void inverse (const float* re, const float* im, float* output) noexcept;

private:
    int size, half;
    std::vector<float> twiddleRe, twiddleIm;   // e^(-2πij / half), j < half / 2
    std::vector<float> laneTwiddleRe, laneTwiddleIm;
    std::vector<float> splitRe, splitIm;       // e^(-2πik / size), k < half
    std::vector<float> workRe, workIm, otherRe, otherIm;
};

} // namespace qm::effects
