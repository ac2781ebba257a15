/*
 * Runs samples through second-order filter sections and designs their coefficients. process() and
 * processCascade() share the same loops: cascadeOf() turns the run-time section count into a
 * template argument, then cascade(), or stereoCascade() for two channels with SSE2, copies
 * coefficients and state into locals, filters in place and writes the state back. The design
 * methods compute in double from angleFor() and store through setCoefficients(), which leaves the
 * state alone, so a filter can be retuned between blocks without losing its history.
 */
#include "effects/Biquad.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#endif

namespace qm
{

namespace
{

constexpr double twoPi = 6.283185307179586476925286766559;

struct Angle
{
    double cosW, alpha;
};

// At 48000 Hz, a frequency of 12000 gives w = pi / 2, so cosW is 0, and a q of 0.5 makes alpha 1.
// q must not be 0, and the frequency has to stay below half the rate, where alpha falls to 0 and
// then turns negative.
Angle angleFor (double sampleRate, double frequency, double q) noexcept
{
    const double w = twoPi * frequency / sampleRate;
    return { std::cos (w), std::sin (w) / (2.0 * q) };
}

} // namespace

void Biquad::process (float* samples, int numSamples, int channel) noexcept
{
    // The cascade runs a single channel on state set 0: lend it this channel's.
    Biquad single = *this;
    single.state[0] = state[channel & 1];
    Biquad* sections[] = { &single };
    processCascade (sections, 1, &samples, 1, numSamples);
    // The loop advanced only the copy, so without this the next call would start from old state.
    state[channel & 1] = single.state[0];
}

namespace
{
    // Locals the compiler knows nothing else can write, so they stay in registers across the loop;
    // each section's arithmetic is exactly tick()'s.
    template <int numSections, int numChannels>
    void cascade (Biquad* const* sections, float* const* channels, int numSamples) noexcept
    {
        float b0[numSections], b1[numSections], b2[numSections], a1[numSections], a2[numSections];
        float z1[numChannels][numSections], z2[numChannels][numSections];

        for (int k = 0; k < numSections; ++k)
        {
            const auto& s = *sections[k];
            b0[k] = s.b0; b1[k] = s.b1; b2[k] = s.b2; a1[k] = s.a1; a2[k] = s.a2;

            for (int c = 0; c < numChannels; ++c)
            {
                z1[c][k] = s.state[c].z1;
                z2[c][k] = s.state[c].z2;
            }
        }

        float* data[numChannels];

        for (int c = 0; c < numChannels; ++c)
            data[c] = channels[c];

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                float x = data[c][i];

                for (int k = 0; k < numSections; ++k)
                {
                    const float y = b0[k] * x + z1[c][k];
                    // z1 takes in the previous z2, so it has to be updated before z2 is.
                    z1[c][k] = b1[k] * x - a1[k] * y + z2[c][k];
                    z2[c][k] = b2[k] * x - a2[k] * y;
                    x = y;
                }

                data[c][i] = x;
            }
        }

        // Each position in the chain worked on its own copy of the state, so a section may appear
        // only once per run; listed twice, the last write would win.
        for (int k = 0; k < numSections; ++k)
            for (int c = 0; c < numChannels; ++c)
                sections[k]->state[c] = { z1[c][k], z2[c][k] };
    }

   #if defined (__SSE2__) || defined (_M_X64)
    // Two channels side by side in one vector (lanes 0 and 1): the same multiplies, adds and
    // subtractions in the same order, lane by lane, so the same samples with half the instructions.
    template <int numSections>
    void stereoCascade (Biquad* const* sections, float* const* channels, int numSamples) noexcept
    {
        __m128 b0[numSections], b1[numSections], b2[numSections], a1[numSections], a2[numSections];
        __m128 z1[numSections], z2[numSections];

        for (int k = 0; k < numSections; ++k)
        {
            const auto& s = *sections[k];
            b0[k] = _mm_set1_ps (s.b0); b1[k] = _mm_set1_ps (s.b1); b2[k] = _mm_set1_ps (s.b2);
            a1[k] = _mm_set1_ps (s.a1); a2[k] = _mm_set1_ps (s.a2);
            z1[k] = _mm_setr_ps (s.state[0].z1, s.state[1].z1, 0.0f, 0.0f);
            z2[k] = _mm_setr_ps (s.state[0].z2, s.state[1].z2, 0.0f, 0.0f);
        }

        auto* left = channels[0];
        auto* right = channels[1];

        for (int i = 0; i < numSamples; ++i)
        {
            // _mm_load_ss reads one float, needs no alignment and clears the other lanes, so
            // interleaving gives { left, right, 0, 0 }.
            auto x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));

            for (int k = 0; k < numSections; ++k)
            {
                const auto y = _mm_add_ps (_mm_mul_ps (b0[k], x), z1[k]);
                z1[k] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1[k], x), _mm_mul_ps (a1[k], y)), z2[k]);
                z2[k] = _mm_sub_ps (_mm_mul_ps (b2[k], x), _mm_mul_ps (a2[k], y));
                x = y;
            }

            _mm_store_ss (left + i, x);
            // _mm_store_ss writes lane 0 only, so the shuffle first brings the right channel
            // there.
            _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        for (int k = 0; k < numSections; ++k)
        {
            // _mm_store_ps requires a 16-byte aligned target.
            alignas (16) float lanes1[4], lanes2[4];
            _mm_store_ps (lanes1, z1[k]);
            _mm_store_ps (lanes2, z2[k]);
            sections[k]->state[0] = { lanes1[0], lanes2[0] };
            sections[k]->state[1] = { lanes1[1], lanes2[1] };
        }
    }
   #endif

    // Expands to one comparison per possible count, of which only the matching one runs:
    // numSections 4 matches counts = 3 and calls the version for 4. A count outside 1 to
    // maxCascade would match none and leave the samples unfiltered, so the caller has to keep it
    // in that range.
    template <int numChannels, int... counts>
    void cascadeOf (int numSections, Biquad* const* sections, float* const* channels, int numSamples,
                    std::integer_sequence<int, counts...>) noexcept
    {
       #if defined (__SSE2__) || defined (_M_X64)
        // Without SSE2 only the scalar line below remains, and it serves two channels too.
        if constexpr (numChannels == 2)
            ((numSections == counts + 1 ? stereoCascade<counts + 1> (sections, channels, numSamples) : void()), ...);
        else
       #endif
            ((numSections == counts + 1 ? cascade<counts + 1, numChannels> (sections, channels, numSamples) : void()), ...);
    }
}

void Biquad::processCascade (Biquad* const* sections, int numSections, float* const* channels,
                             int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Longer chains go through in runs of maxCascade; channels beyond two have no state set.
    for (int first = 0; first < numSections; first += maxCascade)
    {
        // A chain of 12 goes through as 9 and then 3. The second run reads what the first wrote in
        // place, so the order of the sections is kept.
        const auto count = std::min (maxCascade, numSections - first);

        if (numChannels >= 2)
            cascadeOf<2> (count, sections + first, channels, numSamples, std::make_integer_sequence<int, maxCascade>());
        else if (numChannels == 1)
            cascadeOf<1> (count, sections + first, channels, numSamples, std::make_integer_sequence<int, maxCascade>());
    }
}

void Biquad::reset() noexcept
{
    state[0] = {};
    state[1] = {};
}

// The sample loops have no a0 term, so it is divided out here; na0 must not be 0.
void Biquad::setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
{
    b0 = static_cast<float> (nb0 / na0);
    b1 = static_cast<float> (nb1 / na0);
    b2 = static_cast<float> (nb2 / na0);
    a1 = static_cast<float> (na1 / na0);
    a2 = static_cast<float> (na2 / na0);
}

void Biquad::setLowPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    // At 0 Hz the b terms and the a terms both sum to 2 - 2c, a gain of 1. At half the rate b0 -
    // b1 + b2 is 0, so nothing passes.
    setCoefficients ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    // The mirror image of the low-pass: the b terms sum to 0, which blocks 0 Hz, and the gain is 1
    // at half the rate.
    setCoefficients ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setAllPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    // The b terms are the a terms in reverse order, which keeps the gain at 1 for every frequency
    // and changes only the phase.
    setCoefficients (1.0 - alpha, -2.0 * c, 1.0 + alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setBandPass (double sampleRate, double frequency, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    setCoefficients (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::setHighShelf (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    // Divided by 40, not 20, because the shelf's gain is a * a: 12 dB gives a of about 2 and a
    // gain of about 4. At 0 dB a is 1, the b and a terms match and the signal passes unchanged.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt (a) * alpha;

    setCoefficients (a * ((a + 1.0) + (a - 1.0) * c + k),
                     -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                     a * ((a + 1.0) + (a - 1.0) * c - k),
                     (a + 1.0) - (a - 1.0) * c + k,
                     2.0 * ((a - 1.0) - (a + 1.0) * c),
                     (a + 1.0) - (a - 1.0) * c - k);
}

void Biquad::setLowShelf (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    const double a = std::pow (10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt (a) * alpha;

    // At 0 Hz the b terms sum to 4 * a * a * (1 - c) and the a terms to 4 * (1 - c), so the low
    // end gets the full a * a.
    setCoefficients (a * ((a + 1.0) - (a - 1.0) * c + k),
                     2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                     a * ((a + 1.0) - (a - 1.0) * c - k),
                     (a + 1.0) + (a - 1.0) * c + k,
                     -2.0 * ((a - 1.0) + (a + 1.0) * c),
                     (a + 1.0) + (a - 1.0) * c - k);
}

void Biquad::setPeaking (double sampleRate, double frequency, double gainDb, double q) noexcept
{
    const auto [c, alpha] = angleFor (sampleRate, frequency, q);
    const double a = std::pow (10.0, gainDb / 40.0);

    // The gain at the frequency is (alpha * a) / (alpha / a) = a * a. Negating gainDb swaps the b
    // and a terms, so a cut undoes an equal boost.
    setCoefficients (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

} // namespace qm
