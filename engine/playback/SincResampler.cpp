#include "engine/playback/SincResampler.h"

#include <cmath>
#include <map>
#include <mutex>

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

namespace qm::eng
{

namespace
{
    // Flat to 20 kHz of 44.1 kHz (0.4535 of the lower rate) and stopped from 0.51 of it, 110 dB down;
    // both edges scale with the lower of the two rates.
    constexpr double passEdge = 0.4535, stopEdge = 0.51, stopbandDecibels = 110.0;
    constexpr int largestDenominator = 1024;

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 80; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-17)
                break;
        }

        return sum;
    }

    /** Half the taps a ratio needs, in whole groups of eight (Kaiser's length estimate). */
    int halfWidthFor (double stretch)
    {
        const auto transition = (stopEdge - passEdge) / stretch;     // cycles per source sample
        const auto taps = (stopbandDecibels - 7.95) / (2.285 * juce::MathConstants<double>::twoPi * transition) + 1.0;
        return ((int) std::ceil (taps / 2.0) + 7) / 8 * 8;
    }

    juce::int64 floorDiv (juce::int64 n, juce::int64 d) noexcept
    {
        auto q = n / d;
        return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
    }

   #if QM_SINC_SSE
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

    // Both channels share each weight load; two sums per channel keep the adds independent.
    template <int fixedTaps, bool between>
    void sseKernel (const float* table, const float* differences, int taps, const float* left, const float* right,
                    const int* starts, const int* phases, const float* fractions, float* destLeft, float* destRight, int num)
    {
        if constexpr (fixedTaps > 0)
            taps = fixedTaps;

        for (int i = 0; i < num; ++i)
        {
            const auto* w = table + (size_t) phases[i] * (size_t) taps;
            const auto* d = between ? differences + (size_t) phases[i] * (size_t) taps : nullptr;
            const auto f = between ? _mm_set1_ps (fractions[i]) : _mm_setzero_ps();
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            auto sl0 = _mm_setzero_ps(), sl1 = _mm_setzero_ps(), sr0 = _mm_setzero_ps(), sr1 = _mm_setzero_ps();

            for (int t = 0; t < taps; t += 8)
            {
                auto w0 = _mm_loadu_ps (w + t), w1 = _mm_loadu_ps (w + t + 4);

                if constexpr (between)
                {
                    w0 = _mm_add_ps (w0, _mm_mul_ps (f, _mm_loadu_ps (d + t)));
                    w1 = _mm_add_ps (w1, _mm_mul_ps (f, _mm_loadu_ps (d + t + 4)));
                }

                sl0 = _mm_add_ps (sl0, _mm_mul_ps (w0, _mm_loadu_ps (l + t)));
                sl1 = _mm_add_ps (sl1, _mm_mul_ps (w1, _mm_loadu_ps (l + t + 4)));
                sr0 = _mm_add_ps (sr0, _mm_mul_ps (w0, _mm_loadu_ps (r + t)));
                sr1 = _mm_add_ps (sr1, _mm_mul_ps (w1, _mm_loadu_ps (r + t + 4)));
            }

            storeBoth (sumLanes (_mm_add_ps (sl0, sl1), _mm_add_ps (sr0, sr1)), destLeft + i, destRight + i);
        }
    }
   #endif

   #if QM_SINC_AVX2
    __attribute__ ((target ("avx2,fma")))
    inline __m128 halves (__m256 v) noexcept
    {
        return _mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1));
    }

    template <bool between>
    __attribute__ ((target ("avx2,fma")))
    inline __m256 weightsAt (const float* w, const float* d, __m256 f, int t) noexcept
    {
        if constexpr (between)
            return _mm256_fmadd_ps (f, _mm256_loadu_ps (d + t), _mm256_loadu_ps (w + t));
        else
            return _mm256_loadu_ps (w + t);
    }

    // Two outputs at a time: eight independent sums hide the multiply-add latency.
    template <int fixedTaps, bool between>
    __attribute__ ((target ("avx2,fma")))
    void avx2Kernel (const float* table, const float* differences, int taps, const float* left, const float* right,
                     const int* starts, const int* phases, const float* fractions, float* destLeft, float* destRight, int num)
    {
        if constexpr (fixedTaps > 0)
            taps = fixedTaps;

        int i = 0;

        for (; i + 2 <= num; i += 2)
        {
            const auto* wa = table + (size_t) phases[i] * (size_t) taps;
            const auto* wb = table + (size_t) phases[i + 1] * (size_t) taps;
            const auto* da = between ? differences + (size_t) phases[i] * (size_t) taps : nullptr;
            const auto* db = between ? differences + (size_t) phases[i + 1] * (size_t) taps : nullptr;
            const auto fa = between ? _mm256_set1_ps (fractions[i]) : _mm256_setzero_ps();
            const auto fb = between ? _mm256_set1_ps (fractions[i + 1]) : _mm256_setzero_ps();
            const auto* la = left + starts[i];
            const auto* ra = right + starts[i];
            const auto* lb = left + starts[i + 1];
            const auto* rb = right + starts[i + 1];
            auto la0 = _mm256_setzero_ps(), la1 = la0, ra0 = la0, ra1 = la0, lb0 = la0, lb1 = la0, rb0 = la0, rb1 = la0;

            for (int t = 0; t < taps; t += 16)
            {
                auto wa0 = weightsAt<between> (wa, da, fa, t), wa1 = weightsAt<between> (wa, da, fa, t + 8);
                auto wb0 = weightsAt<between> (wb, db, fb, t), wb1 = weightsAt<between> (wb, db, fb, t + 8);
                la0 = _mm256_fmadd_ps (wa0, _mm256_loadu_ps (la + t), la0);
                la1 = _mm256_fmadd_ps (wa1, _mm256_loadu_ps (la + t + 8), la1);
                ra0 = _mm256_fmadd_ps (wa0, _mm256_loadu_ps (ra + t), ra0);
                ra1 = _mm256_fmadd_ps (wa1, _mm256_loadu_ps (ra + t + 8), ra1);
                lb0 = _mm256_fmadd_ps (wb0, _mm256_loadu_ps (lb + t), lb0);
                lb1 = _mm256_fmadd_ps (wb1, _mm256_loadu_ps (lb + t + 8), lb1);
                rb0 = _mm256_fmadd_ps (wb0, _mm256_loadu_ps (rb + t), rb0);
                rb1 = _mm256_fmadd_ps (wb1, _mm256_loadu_ps (rb + t + 8), rb1);
            }

            storeBoth (sumLanes (halves (_mm256_add_ps (la0, la1)), halves (_mm256_add_ps (ra0, ra1))), destLeft + i, destRight + i);
            storeBoth (sumLanes (halves (_mm256_add_ps (lb0, lb1)), halves (_mm256_add_ps (rb0, rb1))), destLeft + i + 1, destRight + i + 1);
        }

        for (; i < num; ++i)
        {
            const auto* w = table + (size_t) phases[i] * (size_t) taps;
            const auto* d = between ? differences + (size_t) phases[i] * (size_t) taps : nullptr;
            const auto f = between ? _mm256_set1_ps (fractions[i]) : _mm256_setzero_ps();
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            auto l0 = _mm256_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;

            for (int t = 0; t < taps; t += 16)
            {
                auto w0 = weightsAt<between> (w, d, f, t), w1 = weightsAt<between> (w, d, f, t + 8);
                l0 = _mm256_fmadd_ps (w0, _mm256_loadu_ps (l + t), l0);
                l1 = _mm256_fmadd_ps (w1, _mm256_loadu_ps (l + t + 8), l1);
                r0 = _mm256_fmadd_ps (w0, _mm256_loadu_ps (r + t), r0);
                r1 = _mm256_fmadd_ps (w1, _mm256_loadu_ps (r + t + 8), r1);
            }

            storeBoth (sumLanes (halves (_mm256_add_ps (l0, l1)), halves (_mm256_add_ps (r0, r1))), destLeft + i, destRight + i);
        }
    }

    bool hasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
   #endif

   #if ! QM_SINC_SSE
    template <int, bool between>
    void scalarKernel (const float* table, const float* differences, int taps, const float* left, const float* right,
                       const int* starts, const int* phases, const float* fractions, float* destLeft, float* destRight, int num)
    {
        for (int i = 0; i < num; ++i)
        {
            const auto* w = table + (size_t) phases[i] * (size_t) taps;
            const auto* d = between ? differences + (size_t) phases[i] * (size_t) taps : nullptr;
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            float sl[8] = {}, sr[8] = {};

            for (int t = 0; t < taps; t += 8)
            {
                for (int k = 0; k < 8; ++k)
                {
                    auto weight = between ? w[t + k] + fractions[i] * d[t + k] : w[t + k];
                    sl[k] += weight * l[t + k];
                    sr[k] += weight * r[t + k];
                }
            }

            auto reduce = [] (const float* s) { return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7])); };
            destLeft[i] = reduce (sl);
            destRight[i] = reduce (sr);
        }
    }
   #endif

    template <bool between>
    SincResampler::Kernel chooseKernel (int taps, bool allowWideVectors)
    {
        juce::ignoreUnused (taps, allowWideVectors);
        // Reading at or below the source rate (the usual case) gets fully unrolled kernels.
        constexpr int usualTaps = 128;

       #if QM_SINC_AVX2
        if (allowWideVectors && hasAvx2AndFma())
            return taps == usualTaps ? avx2Kernel<usualTaps, between> : avx2Kernel<0, between>;
       #endif

       #if QM_SINC_SSE
        return taps == usualTaps ? sseKernel<usualTaps, between> : sseKernel<0, between>;
       #else
        return scalarKernel<0, between>;
       #endif
    }
}

SincResampler::SincResampler (double ratio, bool allowWideVectors)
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
    const auto cutoff = (passEdge + stopEdge) / stretch;     // of the source's Nyquist frequency
    const auto beta = 0.1102 * (stopbandDecibels - 8.7);
    halfWidth = halfWidthFor (stretch);
    numTaps = 2 * halfWidth;

    const auto numRows = isExact() ? (int) denominator : numInterpolatedPhases + 1;
    table.resize ((size_t) numRows * (size_t) numTaps);
    const auto norm = besselI0 (beta);

    for (int row = 0; row < numRows; ++row)
    {
        const auto frac = row / (double) (isExact() ? denominator : numInterpolatedPhases);
        auto* weights = table.data() + (size_t) row * (size_t) numTaps;
        std::vector<double> exact ((size_t) numTaps);
        double sum = 0.0;

        for (int t = 0; t < numTaps; ++t)
        {
            // Tap t reads source index floor(position) - halfWidth + 1 + t.
            auto x = frac + halfWidth - 1 - t;
            auto r = x / halfWidth;
            auto window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
            auto arg = juce::MathConstants<double>::pi * cutoff * x;
            auto sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            exact[(size_t) t] = cutoff * sinc * window;
            sum += exact[(size_t) t];
        }

        // Unity gain at DC for every phase.
        for (int t = 0; t < numTaps; ++t)
            weights[t] = (float) (exact[(size_t) t] / sum);
    }

    if (! isExact())
    {
        differences.resize ((size_t) numInterpolatedPhases * (size_t) numTaps);

        for (size_t i = 0; i < differences.size(); ++i)
            differences[i] = table[i + (size_t) numTaps] - table[i];
    }

    kernel = isExact() ? chooseKernel<false> (numTaps, allowWideVectors)
                       : chooseKernel<true> (numTaps, allowWideVectors);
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

void SincResampler::locate (const Mapping& mapping, juce::int64 firstOutput, juce::int64* indices,
                            int* phases, float* fractions, int num) const noexcept
{
    if (isExact())
    {
        const auto n = exactNumeratorOf (mapping, firstOutput);
        auto index = floorDiv (n, denominator);
        auto phase = n - index * denominator;
        const auto indexStep = numerator / denominator, phaseStep = numerator % denominator;

        for (int i = 0; i < num; ++i)
        {
            indices[i] = index;
            phases[i] = (int) phase;
            phase += phaseStep;
            index += indexStep;

            if (phase >= denominator)
            {
                phase -= denominator;
                ++index;
            }
        }

        return;
    }

    for (int i = 0; i < num; ++i)
    {
        auto position = mapping.positionOf (firstOutput + i);
        auto index = (juce::int64) std::floor (position);
        auto scaled = (position - (double) index) * numInterpolatedPhases;
        auto row = juce::jlimit (0, numInterpolatedPhases - 1, (int) scaled);
        indices[i] = index;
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
    constexpr int run = 64;
    juce::int64 indices[run];
    int starts[run], phases[run];
    float fractions[run];
    const auto firstTap = source.first + halfWidth - 1;

    for (int done = 0; done < numSamples; done += run)
    {
        auto num = juce::jmin (run, numSamples - done);
        locate (mapping, firstOutput + done, indices, phases, fractions, num);

        for (int i = 0; i < num; ++i)
            starts[i] = (int) (indices[i] - firstTap);

        kernel (table.data(), differences.data(), numTaps, source.left, source.right, starts, phases,
                fractions, destLeft + done, destRight + done, num);
    }
}

} // namespace qm::eng
