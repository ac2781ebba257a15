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
    constexpr int baseHalfWidth = 24;
    constexpr double kaiserBeta = 8.5;
    constexpr double passFraction = 0.92;    // cut-off as a fraction of the lower Nyquist frequency

    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;

        for (int k = 1; k < 50; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;

            if (term < sum * 1.0e-12)
                break;
        }

        return sum;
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

    // Both channels share each weight load; several sums per channel keep the adds independent.
    template <int fixedTaps>
    void sseKernel (const float* table, int taps, const float* left, const float* right,
                    const int* starts, const int* phases, float* destLeft, float* destRight, int num)
    {
        if constexpr (fixedTaps > 0)
            taps = fixedTaps;

        for (int i = 0; i < num; ++i)
        {
            const auto* w = table + phases[i] * taps;
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            // The first group of taps starts the sums (adding it to zero would be a wasted add).
            auto w0 = _mm_loadu_ps (w), w1 = _mm_loadu_ps (w + 4);
            auto sl0 = _mm_mul_ps (w0, _mm_loadu_ps (l)), sl1 = _mm_mul_ps (w1, _mm_loadu_ps (l + 4));
            auto sr0 = _mm_mul_ps (w0, _mm_loadu_ps (r)), sr1 = _mm_mul_ps (w1, _mm_loadu_ps (r + 4));

            for (int t = 8; t < taps; t += 8)
            {
                w0 = _mm_loadu_ps (w + t);
                w1 = _mm_loadu_ps (w + t + 4);
                sl0 = _mm_add_ps (sl0, _mm_mul_ps (w0, _mm_loadu_ps (l + t)));
                sl1 = _mm_add_ps (sl1, _mm_mul_ps (w1, _mm_loadu_ps (l + t + 4)));
                sr0 = _mm_add_ps (sr0, _mm_mul_ps (w0, _mm_loadu_ps (r + t)));
                sr1 = _mm_add_ps (sr1, _mm_mul_ps (w1, _mm_loadu_ps (r + t + 4)));
            }

            auto totalLeft = _mm_add_ps (sl0, sl1);
            auto totalRight = _mm_add_ps (sr0, sr1);
            storeBoth (sumLanes (totalLeft, totalRight), destLeft + i, destRight + i);
        }
    }
   #endif

   #if QM_SINC_AVX2
    template <int fixedTaps>
    __attribute__ ((target ("avx2,fma")))
    void avx2Kernel (const float* table, int taps, const float* left, const float* right,
                     const int* starts, const int* phases, float* destLeft, float* destRight, int num)
    {
        if constexpr (fixedTaps > 0)
            taps = fixedTaps;

        for (int i = 0; i < num; ++i)
        {
            const auto* w = table + phases[i] * taps;
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            __m256 sl[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };
            __m256 sr[2] = { _mm256_setzero_ps(), _mm256_setzero_ps() };

            // Taps come in whole groups of eight; alternate sums keep the chains short.
            for (int t = 0; t < taps; t += 8)
            {
                auto k = (t >> 3) & 1;
                auto wk = _mm256_loadu_ps (w + t);
                sl[k] = _mm256_fmadd_ps (wk, _mm256_loadu_ps (l + t), sl[k]);
                sr[k] = _mm256_fmadd_ps (wk, _mm256_loadu_ps (r + t), sr[k]);
            }

            auto totalLeft = _mm256_add_ps (sl[0], sl[1]);
            auto totalRight = _mm256_add_ps (sr[0], sr[1]);
            auto halvesLeft = _mm_add_ps (_mm256_castps256_ps128 (totalLeft), _mm256_extractf128_ps (totalLeft, 1));
            auto halvesRight = _mm_add_ps (_mm256_castps256_ps128 (totalRight), _mm256_extractf128_ps (totalRight, 1));
            storeBoth (sumLanes (halvesLeft, halvesRight), destLeft + i, destRight + i);
        }
    }

    bool hasAvx2AndFma() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
   #endif

   #if ! QM_SINC_SSE
    void scalarKernel (const float* table, int taps, const float* left, const float* right,
                       const int* starts, const int* phases, float* destLeft, float* destRight, int num)
    {
        for (int i = 0; i < num; ++i)
        {
            const auto* w = table + phases[i] * taps;
            const auto* l = left + starts[i];
            const auto* r = right + starts[i];
            float sl[8] = {}, sr[8] = {};

            for (int t = 0; t < taps; t += 8)
            {
                for (int k = 0; k < 8; ++k)
                {
                    sl[k] += w[t + k] * l[t + k];
                    sr[k] += w[t + k] * r[t + k];
                }
            }

            auto reduce = [] (const float* s) { return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7])); };
            destLeft[i] = reduce (sl);
            destRight[i] = reduce (sr);
        }
    }
   #endif

    SincResampler::Kernel chooseKernel (int taps, bool allowWideVectors)
    {
        juce::ignoreUnused (taps, allowWideVectors);

       #if QM_SINC_AVX2
        if (allowWideVectors && hasAvx2AndFma())
            return taps == 2 * baseHalfWidth ? avx2Kernel<2 * baseHalfWidth> : avx2Kernel<0>;
       #endif

       #if QM_SINC_SSE
        // The usual case (reading at or below the source rate) gets a fully unrolled kernel.
        if (taps == 2 * baseHalfWidth)
            return sseKernel<2 * baseHalfWidth>;

        return sseKernel<0>;
       #else
        return scalarKernel;
       #endif
    }
}

SincResampler::SincResampler (double ratio, bool allowWideVectors)
{
    auto stretch = juce::jmax (1.0, ratio);
    auto cutoff = passFraction / stretch;
    // Taps in whole groups of eight, so the dot products below run in vector registers.
    halfWidth = ((int) std::ceil (baseHalfWidth * stretch) + 3) / 4 * 4;
    numTaps = 2 * halfWidth;
    table.resize ((size_t) ((numPhases + 1) * numTaps));

    auto norm = besselI0 (kaiserBeta);

    for (int phase = 0; phase <= numPhases; ++phase)
    {
        auto frac = phase / (double) numPhases;
        auto* row = table.data() + phase * numTaps;
        double sum = 0.0;

        for (int t = 0; t < numTaps; ++t)
        {
            // Tap t reads source index floor(position) - halfWidth + 1 + t.
            auto x = frac + halfWidth - 1 - t;
            auto r = x / halfWidth;
            auto window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / norm;
            auto arg = juce::MathConstants<double>::pi * cutoff * x;
            auto sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            auto w = cutoff * sinc * window;
            row[t] = (float) w;
            sum += w;
        }

        // Unity gain at DC for every phase.
        for (int t = 0; t < numTaps; ++t)
            row[t] = (float) (row[t] / sum);
    }

    kernel = chooseKernel (numTaps, allowWideVectors);
}

std::shared_ptr<const SincResampler> SincResampler::forRatio (double ratio)
{
    static std::mutex lock;
    static std::map<double, std::weak_ptr<const SincResampler>> cache;

    const std::scoped_lock sl (lock);
    auto key = juce::jmax (1.0, ratio);

    if (auto existing = cache[key].lock())
        return existing;

    auto made = std::make_shared<const SincResampler> (key);
    cache[key] = made;
    return made;
}


void SincResampler::locate (const Mapping& mapping, juce::int64 firstOutput, juce::int64 sourceFirst,
                            int* starts, int* phases, int num) const noexcept
{
    // Every sample gets exactly what positionOf and floor give it, pairs of samples at a time.
    int i = 0;

   #if QM_SINC_SSE
    const auto origin = _mm_set1_pd (mapping.origin), step = _mm_set1_pd (mapping.step), offset = _mm_set1_pd (mapping.offset);
    const auto one = _mm_set1_pd (1.0), half = _mm_set1_pd (0.5), numPhasesTimes = _mm_set1_pd ((double) numPhases);
    const auto firstTap = _mm_set1_pd ((double) (sourceFirst + halfWidth - 1));
    // Adding and taking away 1.5 * 2^52 rounds a double to a whole number exactly (SSE2 has no floor).
    const auto roundingConstant = _mm_set1_pd (6755399441055744.0);

    auto floorOf = [&] (__m128d x)
    {
        auto nearest = _mm_sub_pd (_mm_add_pd (x, roundingConstant), roundingConstant);
        return _mm_sub_pd (nearest, _mm_and_pd (_mm_cmpgt_pd (nearest, x), one));
    };

    auto sample = _mm_set_pd ((double) (firstOutput + 1), (double) firstOutput);
    const auto two = _mm_set1_pd (2.0);

    for (; i + 2 <= num; i += 2)
    {
        auto position = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (sample, origin), step), offset);
        auto index = floorOf (position);
        // Positive, so truncating is the floor the scalar code takes.
        auto phase = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (_mm_sub_pd (position, index), numPhasesTimes), half));

        _mm_storel_epi64 (reinterpret_cast<__m128i*> (starts + i), _mm_cvttpd_epi32 (_mm_sub_pd (index, firstTap)));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (phases + i), phase);
        sample = _mm_add_pd (sample, two);
    }
   #endif

    for (; i < num; ++i)
    {
        auto position = mapping.positionOf (firstOutput + i);
        auto index = (juce::int64) position;

        if ((double) index > position)
            --index;

        starts[i] = (int) (index - sourceFirst - halfWidth + 1);
        phases[i] = (int) ((position - (double) index) * numPhases + 0.5);
    }
}

void SincResampler::process (const Source& source, const Mapping& mapping, juce::int64 firstOutput,
                             float* destLeft, float* destRight, int numSamples) const noexcept
{
    // Positions for a run of samples first, then the dot products without anything in between.
    constexpr int run = 64;
    alignas (16) int starts[run];
    alignas (16) int phases[run];

    for (int done = 0; done < numSamples; done += run)
    {
        auto num = juce::jmin (run, numSamples - done);
        locate (mapping, firstOutput + done, source.first, starts, phases, num);
        kernel (table.data(), numTaps, source.left, source.right, starts, phases, destLeft + done, destRight + done, num);
    }
}

} // namespace qm::eng
