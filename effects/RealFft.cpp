/*
 * Turns 2^order real samples into half + 1 complex bins and back through a complex transform of
 * half the length. Going forward, the samples are packed in pairs as complex points, run through
 * the Stockham passes and split into bins; the inverse joins the bins, runs the same passes and
 * unpacks. The constructor builds the tables, and both directions overwrite the same work arrays,
 * so one object can serve only one call at a time. The kernels are templates, compiled plainly
 * and, on Intel builds not already set to AVX2, a second time for AVX2 and FMA, with the choice
 * made at run time.
 */
#include "effects/RealFft.h"

#include <juce_core/juce_core.h>

#include <cmath>

#if JUCE_INTEL
 #include <immintrin.h>
#endif

namespace qm::effects
{

namespace
{
    // Pointers into one RealFft's arrays, gathered for each call so that the free functions here
    // can reach them. It owns nothing. The tables are read-only, while the four work arrays hold
    // `half` floats each and lose their contents on every call.
    struct Tables
    {
        const float* twiddleRe;
        const float* twiddleIm;
        // Factors e^(-2πik/size) that join the even and odd spectra; the passes use the steps of
        // e^(-2πij/half) above.
        const float* splitRe;
        const float* splitIm;
        float* workRe;
        float* workIm;
        float* otherRe;
        float* otherIm;
        const float* laneTwiddleRe;   // the passes of stride 1, 2, 4: one twiddle per lane
        const float* laneTwiddleIm;
        int half;
    };

   #if JUCE_INTEL && ! defined (__AVX2__)
    /** Writes 8 butterflies' sums and differences as a pass of the stride lays them out: runs of
        `stride` sums and `stride` differences in turn. */
    template <int stride>
    __attribute__ ((target ("avx2,fma"), always_inline))
    inline void storeInterleaved (float* d, __m256 sums, __m256 difs) noexcept
    {
        // The unpack instructions work within each 128-bit half. For stride 2, lo becomes S0 S1 D0
        // D1 | S4 S5 D4 D5 and hi S2 S3 D2 D3 | S6 S7 D6 D7, so the permutes at the end must join
        // the two lower halves and then the two upper ones to restore the order.
        __m256 lo, hi;

        if constexpr (stride == 1)
        {
            lo = _mm256_unpacklo_ps (sums, difs);
            hi = _mm256_unpackhi_ps (sums, difs);
        }
        else if constexpr (stride == 2)
        {
            // Treating two floats as one double moves them as a pair, which keeps the runs of two
            // intact.
            lo = _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (sums), _mm256_castps_pd (difs)));
            hi = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (sums), _mm256_castps_pd (difs)));
        }
        else
        {
            lo = sums;
            hi = difs;
        }

        _mm256_storeu_ps (d, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (d + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    /** A pass of stride 1, 2 or 4 in 8-wide vectors: its butterflies' inputs lie contiguously half
        the transform apart, and only the outputs of each butterfly need interleaving. */
    template <int stride>
    __attribute__ ((target ("avx2,fma")))
    void shortStridePass (const float* sr, const float* si, float* dr, float* di, const float* twr, const float* twi, int n) noexcept
    {
        const int halfN = n / 2;

        // Lane i is the butterfly p = i / stride, q = i % stride, whose outputs belong at q + 2 ·
        // stride · p and one stride later. With stride 2, i = 5 reads 5 and 5 + n / 2 and writes 9
        // and 11. n / 2 must be a multiple of 8, or the last vector would run over.
        for (int i = 0; i < halfN; i += 8)
        {
            const auto ar = _mm256_loadu_ps (sr + i), ai = _mm256_loadu_ps (si + i);
            const auto br = _mm256_loadu_ps (sr + i + halfN), bi = _mm256_loadu_ps (si + i + halfN);
            const auto wr = _mm256_loadu_ps (twr + i), wi = _mm256_loadu_ps (twi + i);
            const auto sumR = _mm256_add_ps (ar, br), sumI = _mm256_add_ps (ai, bi);
            const auto er = _mm256_sub_ps (ar, br), ei = _mm256_sub_ps (ai, bi);
            // The difference times the twiddle, as a complex product.
            const auto difR = _mm256_fmsub_ps (er, wr, _mm256_mul_ps (ei, wi));
            const auto difI = _mm256_fmadd_ps (er, wi, _mm256_mul_ps (ei, wr));

            storeInterleaved<stride> (dr + 2 * i, sumR, difR);
            storeInterleaved<stride> (di + 2 * i, sumI, difI);
        }
    }

    /** A pass of stride 8 or more: the butterflies of one twiddle are `stride` apart, so they run
        along q in whole vectors. */
    __attribute__ ((target ("avx2,fma")))
    void longStridePass (const float* sr, const float* si, float* dr, float* di, const float* twr, const float* twi,
                         int stride, int m) noexcept
    {
        for (int p = 0; p < m; ++p)
        {
            // p · stride stays below n / 2, the length of the twiddle table, because m · stride is
            // n / 2. In the last pass m is 1 and only twiddle 0, which is 1, is used.
            const auto wr = _mm256_set1_ps (twr[p * stride]), wi = _mm256_set1_ps (twi[p * stride]);
            const float* ar = sr + stride * p;
            const float* ai = si + stride * p;
            const float* br = sr + stride * (p + m);
            const float* bi = si + stride * (p + m);
            float* sumR = dr + stride * 2 * p;
            float* sumI = di + stride * 2 * p;
            float* difR = sumR + stride;
            float* difI = sumI + stride;

            // The stride is a power of two and at least 8, so whole vectors cover q with no
            // remainder.
            for (int q = 0; q < stride; q += 8)
            {
                const auto xr0 = _mm256_loadu_ps (ar + q), xi0 = _mm256_loadu_ps (ai + q);
                const auto xr1 = _mm256_loadu_ps (br + q), xi1 = _mm256_loadu_ps (bi + q);
                _mm256_storeu_ps (sumR + q, _mm256_add_ps (xr0, xr1));
                _mm256_storeu_ps (sumI + q, _mm256_add_ps (xi0, xi1));
                const auto er = _mm256_sub_ps (xr0, xr1), ei = _mm256_sub_ps (xi0, xi1);
                _mm256_storeu_ps (difR + q, _mm256_fmsub_ps (er, wr, _mm256_mul_ps (ei, wi)));
                _mm256_storeu_ps (difI + q, _mm256_fmadd_ps (er, wi, _mm256_mul_ps (ei, wr)));
            }
        }
    }

    /** Eight floats from `from` in reverse order. */
    __attribute__ ((target ("avx2,fma"), always_inline))
    inline __m256 loadReversed (const float* from) noexcept
    {
        return _mm256_permutevar8x32_ps (_mm256_loadu_ps (from), _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    /** The forward split for bins k = first ... in steps of 8 while the mirrored run lies above
        half / 2; returns the first bin left to do. */
    __attribute__ ((target ("avx2,fma")))
    int forwardSplitWide (const float* zr, const float* zi, const float* cr, const float* ci, float* re, float* im, int half) noexcept
    {
        const auto h = _mm256_set1_ps (0.5f);
        int k = 1;

        // The bound keeps both runs within bins 1 to half - 1, as the mirrored one starts at half
        // - k - 7. With half = 16, one step pairs bins 1 to 8 with 15 down to 8 and returns 9,
        // leaving 9 to 15 to the scalar loop. With half = 8 no step fits and 1 is returned.
        for (; k + 8 <= half; k += 8)
        {
            const auto ar = _mm256_loadu_ps (zr + k), ai = _mm256_loadu_ps (zi + k);
            const auto br = loadReversed (zr + half - k - 7), bi = loadReversed (zi + half - k - 7);
            // With Z a packed bin and M the conjugate of its mirror bin, the even samples'
            // spectrum is (Z + M) / 2 and the odd samples' is (Z - M) / 2i. The result is even + w
            // · odd, with w the split factor.
            const auto evenR = _mm256_mul_ps (h, _mm256_add_ps (ar, br)), evenI = _mm256_mul_ps (h, _mm256_sub_ps (ai, bi));
            const auto oddR = _mm256_mul_ps (h, _mm256_add_ps (ai, bi)), oddI = _mm256_mul_ps (h, _mm256_sub_ps (br, ar));
            const auto c = _mm256_loadu_ps (cr + k), sn = _mm256_loadu_ps (ci + k);
            _mm256_storeu_ps (re + k, _mm256_add_ps (evenR, _mm256_fmsub_ps (c, oddR, _mm256_mul_ps (sn, oddI))));
            _mm256_storeu_ps (im + k, _mm256_add_ps (evenI, _mm256_fmadd_ps (c, oddI, _mm256_mul_ps (sn, oddR))));
        }

        return k;
    }

    /** The inverse split's counterpart of forwardSplitWide. */
    __attribute__ ((target ("avx2,fma")))
    int inverseSplitWide (const float* re, const float* im, const float* cr, const float* ci, float* zr, float* zi, int half) noexcept
    {
        int k = 1;

        for (; k + 8 <= half; k += 8)
        {
            const auto ar = _mm256_loadu_ps (re + k), ai = _mm256_loadu_ps (im + k);
            const auto br = loadReversed (re + half - k - 7), bi = loadReversed (im + half - k - 7);
            const auto dr = _mm256_sub_ps (ar, br), di = _mm256_add_ps (ai, bi);
            const auto c = _mm256_loadu_ps (cr + k), sn = _mm256_loadu_ps (ci + k);
            // Multiplies by the conjugate of the split factor, which undoes the rotation of the
            // forward split. The forward's factors of 0.5 have no counterpart here, so the packed
            // spectrum comes out doubled.
            const auto er = _mm256_fmadd_ps (dr, c, _mm256_mul_ps (di, sn));
            const auto ei = _mm256_fmsub_ps (di, c, _mm256_mul_ps (dr, sn));
            _mm256_storeu_ps (zr + k, _mm256_sub_ps (_mm256_add_ps (ar, br), ei));
            _mm256_storeu_ps (zi + k, _mm256_add_ps (_mm256_sub_ps (ai, bi), er));
        }

        return k;
    }
   #endif

    /** Radix-2 Stockham passes over n complex points, ping-ponging between x and y, in natural order
        on both ends; true when the result ends in y. Late passes run along q (contiguous, any
        vector width); the first few, with short strides, along p. */
    template <bool wide>
    inline bool stockham (float* xr, float* xi, float* yr, float* yi, const Tables& t, int n) noexcept
    {
        const float* twr = t.twiddleRe;
        const float* twi = t.twiddleIm;
        bool inY = false;

        // len · s stays equal to n, so a butterfly's two inputs are n / 2 apart in every pass. n
        // must be a power of two and the length the tables were built for. Eight points take three
        // passes and end in y; sixteen take four and end back in x.
        for (int len = n, s = 1; len > 1; len /= 2, s *= 2)
        {
            const int m = len / 2;
            // A pass can't work in place, because its outputs land on inputs that later
            // butterflies still need. Swapping the roles of two separate buffers also keeps the
            // __restrict promises true.
            const float* __restrict sr = inY ? yr : xr;
            const float* __restrict si = inY ? yi : xi;
            float* __restrict dr = inY ? xr : yr;
            float* __restrict di = inY ? xi : yi;

           #if JUCE_INTEL && ! defined (__AVX2__)
            if constexpr (wide)
            {
                // Eight lanes need n / 2 to be at least 8. Shorter transforms never reach stride 8
                // either, so they fall through to the scalar loops below.
                if (s < 8 && n >= 16)
                {
                    // The lane tables hold three runs of n / 2 twiddles, for strides 1, 2 and 4 in
                    // turn; with n = 16, stride 4 starts at entry 16.
                    const auto lane = static_cast<size_t> (s == 1 ? 0 : (s == 2 ? 1 : 2)) * static_cast<size_t> (n / 2);
                    const auto* lr = t.laneTwiddleRe + lane;
                    const auto* li = t.laneTwiddleIm + lane;

                    if (s == 1)      shortStridePass<1> (sr, si, dr, di, lr, li, n);
                    else if (s == 2) shortStridePass<2> (sr, si, dr, di, lr, li, n);
                    else             shortStridePass<4> (sr, si, dr, di, lr, li, n);

                    inY = ! inY;
                    continue;
                }

                if (s >= 8)
                {
                    longStridePass (sr, si, dr, di, twr, twi, s, m);
                    inY = ! inY;
                    continue;
                }
            }
           #endif

            if (s >= 8)
            {
                for (int p = 0; p < m; ++p)
                {
                    const float wr = twr[p * s], wi = twi[p * s];
                    const float* __restrict ar = sr + s * p;
                    const float* __restrict ai = si + s * p;
                    const float* __restrict br = sr + s * (p + m);
                    const float* __restrict bi = si + s * (p + m);
                    float* __restrict sumR = dr + s * 2 * p;
                    float* __restrict sumI = di + s * 2 * p;
                    float* __restrict difR = dr + s * (2 * p + 1);
                    float* __restrict difI = di + s * (2 * p + 1);

                    for (int q = 0; q < s; ++q)
                    {
                        const float xr0 = ar[q], xi0 = ai[q], xr1 = br[q], xi1 = bi[q];
                        sumR[q] = xr0 + xr1;
                        sumI[q] = xi0 + xi1;
                        const float er = xr0 - xr1, ei = xi0 - xi1;
                        difR[q] = er * wr - ei * wi;
                        difI[q] = er * wi + ei * wr;
                    }
                }
            }
            else
            {
                // q has at most four values here, so p gets the inner loop. With n = 8, s = 2, p =
                // 1 and q = 1, the inputs are 3 and 7, the twiddle is number 2 and the outputs go
                // to 5 and 7.
                for (int q = 0; q < s; ++q)
                {
                    for (int p = 0; p < m; ++p)
                    {
                        const float wr = twr[p * s], wi = twi[p * s];
                        const int a = q + s * p, b = a + s * m;
                        const float xr0 = sr[a], xi0 = si[a], xr1 = sr[b], xi1 = si[b];
                        const int d = q + s * 2 * p;
                        dr[d] = xr0 + xr1;
                        di[d] = xi0 + xi1;
                        const float er = xr0 - xr1, ei = xi0 - xi1;
                        dr[d + s] = er * wr - ei * wi;
                        di[d + s] = er * wi + ei * wr;
                    }
                }
            }

            inY = ! inY;
        }

        return inY;
    }

    // For size 4, the input 1, 2, 3, 4 is packed as 1 + 2i and 3 + 4i. The single pass gives 4 +
    // 6i and -2 - 2i, and the split turns these into the bins 10, -2 + 2i and -2.
    template <bool wide>
    inline void forwardKernel (const Tables& t, const float* input, float* re, float* im) noexcept
    {
        const int half = t.half;

        for (int j = 0; j < half; ++j)
        {
            t.workRe[j] = input[2 * j];
            t.workIm[j] = input[2 * j + 1];
        }

        const bool inOther = stockham<wide> (t.workRe, t.workIm, t.otherRe, t.otherIm, t, half);
        const float* __restrict zr = inOther ? t.otherRe : t.workRe;
        const float* __restrict zi = inOther ? t.otherIm : t.workIm;

        // The spectra of the even and the odd samples, taken apart from the packed one and joined.
        re[0] = zr[0] + zi[0];
        // Bins 0 and half are purely real and both come from z[0]. The general formula would need
        // z[half], one past the end of the work array.
        im[0] = 0.0f;
        re[half] = zr[0] - zi[0];
        im[half] = 0.0f;

        int k = 1;

       #if JUCE_INTEL && ! defined (__AVX2__)
        if constexpr (wide)
            k = forwardSplitWide (zr, zi, t.splitRe, t.splitIm, re, im, half);
       #endif

        // Does the bins the wide split left over, or all from 1 when it didn't run. Bin half / 2
        // is its own mirror and needs no special case.
        for (; k < half; ++k)
        {
            const float ar = zr[k], ai = zi[k], br = zr[half - k], bi = zi[half - k];
            const float evenR = 0.5f * (ar + br), evenI = 0.5f * (ai - bi);
            const float oddR = 0.5f * (ai + bi), oddI = -0.5f * (ar - br);
            const float c = t.splitRe[k], s = t.splitIm[k];
            re[k] = evenR + c * oddR - s * oddI;
            im[k] = evenI + c * oddI + s * oddR;
        }
    }

    // Nothing is scaled down, so a forward and an inverse transform together multiply the samples
    // by size: the bins 10, -2 + 2i and -2 come back as 4, 8, 12, 16 instead of 1, 2, 3, 4.
    template <bool wide>
    inline void inverseKernel (const Tables& t, const float* re, const float* im, float* output) noexcept
    {
        const int half = t.half;
        float* __restrict zr = t.workRe;
        float* __restrict zi = t.workIm;

        // im[0] and im[half] are never read: the two end bins are taken as real and packed
        // together into z[0].
        zr[0] = re[0] + re[half];
        zi[0] = re[0] - re[half];

        int k = 1;

       #if JUCE_INTEL && ! defined (__AVX2__)
        if constexpr (wide)
            k = inverseSplitWide (re, im, t.splitRe, t.splitIm, zr, zi, half);
       #endif

        for (; k < half; ++k)
        {
            const float ar = re[k], ai = im[k], br = re[half - k], bi = im[half - k];
            const float dr = ar - br, di = ai + bi;
            const float c = t.splitRe[k], s = t.splitIm[k];
            const float er = dr * c + di * s, ei = di * c - dr * s;
            zr[k] = ar + br - ei;
            zi[k] = ai - bi + er;
        }

        // The inverse as a forward transform with real and imaginary parts swapped on both ends.
        const bool inOther = stockham<wide> (t.workIm, t.workRe, t.otherIm, t.otherRe, t, half);
        // Since the arrays went in with their roles exchanged, each still holds the part its name
        // says, and no swap back is needed.
        const float* __restrict xr = inOther ? t.otherRe : t.workRe;
        const float* __restrict xi = inOther ? t.otherIm : t.workIm;

        for (int j = 0; j < half; ++j)
        {
            output[2 * j] = xr[j];
            output[2 * j + 1] = xi[j];
        }
    }

   #if JUCE_INTEL && ! defined (__AVX2__)
    // flatten inlines the kernel and its passes here. The kernel template has no target attribute
    // of its own, so this is what gets its plain loops compiled for AVX2 and FMA too.
    __attribute__ ((target ("avx2,fma"), flatten))
    void forwardAvx2 (const Tables& t, const float* input, float* re, float* im) noexcept   { forwardKernel<true> (t, input, re, im); }

    __attribute__ ((target ("avx2,fma"), flatten))
    void inverseAvx2 (const Tables& t, const float* re, const float* im, float* output) noexcept { inverseKernel<true> (t, re, im, output); }

    // Both features are required, since the wide functions are compiled for both and would stop
    // with an illegal instruction on a CPU that lacks either.
    bool hasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    // Worked out when the program loads, so the audio thread never waits on a first-use guard.
    const bool avx2 = hasAvx2AndFma();
   #endif
}

// Allocates all the memory the transforms use, so forward() and inverse() need none of their own.
// Each angle is computed afresh in double and rounded once, so no error builds up along a table.
RealFft::RealFft (int order)
    : size (1 << order), half (size / 2)
{
    // Order 2 is the smallest with a twiddle in the table: size 4, half 2, one entry.
    jassert (order >= 2);

    twiddleRe.resize (static_cast<size_t> (half / 2));
    twiddleIm.resize (static_cast<size_t> (half / 2));

    // Half a turn is enough, because the passes' index p · s stays below half / 2. With half = 16
    // that is eight factors, 22.5 degrees apart.
    for (int j = 0; j < half / 2; ++j)
    {
        const double angle = -juce::MathConstants<double>::twoPi * j / half;
        twiddleRe[static_cast<size_t> (j)] = static_cast<float> (std::cos (angle));
        twiddleIm[static_cast<size_t> (j)] = static_cast<float> (std::sin (angle));
    }

    // The passes of stride s = 1, 2, 4 give lane i the twiddle of its butterfly, (i / s) · s.
    laneTwiddleRe.resize (static_cast<size_t> (3 * (half / 2)));
    laneTwiddleIm.resize (static_cast<size_t> (3 * (half / 2)));

    for (int pass = 0; pass < 3; ++pass)
    {
        const int s = 1 << pass;

        for (int i = 0; i < half / 2; ++i)
        {
            // With half = 16, the pass of stride 2 fills entries 8 to 15, and its lane i = 5 puts
            // twiddle 4 in entry 13.
            const auto at = static_cast<size_t> (pass * (half / 2) + i);
            laneTwiddleRe[at] = twiddleRe[static_cast<size_t> ((i / s) * s)];
            laneTwiddleIm[at] = twiddleIm[static_cast<size_t> ((i / s) * s)];
        }
    }

    splitRe.resize (static_cast<size_t> (half));
    splitIm.resize (static_cast<size_t> (half));

    // These angles step by 1/size of a turn, half the twiddles' step. Entry 0 isn't read by the
    // splits, but it lets k index the table directly.
    for (int k = 0; k < half; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * k / size;
        splitRe[static_cast<size_t> (k)] = static_cast<float> (std::cos (angle));
        splitIm[static_cast<size_t> (k)] = static_cast<float> (std::sin (angle));
    }

    for (auto* work : { &workRe, &workIm, &otherRe, &otherIm })
        work->assign (static_cast<size_t> (half), 0.0f);
}

// Reads size samples and writes half + 1 values to each of re and im. Bin 0 is the plain sum of
// the samples, not their mean.
void RealFft::forward (const float* input, float* re, float* im) noexcept
{
    const Tables t { twiddleRe.data(), twiddleIm.data(), splitRe.data(), splitIm.data(),
                     workRe.data(), workIm.data(), otherRe.data(), otherIm.data(),
                     laneTwiddleRe.data(), laneTwiddleIm.data(), half };

   #if JUCE_INTEL && ! defined (__AVX2__)
    if (avx2)
        return forwardAvx2 (t, input, re, im);
   #endif

    forwardKernel<false> (t, input, re, im);
}

// Writes size samples, still multiplied by size; a caller that wants the original level has to
// divide. re and im are left unchanged as long as output doesn't overlap them.
void RealFft::inverse (const float* re, const float* im, float* output) noexcept
{
    const Tables t { twiddleRe.data(), twiddleIm.data(), splitRe.data(), splitIm.data(),
                     workRe.data(), workIm.data(), otherRe.data(), otherIm.data(),
                     laneTwiddleRe.data(), laneTwiddleIm.data(), half };

   #if JUCE_INTEL && ! defined (__AVX2__)
    if (avx2)
        return inverseAvx2 (t, re, im, output);
   #endif

    inverseKernel<false> (t, re, im, output);
}

} // namespace qm::effects
