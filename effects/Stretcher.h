#pragma once

#include <memory>
#include <vector>

namespace RubberBand { class RubberBandStretcher; }

namespace qm::effects
{

/** Real-time pitch shifting of two channels over the Rubber Band library, with equal input and
    output counts and a fixed latency.

    prepare() measures the latency once, with a dry run over the whole shift range in the caller's
    chunk sizes: the largest shortfall between samples fed and aligned samples the library has
    given back, plus a margin. The same run grows the library's lazily sized buffers, so after
    prepare() nothing here allocates: not process(), reset() or a shift change.

    Output sample t is the shifted input t - getLatencySamples(). Should the library still fall
    behind, the missing samples are silence and counted.

    Audio thread: process(), setShift(), reset(). Owner's thread (while no process() runs): prepare().
*/
class Stretcher
{
public:
    enum class Use
    {
        pitchShifter,   // formants move with the pitch
        autoTune        // formants kept, glides without discontinuities; shifts of at most 3.5 semitones
    };

    Stretcher();
    ~Stretcher();

    /** Makes the library instance, measures the latency and ends with reset(). maxChunk >= 1 is the
        largest count process() will get. */
    void prepare (double sampleRate, int maxChunk, Use use);

    /** Sets the transposition in semitones, rounded to a grid under half a cent wide (whole
        octaves exact), so that the library's resampler never grows its tables after prepare();
        only a change of the rounded scale reaches the library. Non-finite values count as 0 and the
        rest is limited to the use's range (25 or 3.5 semitones either way). The read point moves
        by the change of the library's start delay, so the output stays aligned. */
    void setShift (double semitones) noexcept;

    /** Shifts numSamples (at most maxChunk) samples of two channels; input and output may not overlap. */
    void process (const float* const* input, float* const* output, int numSamples) noexcept;

    /** Forgets all audio; keeps the shift. */
    void reset() noexcept;

    /** The delay from input to the aligned shifted output, the same for every shift. */
    int getLatencySamples() const noexcept   { return latency; }

    /** The library's analysis half-window at no shift: how far ahead of a sample the library looks. */
    int getLookAheadSamples() const noexcept { return lookAhead; }

    /** Samples given out as silence because the library fell behind, since prepare(). */
    int getShortfallCount() const noexcept   { return shortfalls; }

    double getMaxShift() const noexcept      { return maxShift; }

    Stretcher (const Stretcher&) = delete;
    Stretcher& operator= (const Stretcher&) = delete;

private:
    int measureShortfall (double sampleRate, int options);
    void warmUp (double sampleRate);
    void primeWithSilence() noexcept;
    void collect() noexcept;
    void push (float left, float right) noexcept;
    void repeatLast (int count) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    std::vector<float> ring[2], scratch[2], silence;
    int capacity = 0, readIndex = 0, filled = 0;
    int toDrop = 0;                 // library output still to be thrown away (its start delay)
    int startDelay = 0;
    int maxChunk = 1, latency = 0, lookAhead = 0, shortfalls = 0;
    double shift = 0.0, scale = 1.0, maxShift = 25.0;
    double ratioTerms = 30720.0;   // the terms of the scale's fraction: see pitchScale()
    bool alignOnShift = true;
    bool fedSinceReset = false;
};

} // namespace qm::effects
