#include "engine/playback/SincResampler.h"

#include "engine/playback/ResamplingFilter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numeric>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define QM_SINC_SSE 1
#else
 #define QM_SINC_SSE 0
#endif

// Processors with AVX2 and FMA get a wider kernel, chosen at run time; SSE2 stays the baseline.
#if QM_SINC_SSE && (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #include <immintrin.h>
 #define QM_SINC_AVX2 1
#else
 #define QM_SINC_AVX2 0
#endif

#if defined (__GNUC__) || defined (__clang__)
 #define QM_SINC_FLATTEN __attribute__ ((flatten))
#else
 #define QM_SINC_FLATTEN
#endif

namespace qm::eng
{

namespace
{
    constexpr int largestDenominator = 1024;

    /** Half the taps a ratio needs: the filter's reach, stretched with the source's rate above the
        output's, in whole groups of four (the kernels sum taps eight at a time). */
    int halfWidthFor (double stretch)
    {
        return ((int) std::ceil (ResamplingFilter::halfWidth * stretch - 1.0e-9) + 3) / 4 * 4;
    }

    juce::int64 floorDiv (juce::int64 n, juce::int64 d) noexcept
    {
        auto q = n / d;
        return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
    }

    // Every kernel sums an output in the same order, whichever outputs it is computed with, so block
    // splits (which change how outputs are grouped) never change a sample. The taps are summed in tap
    // order into eight partial sums, tap t into the sum at (t + shift) mod 8 where an output reads from
    // `shift` samples before its first tap; the eight are then added lane with lane + 4, + 2, + 1. That
    // tree gives the same result for every shift: moving the lanes round only swaps the operands of
    // its additions. Zero weights outside an output's taps add exact zeros.

    /** Sums `group` neighbouring outputs (both channels) into dest[0 .. group - 1]. */
    using GroupSums = void (*) (const SincResampler::Rows&, const float* left, const float* right, const int* starts,
                                const int* phases, const float* fractions, float* destLeft, float* destRight);

    /** Outputs `group` at a time where each group's source runs start within the rows' zero padding of each
        other; any other output on its own. A group whose last load would reach past the source (near its
        end) sums from a copy of the source's end padded with zeros: the taps there have zero weights, and
        a zero read instead of a source sample adds the same exact zero. The group sums are inlined (no
        call per group) wherever they are compiled for the same instructions. */
    template <int group, GroupSums grouped, GroupSums single>
    QM_SINC_FLATTEN
    void inGroups (const SincResampler::Rows& rows, const float* left, const float* right, int available, const int* starts,
                   const int* phases, const float* fractions, float* destLeft, float* destRight, int num)
    {
        constexpr int longestCopy = 512;

        for (int i = 0; i < num;)
        {
            if (i + group <= num)
            {
                const auto first = starts[i];
                const auto shift = starts[i + group - 1] - first;
                const auto span = rows.numTaps + (shift + 7) / 8 * 8;

                if (shift >= 0 && shift <= rows.pad)
                {
                    if (first + span <= available)
                    {
                        grouped (rows, left, right, starts + i, phases + i, fractions + i, destLeft + i, destRight + i);
                        i += group;
                        continue;
                    }

                    if (span <= longestCopy)
                    {
                        float endLeft[longestCopy], endRight[longestCopy];
                        const auto have = available - first;
                        std::copy (left + first, left + available, endLeft);
                        std::copy (right + first, right + available, endRight);
                        std::fill (endLeft + have, endLeft + span, 0.0f);
                        std::fill (endRight + have, endRight + span, 0.0f);
                        int fromCopy[group];

                        for (int k = 0; k < group; ++k)
                            fromCopy[k] = starts[i + k] - first;

                        grouped (rows, endLeft, endRight, fromCopy, phases + i, fractions + i, destLeft + i, destRight + i);
                        i += group;
                        continue;
                    }
                }
            }

            single (rows, left, right, starts + i, phases + i, fractions + i, destLeft + i, destRight + i);
            ++i;
        }
    }

    /** Where a group's outputs read: all from the first one's source run, each with its own row moved by
        how much later its run starts (the rows' zero padding covers the difference). */
    template <int group>
    struct GroupLayout
    {
        const float* weights[group];
        const float* differences[group];
        int shift[group];
        int span;       // taps read, in whole groups of eight

        GroupLayout (const SincResampler::Rows& rows, const int* starts, const int* phases) noexcept
        {
            for (int k = 0; k < group; ++k)
            {
                shift[k] = starts[k] - starts[0];
                const auto offset = (ptrdiff_t) phases[k] * rows.stride - shift[k];
                weights[k] = rows.table + offset;
                differences[k] = rows.differences != nullptr ? rows.differences + offset : nullptr;
            }

            span = rows.numTaps + (shift[group - 1] + 7) / 8 * 8;
        }
    };

   #if QM_SINC_SSE
    /** Keeps a loaded vector in a register: the compiler would otherwise fold the load into each use,
        loading a weight once per channel where once for both is the point. */
    inline void inRegister (__m128& v) noexcept
    {
       #if defined (__GNUC__) || defined (__clang__)
        __asm__ ("" : "+x" (v));
       #else
        juce::ignoreUnused (v);
       #endif
    }

    /** Sums the lanes of both channels: lane 0 of the result is left, lane 1 is right. */
    inline __m128 sumLanes (__m128 l, __m128 r) noexcept
    {
        auto pairs = _mm_add_ps (_mm_unpacklo_ps (l, r), _mm_unpackhi_ps (l, r));
        return _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
    }

    inline void storeBoth (__m128 both, float* left, float* right) noexcept
    {
        *left = _mm_cvtss_f32 (both);
        *right = _mm_cvtss_f32 (_mm_shuffle_ps (both, both, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // Each source load serves every output of the group, each weight load both channels.
    template <int group, bool between>
    void sseGroup (const SincResampler::Rows& rows, const float* left, const float* right, const int* starts,
                   const int* phases, const float* fractions, float* destLeft, float* destRight)
    {
        const GroupLayout<group> at (rows, starts, phases);
        const auto* l = left + starts[0];
        const auto* r = right + starts[0];
        __m128 f[group], l0[group], l1[group], r0[group], r1[group];

        for (int k = 0; k < group; ++k)
        {
            f[k] = between ? _mm_set1_ps (fractions[k]) : _mm_setzero_ps();
            l0[k] = l1[k] = r0[k] = r1[k] = _mm_setzero_ps();
        }

        for (int t = 0; t < at.span; t += 8)
        {
            const auto xl0 = _mm_loadu_ps (l + t), xl1 = _mm_loadu_ps (l + t + 4);
            const auto xr0 = _mm_loadu_ps (r + t), xr1 = _mm_loadu_ps (r + t + 4);

            for (int k = 0; k < group; ++k)
            {
                auto w0 = _mm_loadu_ps (at.weights[k] + t), w1 = _mm_loadu_ps (at.weights[k] + t + 4);

                if constexpr (between)
                {
                    w0 = _mm_add_ps (w0, _mm_mul_ps (f[k], _mm_loadu_ps (at.differences[k] + t)));
                    w1 = _mm_add_ps (w1, _mm_mul_ps (f[k], _mm_loadu_ps (at.differences[k] + t + 4)));
                }

                inRegister (w0);
                inRegister (w1);

                l0[k] = _mm_add_ps (l0[k], _mm_mul_ps (w0, xl0));
                l1[k] = _mm_add_ps (l1[k], _mm_mul_ps (w1, xl1));
                r0[k] = _mm_add_ps (r0[k], _mm_mul_ps (w0, xr0));
                r1[k] = _mm_add_ps (r1[k], _mm_mul_ps (w1, xr1));
            }
        }

        for (int k = 0; k < group; ++k)
            storeBoth (sumLanes (_mm_add_ps (l0[k], l1[k]), _mm_add_ps (r0[k], r1[k])), destLeft + k, destRight + k);
    }
   #endif

   #if QM_SINC_AVX2
    __attribute__ ((target ("avx2,fma")))
    inline __m128 halves (__m256 v) noexcept
    {
        return _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    }

    __attribute__ ((target ("avx2,fma")))
    inline void inRegister (__m256& v) noexcept
    {
        __asm__ ("" : "+x" (v));
    }

    // Outputs read between rows: two source loads and a weight load per output feed independent sums.
    template <int group, bool between>
    __attribute__ ((target ("avx2,fma")))
    void avx2Group (const SincResampler::Rows& rows, const float* left, const float* right, const int* starts,
                    const int* phases, const float* fractions, float* destLeft, float* destRight)
    {
        const GroupLayout<group> at (rows, starts, phases);
        const auto* l = left + starts[0];
        const auto* r = right + starts[0];
        __m256 f[group], sl[group], sr[group];

        for (int k = 0; k < group; ++k)
        {
            f[k] = between ? _mm256_set1_ps (fractions[k]) : _mm256_setzero_ps();
            sl[k] = sr[k] = _mm256_setzero_ps();
        }

        for (int t = 0; t < at.span; t += 8)
        {
            const auto xl = _mm256_loadu_ps (l + t), xr = _mm256_loadu_ps (r + t);

            for (int k = 0; k < group; ++k)
            {
                auto w = _mm256_loadu_ps (at.weights[k] + t);

                if constexpr (between)
                    w = _mm256_fmadd_ps (f[k], _mm256_loadu_ps (at.differences[k] + t), w);

                inRegister (w);

                sl[k] = _mm256_fmadd_ps (w, xl, sl[k]);
                sr[k] = _mm256_fmadd_ps (w, xr, sr[k]);
            }
        }

        for (int k = 0; k < group; ++k)
            storeBoth (sumLanes (halves (sl[k]), halves (sr[k])), destLeft + k, destRight + k);
    }

    /** The group loop compiled for AVX2, with the group sums inlined: no call per group. */
    template <int group, GroupSums grouped, GroupSums single>
    __attribute__ ((target ("avx2,fma"), flatten))
    void avx2InGroups (const SincResampler::Rows& rows, const float* left, const float* right, int available, const int* starts,
                       const int* phases, const float* fractions, float* destLeft, float* destRight, int num)
    {
        inGroups<group, grouped, single> (rows, left, right, available, starts, phases, fractions, destLeft, destRight, num);
    }

    bool hasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    bool hasAvx512() noexcept
    {
        __builtin_cpu_init();
        return hasAvx2AndFma() && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl");
    }

    // The wide kernels' steps. Vectors pass between functions only through pointers: the generic code
    // that calls these is compiled for the baseline, and inlined into the wide kernels only when
    // optimising.

    /** Four outputs of an exact ratio at a time, eight taps at a time (see cycleGroup). */
    struct Avx2Lanes
    {
        static constexpr int lanes = 8, group = 4;
        using Vector = __m256;

        __attribute__ ((target ("avx2,fma")))
        static void clear (Vector* sl, Vector* sr) noexcept
        {
            for (int k = 0; k < group; ++k)
                sl[k] = sr[k] = _mm256_setzero_ps();
        }

        /** Adds the taps from t on, reading only the first `available` source samples (all where
            `whole`), to every output's sums; weights for output k start k * stride after w. */
        template <bool whole>
        __attribute__ ((target ("avx2,fma")))
        static void step (const float* w, size_t stride, const float* l, const float* r, int available,
                          Vector* sl, Vector* sr) noexcept
        {
            __m256 xl, xr;

            if constexpr (whole)
            {
                xl = _mm256_loadu_ps (l);
                xr = _mm256_loadu_ps (r);
            }
            else
            {
                const auto mask = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (available), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
                xl = _mm256_maskload_ps (l, mask);
                xr = _mm256_maskload_ps (r, mask);
            }

            for (int k = 0; k < group; ++k)
            {
                auto weights = _mm256_loadu_ps (w + (size_t) k * stride);
                inRegister (weights);
                sl[k] = _mm256_fmadd_ps (weights, xl, sl[k]);
                sr[k] = _mm256_fmadd_ps (weights, xr, sr[k]);
            }
        }

        /** Sums each output's lanes (lane with lane + 4, + 2, + 1) and stores the first `num`. */
        __attribute__ ((target ("avx2,fma")))
        static void store (const Vector* sl, const Vector* sr, float* destLeft, float* destRight, int num) noexcept
        {
            __m256 h[4];

            for (int k = 0; k < 4; ++k)
                h[k] = _mm256_add_ps (_mm256_permute2f128_ps (sl[k], sr[k], 0x20), _mm256_permute2f128_ps (sl[k], sr[k], 0x31));

            const auto s01 = _mm256_add_ps (_mm256_unpacklo_ps (h[0], h[1]), _mm256_unpackhi_ps (h[0], h[1]));
            const auto s23 = _mm256_add_ps (_mm256_unpacklo_ps (h[2], h[3]), _mm256_unpackhi_ps (h[2], h[3]));
            const auto sums = _mm256_add_ps (_mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (s01), _mm256_castps_pd (s23))),
                                             _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (s01), _mm256_castps_pd (s23))));

            if (num == 4)
            {
                _mm_storeu_ps (destLeft, _mm256_castps256_ps128 (sums));
                _mm_storeu_ps (destRight, _mm256_extractf128_ps (sums, 1));
                return;
            }

            alignas (32) float both[8];
            _mm256_store_ps (both, sums);
            std::copy (both, both + num, destLeft);
            std::copy (both + 4, both + 4 + num, destRight);
        }
    };

    // GCC 12's AVX-512 shuffles start from an undefined vector, which it then warns of.
   #pragma GCC diagnostic push
   #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    /** Eight outputs of an exact ratio at a time, sixteen taps at a time (see cycleGroup). */
    struct Avx512Lanes
    {
        static constexpr int lanes = 16, group = 8;
        using Vector = __m512;

        __attribute__ ((target ("avx512f,avx512vl,avx2,fma")))
        static void clear (Vector* sl, Vector* sr) noexcept
        {
            for (int k = 0; k < group; ++k)
                sl[k] = sr[k] = _mm512_setzero_ps();
        }

        /** As Avx2Lanes::step. */
        template <bool whole>
        __attribute__ ((target ("avx512f,avx512vl,avx2,fma")))
        static void step (const float* w, size_t stride, const float* l, const float* r, int available,
                          Vector* sl, Vector* sr) noexcept
        {
            const auto mask = whole ? (__mmask16) 0xffff : (__mmask16) ((1u << available) - 1u);
            const auto xl = _mm512_maskz_loadu_ps (mask, l), xr = _mm512_maskz_loadu_ps (mask, r);

            for (int k = 0; k < group; ++k)
            {
                auto weights = _mm512_loadu_ps (w + (size_t) k * stride);
                __asm__ ("" : "+v" (weights));      // one load for both channels
                sl[k] = _mm512_fmadd_ps (weights, xl, sl[k]);
                sr[k] = _mm512_fmadd_ps (weights, xr, sr[k]);
            }
        }

        /** Sums each output's lanes (lane with lane + 8, + 4, + 2, + 1), sixteen sums side by side, and
            stores the first `num` outputs. */
        __attribute__ ((target ("avx512f,avx512vl,avx2,fma")))
        static void store (const Vector* sl, const Vector* sr, float* destLeft, float* destRight, int num) noexcept
        {
            // + 8: each output's left and right halves, in 128-bit quarters [left 0-3, left 4-7, right 0-3, right 4-7].
            __m512 eighths[8];

            for (int k = 0; k < 8; ++k)
                eighths[k] = _mm512_add_ps (_mm512_shuffle_f32x4 (sl[k], sr[k], 0x44), _mm512_shuffle_f32x4 (sl[k], sr[k], 0xee));

            // + 4: two outputs a vector, [left a, right a, left b, right b].
            __m512 quarters[4];

            for (int k = 0; k < 4; ++k)
                quarters[k] = _mm512_add_ps (_mm512_shuffle_f32x4 (eighths[2 * k], eighths[2 * k + 1], 0x88),
                                             _mm512_shuffle_f32x4 (eighths[2 * k], eighths[2 * k + 1], 0xdd));

            // + 2, then + 1, within each quarter.
            const auto a = _mm512_add_ps (_mm512_unpacklo_ps (quarters[0], quarters[1]), _mm512_unpackhi_ps (quarters[0], quarters[1]));
            const auto b = _mm512_add_ps (_mm512_unpacklo_ps (quarters[2], quarters[3]), _mm512_unpackhi_ps (quarters[2], quarters[3]));
            const auto sums = _mm512_add_ps (_mm512_castpd_ps (_mm512_unpacklo_pd (_mm512_castps_pd (a), _mm512_castps_pd (b))),
                                             _mm512_castpd_ps (_mm512_unpackhi_pd (_mm512_castps_pd (a), _mm512_castps_pd (b))));

            // The quarters hold [left 0 2 4 6, right 0 2 4 6, left 1 3 5 7, right 1 3 5 7].
            const auto ordered = _mm512_permutexvar_ps (_mm512_setr_epi32 (0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15), sums);
            const auto mask = (__mmask8) ((1u << num) - 1u);
            _mm256_mask_storeu_ps (destLeft, mask, _mm512_castps512_ps256 (ordered));
            _mm256_mask_storeu_ps (destRight, mask, _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (ordered), 1)));
        }
    };
   #pragma GCC diagnostic pop

    /** A group of `count` outputs of an exact ratio from the one at index j of a period whose output 0
        reads from source sample `base`, summed from one source run: one source load serves every output
        of the group, one weight load both channels, and a whole group's weight loads are aligned. The
        last step before the source ends reads only what there is. */
    template <class Lanes>
    inline void cycleGroup (const SincResampler::CycleRows& rows, const float* left, const float* right, int available,
                            int j, int count, int base, float* destLeft, float* destRight)
    {
        constexpr int lanes = Lanes::lanes;
        const auto start = base + rows.starts[j];
        const auto span = (rows.numTaps + rows.starts[j + count - 1] - rows.starts[j] + lanes - 1) / lanes * lanes;
        const auto limit = available - start;
        const auto whole = std::min (span, limit / lanes * lanes);
        const auto* l = left + start;
        const auto* r = right + start;
        const auto* w = rows.table + (size_t) j * (size_t) rows.stride + (rows.starts[j] - rows.starts[j - j % Lanes::group]);
        const auto stride = (size_t) rows.stride;
        typename Lanes::Vector sl[Lanes::group], sr[Lanes::group];
        Lanes::clear (sl, sr);
        int t = 0;

        for (; t < whole; t += lanes)
            Lanes::template step<true> (w + t, stride, l + t, r + t, lanes, sl, sr);

        // Any step after this one has only zero weights for these outputs.
        if (t < span && t < limit)
            Lanes::template step<false> (w + t, stride, l + t, r + t, limit - t, sl, sr);

        Lanes::store (sl, sr, destLeft, destRight, count);
    }

    /** A block of an exact ratio's outputs, output 0 being the one at index `first` of a period whose
        output 0 reads from source sample `base`. Groups are cut where a period ends (each stays within
        one group's rows) and where the block does. They are taken a group's rows at a time, through
        every period the block reaches: the rows are then read from the cache nearest the processor
        after the first period, where the whole table would not fit in it. */
    template <class Lanes>
    inline void cycleOutputs (const SincResampler::CycleRows& rows, const float* left, const float* right, int available,
                              int first, int base, float* destLeft, float* destRight, int num)
    {
        constexpr int group = Lanes::group;
        const auto last = first + num;      // one past the block's last output, counted from period 0's start

        for (int g = 0; g < rows.period; g += group)
        {
            const auto end = std::min (g + group, rows.period);

            // Period p's outputs g .. end - 1 are the block's outputs from p * period + g - first on.
            for (int at = g; at < last; at += rows.period)
            {
                const auto from = std::max (at, first), to = std::min (at - g + end, last);

                if (from < to)
                {
                    const auto p = (at - g) / rows.period;
                    cycleGroup<Lanes> (rows, left, right, available, from - (at - g), to - from, base + p * rows.advance,
                                       destLeft + (from - first), destRight + (from - first));
                }
            }
        }
    }

    __attribute__ ((target ("avx2,fma"), flatten))
    void avx2CycleOutputs (const SincResampler::CycleRows& rows, const float* left, const float* right, int available,
                           int first, int base, float* destLeft, float* destRight, int num)
    {
        cycleOutputs<Avx2Lanes> (rows, left, right, available, first, base, destLeft, destRight, num);
    }

    __attribute__ ((target ("avx512f,avx512vl,avx2,fma"), flatten))
    void avx512CycleOutputs (const SincResampler::CycleRows& rows, const float* left, const float* right, int available,
                             int first, int base, float* destLeft, float* destRight, int num)
    {
        cycleOutputs<Avx512Lanes> (rows, left, right, available, first, base, destLeft, destRight, num);
    }

   #endif

   #if ! QM_SINC_SSE
    template <int, bool between>
    void scalarSums (const SincResampler::Rows& rows, const float* left, const float* right, const int* starts,
                     const int* phases, const float* fractions, float* destLeft, float* destRight)
    {
        const auto* w = rows.table + (size_t) phases[0] * (size_t) rows.stride;
        const auto* d = between ? rows.differences + (size_t) phases[0] * (size_t) rows.stride : nullptr;
        const auto* l = left + starts[0];
        const auto* r = right + starts[0];
        float sl[8] = {}, sr[8] = {};

        for (int t = 0; t < rows.numTaps; t += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                auto weight = between ? w[t + k] + fractions[0] * d[t + k] : w[t + k];
                sl[k] += weight * l[t + k];
                sr[k] += weight * r[t + k];
            }
        }

        auto reduce = [] (const float* s) { return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7])); };
        *destLeft = reduce (sl);
        *destRight = reduce (sr);
    }
   #endif

    template <bool between>
    SincResampler::Kernel chooseKernel (bool allowWideVectors)
    {
        juce::ignoreUnused (allowWideVectors);

       #if QM_SINC_AVX2
        // Between rows, each weight costs two table loads from a large table and the rows are read
        // faster two outputs at a time. (Exact ratios go to the cycle kernels where these exist.)
        if (between && allowWideVectors && hasAvx2AndFma())
            return avx2InGroups<2, avx2Group<2, true>, avx2Group<1, true>>;
       #endif

       #if QM_SINC_SSE
        return between ? inGroups<1, sseGroup<1, true>, sseGroup<1, true>>
                       : inGroups<2, sseGroup<2, false>, sseGroup<1, false>>;
       #else
        return inGroups<1, scalarSums<1, between>, scalarSums<1, between>>;
       #endif
    }
}

SincResampler::SincResampler (double ratio, bool allowWideVectors, int widestVectorBits)
{
    for (juce::int64 q = 1; q <= largestDenominator; ++q)
    {
        auto p = (juce::int64) std::llround (ratio * (double) q);

        if (p > 0 && std::abs ((double) p / (double) q - ratio) <= ratio * 1.0e-12)
        {
            numerator = p;
            denominator = q;
            break;
        }
    }

    const auto stretch = juce::jmax (1.0, ratio);
    const auto& filter = ResamplingFilter::get();
    halfWidth = halfWidthFor (stretch);
    numTaps = 2 * halfWidth;

    // Outputs are summed up to four at a time: the rows' padding covers how far the fourth one's
    // source run can start after the first one's.
    pad = ((int) std::ceil (3.0 * ratio) + 7) / 8 * 8;
    const auto stride = (size_t) (numTaps + 2 * pad);
    const auto numRows = isExact() ? (int) denominator : numInterpolatedPhases + 1;
    table.assign ((size_t) numRows * stride, 0.0f);
    std::vector<double> exact ((size_t) numTaps);

    for (int row = 0; row < numRows; ++row)
    {
        const auto frac = row / (double) (isExact() ? denominator : numInterpolatedPhases);
        auto* weights = table.data() + (size_t) row * stride + (size_t) pad;
        double sum = 0.0;

        for (int t = 0; t < numTaps; ++t)
        {
            // Tap t reads source index floor(position) - halfWidth + 1 + t; the filter is scaled in time
            // to the lower rate.
            exact[(size_t) t] = filter ((frac + halfWidth - 1 - t) / stretch);
            sum += exact[(size_t) t];
        }

        // Unity gain at DC for every phase.
        for (int t = 0; t < numTaps; ++t)
            weights[t] = (float) (exact[(size_t) t] / sum);
    }

    if (! isExact())
    {
        // The padding's differences are zero too (and the last row's, never read, included).
        differences.assign (table.size(), 0.0f);

        for (size_t i = 0; i + stride < table.size(); ++i)
            differences[i] = table[i + stride] - table[i];
    }

    kernel = isExact() ? chooseKernel<false> (allowWideVectors) : chooseKernel<true> (allowWideVectors);
    makeCycle();
    juce::ignoreUnused (widestVectorBits);

   #if QM_SINC_AVX2
    // Sixteen lanes where the processor runs them at full width (it has AVX-512), else eight.
    if (isExact() && allowWideVectors)
    {
        if (widestVectorBits >= 512 && hasAvx512())
        {
            cycleKernel = avx512CycleOutputs;
            makePeriodRows (Avx512Lanes::group, Avx512Lanes::lanes);
        }
        else if (widestVectorBits >= 256 && hasAvx2AndFma())
        {
            cycleKernel = avx2CycleOutputs;
            makePeriodRows (Avx2Lanes::group, Avx2Lanes::lanes);
        }
    }
   #endif
}

void SincResampler::makePeriodRows (int group, int lanes)
{
    // A period of whole groups where a cycle is short, so that groups are not cut at every cycle's end.
    const auto cycle = (int) denominator;
    period = cycle < 4 * group ? std::lcm (cycle, group) : cycle;
    periodGroup = group;
    periodAdvance = (int) (numerator * (period / cycle));
    periodStarts.resize ((size_t) period + 1);

    for (int j = 0; j <= period; ++j)
        periodStarts[(size_t) j] = (int) ((juce::int64) j * numerator / denominator);

    auto shiftOf = [this] (int j) { return periodStarts[(size_t) j] - periodStarts[(size_t) (j - j % periodGroup)]; };
    int widestShift = 0;

    for (int j = 0; j < period; ++j)
        widestShift = juce::jmax (widestShift, shiftOf (j));

    // A group read from a later output's offset reads up to a step past the widest group's span.
    constexpr int floatsPerLine = 16;
    periodStride = (numTaps + widestShift + lanes - 1 + floatsPerLine - 1) / floatsPerLine * floatsPerLine;
    const auto numRows = (size_t) (period + group - 1);
    periodTable.assign (numRows * (size_t) periodStride + floatsPerLine, 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t> (periodTable.data());
    periodTableOffset = (size_t) ((64 - address % 64) % 64) / sizeof (float);
    const auto tableStride = (size_t) (numTaps + 2 * pad);

    for (int j = 0; j < period; ++j)
    {
        const auto phase = (size_t) ((juce::int64) j * numerator % denominator);
        const auto* row = table.data() + phase * tableStride + (size_t) pad;
        std::copy (row, row + numTaps, periodTable.data() + periodTableOffset + (size_t) j * (size_t) periodStride + (size_t) shiftOf (j));
    }

    table = {};
}

void SincResampler::makeCycle()
{
    if (! isExact())
        return;

    const auto length = (size_t) (denominator + outputsPerRun);
    cycleStarts.resize (length);
    cyclePhases.resize (length);
    cycleIndexOf.resize ((size_t) denominator);

    for (size_t j = 0; j < length; ++j)
    {
        const auto n = (juce::int64) j * numerator;
        cycleStarts[j] = (int) (n / denominator);
        cyclePhases[j] = (int) (n % denominator);

        // The fraction is in lowest terms, so one cycle visits every phase once.
        if (j < (size_t) denominator)
            cycleIndexOf[(size_t) cyclePhases[j]] = (int) j;
    }
}

std::shared_ptr<const SincResampler> SincResampler::forRatio (double ratio)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const SincResampler>> cache;

    const std::scoped_lock sl (lock);

    if (auto existing = cache[ratio].lock())
        return existing;

    auto made = std::make_shared<const SincResampler> (ratio);
    cache[ratio] = made;
    return made;
}

juce::int64 SincResampler::exactNumeratorOf (const Mapping& mapping, juce::int64 output) const noexcept
{
    // position * denominator = output * numerator + (offset * denominator - origin * numerator). The
    // constant is rounded to a whole number (moving the clip by at most half a phase, a small
    // fraction of a microsecond), so every later position is exact in whole numbers.
    const auto constant = (juce::int64) std::llround (mapping.offset * (double) denominator - mapping.origin * (double) numerator);
    return output * numerator + constant;
}

void SincResampler::locate (const Mapping& mapping, juce::int64 firstOutput, juce::int64 firstTap, int* starts,
                            int* phases, float* fractions, int num) const noexcept
{
    for (int i = 0; i < num; ++i)
    {
        auto position = mapping.positionOf (firstOutput + i);
        auto index = (juce::int64) std::floor (position);
        auto scaled = (position - (double) index) * numInterpolatedPhases;
        auto row = juce::jlimit (0, numInterpolatedPhases - 1, (int) scaled);
        starts[i] = (int) (index - firstTap);
        phases[i] = row;
        fractions[i] = (float) (scaled - row);
    }
}

juce::Range<juce::int64> SincResampler::sourceSpan (const Mapping& mapping, juce::int64 firstOutput, int numSamples) const noexcept
{
    auto indexOf = [&] (juce::int64 output)
    {
        return isExact() ? floorDiv (exactNumeratorOf (mapping, output), denominator)
                         : (juce::int64) std::floor (mapping.positionOf (output));
    };

    auto first = indexOf (firstOutput) - halfWidth + 1;
    auto last = indexOf (firstOutput + juce::jmax (0, numSamples - 1)) + halfWidth;
    return { first, last };
}

void SincResampler::process (const Source& source, const Mapping& mapping, juce::int64 firstOutput,
                             float* destLeft, float* destRight, int numSamples) const noexcept
{
    // Positions for a run of samples first, then the dot products without anything in between.
    constexpr int run = outputsPerRun;
    int starts[run], phases[run];
    float fractions[run];
    const auto firstTap = source.first + halfWidth - 1;
    const auto available = (int) (sourceSpan (mapping, firstOutput, numSamples).getEnd() + 1 - source.first);

    if (cycleKernel != nullptr)
    {
        const auto n = exactNumeratorOf (mapping, firstOutput);
        const auto index = floorDiv (n, denominator);
        const auto j = cycleIndexOf[(size_t) (n - index * denominator)];
        const CycleRows cycleRows { periodTable.data() + periodTableOffset, periodStarts.data(), numTaps, periodStride,
                                    periodGroup, period, periodAdvance };
        cycleKernel (cycleRows, source.left, source.right, available, j, (int) (index - firstTap) - periodStarts[(size_t) j],
                     destLeft, destRight, numSamples);
        return;
    }

    const Rows rows { table.data() + pad, isExact() ? nullptr : differences.data() + pad, numTaps, numTaps + 2 * pad, pad };

    if (isExact())
    {
        // The positions repeat every cycle: the first output's place in it gives every later one's,
        // with no division or carry per output.
        const auto n = exactNumeratorOf (mapping, firstOutput);
        const auto index = floorDiv (n, denominator);
        auto j = cycleIndexOf[(size_t) (n - index * denominator)];
        auto base = (int) (index - firstTap) - cycleStarts[(size_t) j];

        for (int done = 0; done < numSamples; done += run)
        {
            const auto num = juce::jmin (run, numSamples - done);
            const auto* cycleStart = cycleStarts.data() + j;

            for (int i = 0; i < num; ++i)
                starts[i] = base + cycleStart[i];

            kernel (rows, source.left, source.right, available, starts, cyclePhases.data() + j, fractions,
                    destLeft + done, destRight + done, num);

            // A cycle on reads from `numerator` source samples later (a short cycle may pass more than once).
            for (j += num; j >= (int) denominator; j -= (int) denominator)
                base += (int) numerator;
        }

        return;
    }

    for (int done = 0; done < numSamples; done += run)
    {
        auto num = juce::jmin (run, numSamples - done);
        locate (mapping, firstOutput + done, firstTap, starts, phases, fractions, num);
        kernel (rows, source.left, source.right, available, starts, phases, fractions, destLeft + done, destRight + done, num);
    }
}

} // namespace qm::eng
