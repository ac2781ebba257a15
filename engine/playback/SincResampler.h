// Engine internal: the playback graph's resampler for sources at other rates.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace qm::eng
{

/** Band-limited reading of a stereo source at fractional positions, with weights sampled from
    ResamplingFilter. Rates in a small whole-number ratio (44.1 and 48 kHz and their multiples) get an
    exact polyphase table, one row per phase the ratio visits; any other ratio reads between the rows
    of a fine table. Stateless, so a position can be evaluated anywhere (seeks and block splits need no
    history). The filter is flat to 20 kHz of a 44.1 kHz rate and stops at least 105 dB down just above
    the lower Nyquist frequency, scaled with the lower of the two rates. */
class SincResampler
{
public:
    /** A kernel for reading `ratio` source samples per output sample. Without `allowWideVectors`
        it keeps to the instructions every x86-64 processor has even where wider ones exist; with them,
        it uses vectors up to `widestVectorBits` (256 or 512) where the processor has them. */
    explicit SincResampler (double ratio, bool allowWideVectors = true, int widestVectorBits = 512);

    /** The shared kernel for a ratio, made on first use (message thread). */
    static std::shared_ptr<const SincResampler> forRatio (double ratio);

    /** How many source samples the kernel reaches on each side of a position. */
    int getHalfWidth() const noexcept       { return halfWidth; }

    /** True where the ratio is a fraction with a small denominator and every phase is exact. */
    bool isExact() const noexcept           { return denominator > 0; }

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

    /** The first and last source index that outputs firstOutput .. + numSamples - 1 read. */
    juce::Range<juce::int64> sourceSpan (const Mapping&, juce::int64 firstOutput, int numSamples) const noexcept;

    /** The weights as the kernels read them: each row of numTaps weights has `pad` zeros on either
        side, so an output whose source run starts up to `pad` samples after another's can be summed
        from that other's run (the neighbours then share every source load). */
    struct Rows
    {
        const float* table;         // row 0's first weight; row p starts p * stride later
        const float* differences;   // next row minus this one, laid out alike (null for exact tables)
        int numTaps, stride, pad;
    };

    /** Output i of `num` (both channels) = the dot product of row phases[i] (plus fractions[i] times its
        difference row, where the table is read between rows) with the source from starts[i]. Source
        samples from `available` on are not read. */
    using Kernel = void (*) (const Rows&, const float* left, const float* right, int available, const int* starts,
                             const int* phases, const float* fractions, float* destLeft, float* destRight, int num);

    /** An exact ratio's weights in the order its outputs use them, for the wide kernels. Outputs go in
        groups of `group` counted from output 0 of a period (`period` outputs, after which positions repeat
        `advance` source samples later). Row j holds output j's weights placed as far into the row as its
        source run starts after its group's first output's, zeros elsewhere, so every output of a group
        is summed from one source run with rows read at the same offset (aligned for a whole group). */
    struct CycleRows
    {
        const float* table;     // row j starts j * stride later, 64-byte aligned; period + group - 1 rows
        const int* starts;      // output j's first source sample, counted from output 0's (period + 1 entries)
        int numTaps, stride, group, period, advance;
    };

    /** `num` outputs from the one at index `first` of a period whose output 0 reads from source sample
        `base`. Source samples from `available` on are not read. */
    using CycleKernel = void (*) (const CycleRows&, const float* left, const float* right, int available, int first,
                                  int base, float* destLeft, float* destRight, int num);

private:
    // Rows of the table read between rows; linear reading between them is within -140 dB of the ideal.
    static constexpr int numInterpolatedPhases = 4096;
    // Outputs located at once, ahead of their dot products.
    static constexpr int outputsPerRun = 64;

    /** Where outputs firstOutput .. + num of a table read between rows start reading (the source index
        of their first tap, counted from firstTap), their rows and how far they are towards the next. */
    void locate (const Mapping&, juce::int64 firstOutput, juce::int64 firstTap, int* starts, int* phases,
                 float* fractions, int num) const noexcept;
    juce::int64 exactNumeratorOf (const Mapping&, juce::int64 output) const noexcept;
    /** Fills the cycle tables of an exact ratio. */
    void makeCycle();
    /** Lays an exact ratio's rows out for a wide kernel summing `group` outputs `lanes` taps at a time. */
    void makePeriodRows (int group, int lanes);

    int halfWidth = 0, numTaps = 0, pad = 0;
    juce::int64 numerator = 0, denominator = 0;    // step = numerator / denominator where exact
    std::vector<float> table;                      // one padded row of numTaps weights per phase
    std::vector<float> differences;                // next row minus this one (read between rows only)
    // An exact ratio's positions repeat every `denominator` outputs. Output j counted from one at phase 0
    // reads from cycleStarts[j] source samples later at phase cyclePhases[j] (j up to a cycle plus a run);
    // cycleIndexOf[p] is the first j at phase p.
    std::vector<int> cycleStarts, cyclePhases, cycleIndexOf;
    Kernel kernel = nullptr;                       // the fastest this processor runs (and is allowed)
    // The wide kernels' layout of an exact ratio (then `table` and the cycle above go unused).
    std::vector<float> periodTable;                // CycleRows::table from periodTableOffset on
    std::vector<int> periodStarts;
    size_t periodTableOffset = 0;
    int periodStride = 0, periodGroup = 0, period = 0, periodAdvance = 0;
    CycleKernel cycleKernel = nullptr;
};

} // namespace qm::eng
