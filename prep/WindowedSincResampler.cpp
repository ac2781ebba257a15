#include "prep/WindowedSincResampler.h"

#include <cmath>

namespace qm
{

namespace
{
constexpr int crossings = 100;          // zero crossings of the sinc on each side
constexpr int perCrossing = 100;        // table entries between two crossings
constexpr int tableSize = crossings * perCrossing + 1;
constexpr int columns = 104;            // entries of one phase's row, padded past the table's end

// The interpolator's traits are private to juce::Interpolators but are the interpolator's public
// template argument; reading its table from there gives the very numbers the interpolator reads.
template <typename> struct TraitsOf;

template <typename Traits, int memorySize>
struct TraitsOf<juce::GenericInterpolator<Traits, memorySize>>
{
    using Type = Traits;
};

using SincTraits = TraitsOf<juce::WindowedSincInterpolator>::Type;
} // namespace

/** The interpolator's table laid out by phase: row r holds entries r, r + 100, r + 200, ... and the
    step from each entry to the next one, the two numbers its linear interpolation reads. The
    reversed rows serve the left half of the window, whose taps walk the table downwards. */
struct WindowedSincResampler::Taps
{
    float value[perCrossing][columns] {}, step[perCrossing][columns] {};
    float reversedValue[perCrossing][columns] {}, reversedStep[perCrossing][columns] {};

    Taps() noexcept
    {
        const auto* table = SincTraits::lookupTable;

        for (int r = 0; r < perCrossing; ++r)
            for (int m = 0; m < columns; ++m)
            {
                // The interpolator never reads past the table for a tap it uses: those entries are padding.
                const auto index = r + perCrossing * m;
                const auto v = index < tableSize ? table[index] : 0.0f;
                const auto s = index + 1 < tableSize ? table[index + 1] - table[index] : 0.0f;

                value[r][m] = reversedValue[r][columns - 1 - m] = v;
                step[r][m] = reversedStep[r][columns - 1 - m] = s;
            }
    }

    static const Taps& get() noexcept
    {
        static const Taps taps;
        return taps;
    }
};

namespace
{
// value + frac * step over a run of a row: the interpolator's windowedSinc() for each tap.
void interpolateRow (const float* value, const float* step, float frac, float* weights, int count) noexcept
{
    for (int t = 0; t < count; ++t)
        weights[t] = value[t] + frac * step[t];
}

struct TablePosition
{
    int row, column;
    float frac;
};

// Where the interpolator starts reading the table for a window position.
TablePosition tablePosition (float sincPosition) noexcept
{
    const auto indexFloat = (sincPosition >= 0.0f ? sincPosition : -sincPosition) * 100.0f;
    const auto indexFloored = std::floor (indexFloat);
    const auto index = (int) indexFloored;
    return { index % perCrossing, index / perCrossing, indexFloat - indexFloored };
}
} // namespace

WindowedSincResampler::WindowedSincResampler (double speedRatio) noexcept
    : ratio (speedRatio)
{
    Taps::get();
}

int WindowedSincResampler::outputsAvailable (int numInputs, int maxOutputs, int& inputsUsed) const noexcept
{
    auto pos = position;
    int outputs = 0, used = 0;

    while (outputs < maxOutputs)
    {
        auto next = pos;
        int needed = 0;

        for (; next >= 1.0; next -= 1.0)
            ++needed;

        if (used + needed > numInputs)
            break;

        used += needed;
        pos = next + ratio;
        ++outputs;
    }

    inputsUsed = used;
    return outputs;
}

/*  The interpolator's window for an output at sub-sample offset f: tap i (-100 to 99) reads the
    i + 100th of the last 200 samples and sits at s = (1 - f) + i on the sinc. Taps -100 to -1 read
    the table downwards in steps of 100 from |s| * 100 of tap -100, with one fraction; taps 0 to 99
    upwards from s * 100 of tap 0, with another. (When f is 0 the interpolator turns at tap -1,
    where s is 0: both ways give that tap a weight of exactly 1 and the same weights after it.)
    A tap counts only while -100 < s < 100, which can leave out tap -100 (f rounds to 1) and tap 99
    (f within a float's step of 0); its tap 100 never counts. */
void WindowedSincResampler::makeWeights (float offset, float* weights, bool& firstUsed, bool& lastUsed) const noexcept
{
    const auto& taps = Taps::get();
    const auto start = 1.0f - offset;

    const auto first = start + (float) -crossings;
    const auto left = tablePosition (first);
    const auto leftColumn = columns - 1 - left.column;
    interpolateRow (taps.reversedValue[left.row] + leftColumn, taps.reversedStep[left.row] + leftColumn,
                    left.frac, weights, crossings);

    const auto right = tablePosition (start);
    interpolateRow (taps.value[right.row] + right.column, taps.step[right.row] + right.column,
                    right.frac, weights + crossings, crossings);

    const auto last = start + (float) (crossings - 1);
    firstUsed = first > (float) -crossings;
    lastUsed = last < (float) crossings;
}

namespace
{
// The dot products of several outputs' windows side by side: each sum adds in the interpolator's
// order (tap -100 first), and the independent sums keep the adders busy.
template <int count>
void sumWindows (const float (*weights)[WindowedSincResampler::historyLength], const float* const* lefts,
                 const float* const* rights, const bool* firstUsed, const bool* lastUsed,
                 float* outLeft, float* outRight) noexcept
{
    constexpr auto last = WindowedSincResampler::historyLength - 1;
    float sumLeft[count] {}, sumRight[count] {};

    for (int k = 0; k < count; ++k)
    {
        if (firstUsed[k])
        {
            sumLeft[k] += lefts[k][0] * weights[k][0];
            sumRight[k] += rights[k][0] * weights[k][0];
        }
    }

    for (int t = 1; t < last; ++t)
    {
        for (int k = 0; k < count; ++k)
        {
            sumLeft[k] += lefts[k][t] * weights[k][t];
            sumRight[k] += rights[k][t] * weights[k][t];
        }
    }

    for (int k = 0; k < count; ++k)
    {
        if (lastUsed[k])
        {
            sumLeft[k] += lefts[k][last] * weights[k][last];
            sumRight[k] += rights[k][last] * weights[k][last];
        }

        outLeft[k] = sumLeft[k];
        outRight[k] = sumRight[k];
    }
}
} // namespace

int WindowedSincResampler::process (const float* left, const float* right, float* outLeft, float* outRight,
                                    int numOutputs) noexcept
{
    constexpr int batch = 2;
    float weights[batch][historyLength];
    const float* windowLeft[batch];
    const float* windowRight[batch];
    bool firstUsed[batch], lastUsed[batch];
    int consumed = 0;

    for (int done = 0; done < numOutputs; done += batch)
    {
        const auto count = juce::jmin (batch, numOutputs - done);

        for (int k = 0; k < count; ++k)
        {
            while (position >= 1.0)
            {
                ++consumed;
                position -= 1.0;
            }

            makeWeights ((float) position, weights[k], firstUsed[k], lastUsed[k]);
            windowLeft[k] = left + consumed - historyLength;
            windowRight[k] = right + consumed - historyLength;
            position += ratio;
        }

        if (count == batch)
            sumWindows<batch> (weights, windowLeft, windowRight, firstUsed, lastUsed, outLeft + done, outRight + done);
        else
            for (int k = 0; k < count; ++k)
                sumWindows<1> (weights + k, windowLeft + k, windowRight + k, firstUsed + k, lastUsed + k,
                               outLeft + done + k, outRight + done + k);
    }

    return consumed;
}

} // namespace qm
