/*
 * Adds one stereo buffer into another with a gain, using either an eight-float AVX loop or JUCE's
 * vector operations. addStereo drops the cases that add nothing and decides whether a channel is
 * copied or summed, then add picks the routine. addAvx is a template over scaling and copying, so
 * its loops need no run-time test for either.
 */
#include "engine/playback/BlockSums.h"

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__)
 #include <immintrin.h>
 #define QM_SUMS_AVX 1
#else
 #define QM_SUMS_AVX 0
#endif

namespace qm::eng::blockSums
{

namespace
{
    // Each sample is one multiply rounded and then one add, as JUCE's vector operations do: the AVX
    // target has no fused multiply-add the compiler could contract them into.
   #if QM_SUMS_AVX
    template <bool scaled, bool copy>
    __attribute__ ((target ("avx")))
    void addAvx (float* dest, const float* source, int num, float gain) noexcept
    {
        const auto g = _mm256_set1_ps (gain);
        int i = 0;

        // Stops while a full group of eight still fits: with num 20 this handles samples 0 to 15
        // and the plain loop below takes 16 to 19.
        for (; i + 8 <= num; i += 8)
        {
            auto s = _mm256_loadu_ps (source + i);

            if constexpr (scaled)
                s = _mm256_mul_ps (g, s);

            if constexpr (copy)
                _mm256_storeu_ps (dest + i, s);
            else
                _mm256_storeu_ps (dest + i, _mm256_add_ps (_mm256_loadu_ps (dest + i), s));
        }

        for (; i < num; ++i)
        {
            const auto s = scaled ? source[i] * gain : source[i];
            dest[i] = copy ? s : dest[i] + s;
        }
    }

    bool hasAvx() noexcept
    {
        // This runs during static initialisation, so the CPU data is set up explicitly before it
        // is queried.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx");
    }

    // Worked out when the program loads, so the audio thread never waits on a first-use guard.
    const bool avx = hasAvx();
   #endif

    void add (float* dest, const float* source, int num, float gain, bool copy) noexcept
    {
        // A gain of exactly 1 skips the multiply, which would change no sample.
        const auto scaled = gain != 1.0f;

       #if QM_SUMS_AVX
        if (avx)
        {
            if (copy)
                scaled ? addAvx<true, true> (dest, source, num, gain) : addAvx<false, true> (dest, source, num, gain);
            else
                scaled ? addAvx<true, false> (dest, source, num, gain) : addAvx<false, false> (dest, source, num, gain);

            return;
        }
       #endif

        if (copy)
            scaled ? juce::FloatVectorOperations::copyWithMultiply (dest, source, gain, num)
                   : juce::FloatVectorOperations::copy (dest, source, num);
        else
            scaled ? juce::FloatVectorOperations::addWithMultiply (dest, source, gain, num)
                   : juce::FloatVectorOperations::add (dest, source, num);
    }
}

void addStereo (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source, int numSamples, float gain) noexcept
{
    jassert (dest.getNumChannels() >= 2 && source.getNumChannels() >= 2);

    if (gain == 0.0f || numSamples <= 0 || source.hasBeenCleared())
        return;

    // Must be read before the loop, because getWritePointer drops the buffer's clear flag.
    const auto wasClear = dest.hasBeenCleared();

    // Channel 0 can overwrite a clear dest. By channel 1 the flag is gone for the whole buffer, so
    // that channel is added to the zeros it still holds.
    for (int ch = 0; ch < 2; ++ch)
        add (dest.getWritePointer (ch), source.getReadPointer (ch), numSamples, gain, wasClear && ch == 0);
}

} // namespace qm::eng::blockSums
