#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace qm::eng
{

/** Band-limited reading of a stereo source at fractional positions: a Kaiser-windowed sinc kernel
    kept as a table of phases (the nearest one is used). Stateless, so a position can be evaluated
    anywhere (seeks and block splits need no history). Reading faster than the source rate lowers
    the cut-off to avoid aliasing. */
class SincResampler
{
public:
    /** A kernel for reading `ratio` source samples per output sample. Without `allowWideVectors`
        it keeps to the instructions every x86-64 processor has even where wider ones exist. */
    explicit SincResampler (double ratio, bool allowWideVectors = true);

    /** The shared kernel for a ratio, made on first use (message thread). */
    static std::shared_ptr<const SincResampler> forRatio (double ratio);

    /** How many source samples the kernel reaches on each side of a position. */
    int getHalfWidth() const noexcept       { return halfWidth; }

    /** Where output sample s reads the source: at (s - origin) * step + offset source samples. */
    struct Mapping
    {
        double origin = 0.0, step = 1.0, offset = 0.0;

        double positionOf (juce::int64 s) const noexcept     { return ((double) s - origin) * step + offset; }
    };

    /** The source span one channel of a stereo source: `first` is the source index of data[0]. */
    struct Source
    {
        const float* left;
        const float* right;
        juce::int64 first;
    };

    /** Writes output samples firstOutput .. firstOutput + numSamples - 1 of both channels. Each
        sample's position is worked out from its own index, so the result does not depend on how
        the output is split into blocks. The source must hold every sample the kernel reaches
        (getHalfWidth on each side of every position). */
    void process (const Source&, const Mapping&, juce::int64 firstOutput,
                  float* destLeft, float* destRight, int numSamples) const noexcept;

private:
    // Fine enough that the nearest phase is within 1/8192 of a sample; a steady ratio visits few rows.
    static constexpr int numPhases = 4096;

    /** Where the dot products of outputs firstOutput .. + num begin in the source (from sourceFirst), and their table rows. */
    void locate (const Mapping&, juce::int64 firstOutput, juce::int64 sourceFirst, int* starts, int* phases, int num) const noexcept;

    int halfWidth = 0, numTaps = 0;
    std::vector<float> table;       // (numPhases + 1) rows of numTaps weights

public:
    /** Output i of `num` (both channels) = the dot product of table row phases[i] with the source from starts[i]. */
    using Kernel = void (*) (const float* table, int numTaps, const float* left, const float* right,
                             const int* starts, const int* phases, float* destLeft, float* destRight, int num);

private:
    Kernel kernel = nullptr;        // the fastest this processor runs (and is allowed)
};

} // namespace qm::eng
