#include "prep/WindowedSincResampler.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qm
{

namespace
{
constexpr int crossings = 100;          // zero crossings of the sinc on each side
constexpr int perCrossing = 100;        // table entries between two crossings
constexpr int tableSize = crossings * perCrossing + 1;
constexpr int columns = 104;            // entries of one phase's row, padded past the table's end

// The lanes' samples start on a cache line (the buffer holds a line more), so no vector load of
// both channels' lanes straddles two lines.
constexpr size_t laneAlignment = 64;
constexpr size_t alignmentFloats = laneAlignment / sizeof (float);

float* alignedLanes (float* p) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (p);
    return p + ((laneAlignment - address % laneAlignment) % laneAlignment) / sizeof (float);
}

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

WindowedSincResampler::WindowedSincResampler (double speedRatio)
    : ratio (speedRatio)
{
    Taps::get();

    // A ratio of p / q repeats its offsets every q outputs; a lane runs whole cycles, at least
    // enough outputs to outweigh filling its window. A lane's window grows with the ratio: past 16
    // input samples an output (384 kHz into 44.1 kHz is 8.7), as only a crafted file's rate can ask,
    // outputs are made one by one, and no rate sizes the lanes' buffers beyond a megabyte.
    constexpr int largestCycle = 1024, shortestLane = 128;
    constexpr double largestLaneRatio = 16.0;

    for (int q = 1; q <= largestCycle && ratio <= largestLaneRatio; ++q)
    {
        const auto p = std::round (ratio * q);

        if (p > 0.0 && std::abs (p / q - ratio) <= ratio * 1.0e-12)
        {
            cycle = q;
            laneLength = q * ((shortestLane + q - 1) / q);
            break;
        }
    }

    if (cycle > 0)
    {
        const auto window = (size_t) std::ceil ((double) laneLength * ratio) + historyLength + 2;
        starts.resize ((size_t) (lanes * laneLength));
        offsets.resize (starts.size());
        lanesBoth.resize (window * lanes * 2 + alignmentFloats);
        laneSums.resize (starts.size() * 2);
        cached.resize ((size_t) cycle);
        cachedWeights.resize ((size_t) cycle * historyLength);
    }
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

namespace
{
// Both channels' lanes side by side: left in the first eight floats, right in the last eight.
using Lanes = float __attribute__ ((vector_size (64)));
constexpr int laneWidth = (int) (sizeof (Lanes) / sizeof (float)) / 2;
constexpr int pairWidth = 2 * laneWidth;

// Loads a vector from any float: no function returns one, whose ABI differs with and without AVX.
using UnalignedLanes = float __attribute__ ((vector_size (64), aligned (4), may_alias));
#define QM_LOAD_LANES(p) (*reinterpret_cast<const UnalignedLanes*> (p))

struct LaneOutputs
{
    const float* weights;
    int start;      // in samples of the interleaved windows
    bool firstUsed, lastUsed;
    int place;      // in each lane's run
};

/** The sums of `count` lane outputs of both channels: the same operations as sumWindows, lane by
    lane. The sums stay in locals, which no load can alias, so they stay in registers; each is
    stored whole at its place in sums. */
template <int count>
[[gnu::always_inline]] inline void sumLanes (const LaneOutputs* at, const float* samples, float* sums) noexcept
{
    constexpr auto last = WindowedSincResampler::historyLength - 1;
    const float* s[count];
    const float* w[count];
    Lanes sum[count];

    for (int k = 0; k < count; ++k)
    {
        s[k] = samples + at[k].start * pairWidth;
        w[k] = at[k].weights;
        sum[k] = Lanes {};

        if (at[k].firstUsed)
            sum[k] += QM_LOAD_LANES (s[k]) * w[k][0];
    }

    for (int t = 1; t < last; ++t)
        for (int k = 0; k < count; ++k)
            sum[k] += QM_LOAD_LANES (s[k] + t * pairWidth) * w[k][t];

    for (int k = 0; k < count; ++k)
    {
        if (at[k].lastUsed)
            sum[k] += QM_LOAD_LANES (s[k] + last * pairWidth) * w[k][last];

        std::memcpy (sums + at[k].place * pairWidth, &sum[k], sizeof (Lanes));
    }
}

#undef QM_LOAD_LANES

// The file builds without contracting a multiply and an add into one, which would round
// differently from the interpolator; so each target below may have fused instructions.
template <int count>
[[gnu::flatten]] void sumLanesBaseline (const LaneOutputs* at, const float* samples, float* sums) noexcept
{
    for (int k = 0; k + 2 <= count; k += 2)
        sumLanes<2> (at + k, samples, sums);

    if constexpr (count % 2 != 0)
        sumLanes<1> (at + count - 1, samples, sums);
}

#if defined (__x86_64__)
template <int count>
[[gnu::target ("avx"), gnu::flatten]] void sumLanesAvx (const LaneOutputs* at, const float* samples, float* sums) noexcept
{
    // Sixteen registers hold the sums of four outputs.
    if constexpr (count > 4)
    {
        sumLanes<4> (at, samples, sums);
        sumLanes<count - 4> (at + 4, samples, sums);
    }
    else
    {
        sumLanes<count> (at, samples, sums);
    }
}

// Both channels in one register, half the instructions of AVX; eight outputs at once, as each
// sum waits for its last add.
template <int count>
[[gnu::target ("avx512f"), gnu::flatten]] void sumLanesAvx512 (const LaneOutputs* at, const float* samples, float* sums) noexcept
{
    sumLanes<count> (at, samples, sums);
}
#endif

template <int count>
void sumLanesFastest (const LaneOutputs* at, const float* samples, float* sums) noexcept
{
   #if defined (__x86_64__)
    static const bool avx512 = __builtin_cpu_supports ("avx512f");
    static const bool avx = __builtin_cpu_supports ("avx");

    if (avx512)
        return sumLanesAvx512<count> (at, samples, sums);

    if (avx)
        return sumLanesAvx<count> (at, samples, sums);
   #endif

    sumLanesBaseline<count> (at, samples, sums);
}
} // namespace

const float* WindowedSincResampler::weightsAt (int place, float offset, bool& firstUsed, bool& lastUsed) noexcept
{
    auto& entry = cached[(size_t) place];
    auto* weights = cachedWeights.data() + (size_t) place * historyLength;
    const auto bits = std::bit_cast<std::uint32_t> (offset);

    if (entry.offsetBits != bits)
    {
        makeWeights (offset, weights, entry.firstUsed, entry.lastUsed);
        entry.offsetBits = bits;
    }

    firstUsed = entry.firstUsed;
    lastUsed = entry.lastUsed;
    return weights;
}

int WindowedSincResampler::processInLanes (const float* left, const float* right, float* outLeft, float* outRight,
                                           int consumed) noexcept
{
    static_assert (laneWidth == lanes);
    constexpr int pairs = 2 * lanes;
    const auto block = lanes * laneLength;

    // Where each output reads and at which offset, stepping as the interpolator steps.
    for (int j = 0; j < block; ++j)
    {
        while (position >= 1.0)
        {
            ++consumed;
            position -= 1.0;
        }

        starts[(size_t) j] = consumed - historyLength;
        offsets[(size_t) j] = (float) position;
        position += ratio;
    }

    auto* const samples = alignedLanes (lanesBoth.data());

    for (int k = 0; k < lanes; ++k)
    {
        const auto first = starts[(size_t) (k * laneLength)];
        const auto span = starts[(size_t) (k * laneLength + laneLength - 1)] - first + historyLength;

        for (int m = 0; m < span; ++m)
        {
            samples[m * pairs + k] = left[first + m];
            samples[m * pairs + lanes + k] = right[first + m];
        }
    }

    // An output goes in lanes where every run has its output at that place at the same offset and
    // as far into its window; the double position can drift from the exact cycle, and an output
    // whose runs do not agree is made on its own in each.
    auto sharedByLanes = [this] (int i)
    {
        const auto offsetBits = std::bit_cast<std::uint32_t> (offsets[(size_t) i]);
        const auto start = starts[(size_t) i] - starts[0];

        for (int k = 1; k < lanes; ++k)
        {
            const auto j = (size_t) (k * laneLength + i);

            if (std::bit_cast<std::uint32_t> (offsets[j]) != offsetBits
                 || starts[j] - starts[(size_t) (k * laneLength)] != start)
                return false;
        }

        return true;
    };

    // The sums are kept lane by lane, as they are made, and laid out run by run at the end.
    constexpr int group = 8;
    LaneOutputs at[group];
    int pending = 0;
    auto* sums = laneSums.data();

    auto flush = [&]
    {
        switch (pending)
        {
            case 8: sumLanesFastest<8> (at, samples, sums); break;
            case 7: sumLanesFastest<7> (at, samples, sums); break;
            case 6: sumLanesFastest<6> (at, samples, sums); break;
            case 5: sumLanesFastest<5> (at, samples, sums); break;
            case 4: sumLanesFastest<4> (at, samples, sums); break;
            case 3: sumLanesFastest<3> (at, samples, sums); break;
            case 2: sumLanesFastest<2> (at, samples, sums); break;
            case 1: sumLanesFastest<1> (at, samples, sums); break;
            default: break;
        }

        pending = 0;
    };

    // A place's weights are made again only where its offset moved, after the sums that read them.
    auto weightsFor = [&] (int place, float offset, bool& firstUsed, bool& lastUsed)
    {
        if (cached[(size_t) place].offsetBits != std::bit_cast<std::uint32_t> (offset))
            flush();

        return weightsAt (place, offset, firstUsed, lastUsed);
    };

    for (int i = 0; i < laneLength; ++i)
    {
        const auto place = (phase + i) % cycle;

        if (sharedByLanes (i))
        {
            bool firstUsed, lastUsed;
            const auto* weights = weightsFor (place, offsets[(size_t) i], firstUsed, lastUsed);
            auto& next = at[pending++];
            next.weights = weights;
            next.firstUsed = firstUsed;
            next.lastUsed = lastUsed;
            next.start = starts[(size_t) i] - starts[0];
            next.place = i;

            if (pending == group)
                flush();

            continue;
        }

        for (int k = 0; k < lanes; ++k)
        {
            const auto j = k * laneLength + i;
            bool firstUsed, lastUsed;
            const auto* weights = reinterpret_cast<const float (*)[historyLength]> (weightsFor (place, offsets[(size_t) j], firstUsed, lastUsed));
            const float* windowLeft[] = { left + starts[(size_t) j] };
            const float* windowRight[] = { right + starts[(size_t) j] };
            sumWindows<1> (weights, windowLeft, windowRight, &firstUsed, &lastUsed,
                           sums + i * pairs + k, sums + i * pairs + lanes + k);
        }
    }

    flush();

    for (int k = 0; k < lanes; ++k)
    {
        for (int i = 0; i < laneLength; ++i)
        {
            outLeft[k * laneLength + i] = sums[i * pairs + k];
            outRight[k * laneLength + i] = sums[i * pairs + lanes + k];
        }
    }

    return consumed;
}

int WindowedSincResampler::process (const float* left, const float* right, float* outLeft, float* outRight,
                                    int numOutputs) noexcept
{
    constexpr int batch = 2;
    float weights[batch][historyLength];
    const float* windowLeft[batch];
    const float* windowRight[batch];
    bool firstUsed[batch], lastUsed[batch];
    int consumed = 0, done = 0;

    if (cycle > 0)
    {
        // A block is whole cycles, so only the outputs made one by one move the place in the cycle.
        for (; numOutputs - done >= lanes * laneLength; done += lanes * laneLength)
            consumed = processInLanes (left, right, outLeft + done, outRight + done, consumed);

        phase = (phase + numOutputs - done) % cycle;
    }

    for (; done < numOutputs; done += batch)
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
