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
}

SincResampler::SincResampler (double ratio)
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

template <int fixedTaps>
void SincResampler::run (const Source& source, const Mapping& mapping, juce::int64 firstOutput,
                         float* destLeft, float* destRight, int numSamples) const noexcept
{
    const int taps = fixedTaps > 0 ? fixedTaps : numTaps;
    const auto* weights = table.data();

    for (int i = 0; i < numSamples; ++i)
    {
        auto position = mapping.positionOf (firstOutput + i);
        auto index = (juce::int64) position;

        if ((double) index > position)
            --index;

        auto phase = (int) ((position - (double) index) * numPhases + 0.5);
        const auto* row = weights + phase * taps;
        auto start = (size_t) (index - source.first - halfWidth + 1);
        const auto* l = source.left + start;
        const auto* r = source.right + start;

       #if QM_SINC_SSE
        // Both channels share each row load; two sums per channel keep the adds independent.
        auto l0 = _mm_setzero_ps(), l1 = _mm_setzero_ps(), r0 = _mm_setzero_ps(), r1 = _mm_setzero_ps();

        for (int t = 0; t < taps; t += 8)
        {
            auto w0 = _mm_loadu_ps (row + t);
            auto w1 = _mm_loadu_ps (row + t + 4);
            l0 = _mm_add_ps (l0, _mm_mul_ps (w0, _mm_loadu_ps (l + t)));
            l1 = _mm_add_ps (l1, _mm_mul_ps (w1, _mm_loadu_ps (l + t + 4)));
            r0 = _mm_add_ps (r0, _mm_mul_ps (w0, _mm_loadu_ps (r + t)));
            r1 = _mm_add_ps (r1, _mm_mul_ps (w1, _mm_loadu_ps (r + t + 4)));
        }

        auto sl = _mm_add_ps (l0, l1), sr = _mm_add_ps (r0, r1);
        // [l0+l2, r0+r2, l1+l3, r1+r3], then the two halves added: lane 0 = left, lane 1 = right.
        auto pairs = _mm_add_ps (_mm_unpacklo_ps (sl, sr), _mm_unpackhi_ps (sl, sr));
        auto both = _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
        destLeft[i] = _mm_cvtss_f32 (both);
        destRight[i] = _mm_cvtss_f32 (_mm_shuffle_ps (both, both, _MM_SHUFFLE (1, 1, 1, 1)));
       #else
        float sl[8] = {}, sr[8] = {};

        for (int t = 0; t < taps; t += 8)
        {
            for (int k = 0; k < 8; ++k)
            {
                sl[k] += row[t + k] * l[t + k];
                sr[k] += row[t + k] * r[t + k];
            }
        }

        auto reduce = [] (const float* s) { return ((s[0] + s[4]) + (s[2] + s[6])) + ((s[1] + s[5]) + (s[3] + s[7])); };
        destLeft[i] = reduce (sl);
        destRight[i] = reduce (sr);
       #endif
    }
}

void SincResampler::process (const Source& source, const Mapping& mapping, juce::int64 firstOutput,
                             float* destLeft, float* destRight, int numSamples) const noexcept
{
    // The common case (reading at or below the source rate) gets a fully unrolled kernel.
    if (numTaps == 2 * baseHalfWidth)
        run<2 * baseHalfWidth> (source, mapping, firstOutput, destLeft, destRight, numSamples);
    else
        run<0> (source, mapping, firstOutput, destLeft, destRight, numSamples);
}

} // namespace qm::eng
