#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace qm::eng
{

/** Band-limited reading of a source at fractional positions: a Kaiser-windowed sinc kernel kept as
    a table of phases (the nearest one is used). Stateless, so a position can be evaluated anywhere (seeks and block splits
    need no history). Reading faster than the source rate lowers the cut-off to avoid aliasing. */
class SincResampler
{
public:
    /** A kernel for reading `ratio` source samples per output sample. */
    explicit SincResampler (double ratio);

    /** The shared kernel for a ratio, made on first use (message thread). */
    static std::shared_ptr<const SincResampler> forRatio (double ratio);

    /** How many source samples the kernel reaches on each side of a position. */
    int getHalfWidth() const noexcept       { return halfWidth; }

    /** Writes dest[i] = source at position firstPosition + i * step, where position 0 is src[0];
        the source must hold every sample the kernel reaches (getHalfWidth on each side). */
    void process (const float* src, double firstPosition, double step, float* dest, int numSamples) const noexcept;

private:
    // Fine enough that the nearest phase is within 1/8192 of a sample; a steady ratio visits few rows.
    static constexpr int numPhases = 4096;

    int halfWidth = 0, numTaps = 0;
    std::vector<float> table;       // (numPhases + 1) rows of numTaps weights
};

} // namespace qm::eng
