#pragma once

#include <cstdint>
#include <vector>

namespace qm::effects
{

/** A YIN-style pitch detector for one voice: the mono input is decimated by 2 (by 4 above 64 kHz)
    into a ring, and estimate() looks for the first clear dip of the cumulative-mean-normalised
    difference between 70 and 1,000 Hz. The analysis frame ends lookBack input samples before the
    newest one, so its middle can sit where a look-ahead shifter is working.

    push() and estimate() never allocate. */
class PitchDetector
{
public:
    void prepare (double sampleRate, int lookBackSamples);
    void reset() noexcept;

    /** Adds one input sample (the channels already averaged). */
    void push (float sample) noexcept;

    /** The pitch in Hz of the frame under analysis, or 0 when there is too little history, the
        frame is quieter than 0.003 RMS or it has no clear period. Never NaN or infinite. */
    double estimate() noexcept;

    /** The period in (fractional) lags from a difference curve cmnd[0 ... maxLag]: the first lag
        from minLag below 0.15, stepped down to the bottom of its dip and refined by a parabola whose
        offset is held to one lag either way. 0 when no lag is below 0.15. */
    static double findPeriod (const float* cmnd, int minLag, int maxLag) noexcept;

private:
    static constexpr int historySize = 8192;

    double sampleRate = 48000.0;
    int decimation = 2, minLag = 2, maxLag = 300, windowLength = 300, lookBack = 0;
    std::vector<float> history, frame, cmnd;
    int64_t historyCount = 0;
    float decimSum = 0.0f;
    int decimCount = 0;
};

} // namespace qm::effects
