/*
 * Builds test audio in memory and measures buffers. The mixes lay hits over pinkNoise, with random
 * numbers from fixed or given seeds, so equal arguments give equal samples on every run. The
 * measuring functions only read their buffers: one compares samples, one finds the true peak by
 * Fourier interpolation and one asks libebur128. No state is kept between calls.
 */
#include "tests/support/ExportFixtures.h"

#include <ebur128.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qm::test
{

juce::AudioBuffer<float> sine (double seconds, double rate, double peakDb, bool left, bool right)
{
    const auto n = (int) std::lround (seconds * rate);
    const auto amplitude = (float) std::pow (10.0, peakDb / 20.0);
    juce::AudioBuffer<float> buffer (2, n);
    // A new AudioBuffer's samples are undefined, so a channel left out below is silent only
    // because of this.
    buffer.clear();

    for (int i = 0; i < n; ++i)
    {
        const auto v = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / rate);
        if (left)  buffer.setSample (0, i, v);
        if (right) buffer.setSample (1, i, v);
    }

    return buffer;
}

juce::AudioBuffer<float> pinkNoise (double seconds, double rate, double rmsDb, int channels, int seed)
{
    const auto n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, n);
    // One generator serves the channels in turn, so their noise differs, while the same seed and
    // sizes repeat it all.
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
    {
        // Paul Kellet's economy pink filter over white noise.
        double b0 = 0, b1 = 0, b2 = 0;
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < n; ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            data[i] = (float) (b0 + b1 + b2 + white * 0.1848);
        }

        // The filter's output level is measured, then scaled to the target: for -20 dB (0.1) and a
        // measured 0.5, the gain is 0.2. Each channel gets its own gain.
        const auto rms = buffer.getRMSLevel (ch, 0, n);
        buffer.applyGain (ch, 0, n, (float) std::pow (10.0, rmsDb / 20.0) / rms);
    }

    return buffer;
}

juce::AudioBuffer<float> drumHeavyMix (double seconds, double rate)
{
    auto mix = pinkNoise (seconds, rate, -24.0);
    juce::Random random (5);
    const auto spacing = (int) (rate / 4.0);
    const auto decay = std::pow (10.0, -3.0 / (0.2 * rate));   // 60 dB in 200 ms
    const auto kick = juce::MathConstants<double>::twoPi * 55.0 / rate;
    double noise = 0.0;

    // At 48000 Hz the hits start at samples 6000, 18000, 30000 and so on. The sine restarts with
    // each hit, while the low-passed noise carries its state on.
    for (int start = spacing / 2; start < mix.getNumSamples(); start += spacing)
    {
        auto level = 0.9;

        for (int i = start; i < juce::jmin (start + spacing, mix.getNumSamples()); ++i, level *= decay)
        {
            noise = 0.5 * noise + 0.5 * (random.nextDouble() * 2.0 - 1.0);
            const auto hit = (float) (level * (0.7 * std::sin (kick * (i - start)) + 0.3 * noise));
            mix.getWritePointer (0)[i] += hit;
            mix.getWritePointer (1)[i] += 0.8f * hit;
        }
    }

    return mix;
}

juce::AudioBuffer<float> fullBandMix (double seconds, double rate, double bodyDb, double burstSeconds,
                                      double burstPeak, int seed)
{
    auto mix = pinkNoise (seconds, rate, bodyDb, 2, seed);
    // Seeded apart from the pink noise, or the bursts would draw the same numbers again.
    juce::Random random (seed + 8);
    const auto spacing = (int) (rate / 4.0);
    const auto length = (int) (burstSeconds * rate);
    const auto decay = std::pow (10.0, -3.0 / length);

    // A burst that wouldn't fit whole before the end is left out, which keeps the writes below
    // inside the buffer.
    for (int start = 1000; start + length < mix.getNumSamples(); start += spacing)
    {
        auto level = burstPeak;

        for (int i = 0; i < length; ++i, level *= decay)
            for (int ch = 0; ch < 2; ++ch)
                mix.getWritePointer (ch)[start + i] += (float) (level * (random.nextDouble() * 2.0 - 1.0));
    }

    return mix;
}

juce::AudioBuffer<float> concat (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> joined (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        joined.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
        joined.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
    }

    return joined;
}

// Loops over a's channels and samples, so b must be at least as large.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

    return worst;
}

double idealTruePeakDb (const juce::AudioBuffer<float>& buffer)
{
    constexpr int oversampling = 8;
    auto order = 1;

    // Finds a power of two that holds the buffer: 1000 samples give order 10, n = 1024 and m =
    // 8192.
    while ((1 << order) < buffer.getNumSamples())
        ++order;

    const auto n = 1 << order, m = n * oversampling;
    // Eight is two to the third, hence order + 3; a change to oversampling must change this too.
    juce::dsp::FFT forward (order), inverse (order + 3);
    double peak = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        std::vector<float> spectrum ((size_t) (2 * n), 0.0f);
        std::copy_n (buffer.getReadPointer (ch), buffer.getNumSamples(), spectrum.begin());
        forward.performRealOnlyForwardTransform (spectrum.data(), true);

        // Bins up to the Nyquist bin, which a real signal shares with its mirror image.
        std::vector<float> padded ((size_t) (2 * m), 0.0f);
        std::copy_n (spectrum.begin(), n + 2, padded.begin());
        // In the longer transform this bin and its mirror image are separate, so each gets half;
        // left whole, that frequency would come back doubled.
        padded[(size_t) n] *= 0.5f;
        padded[(size_t) n + 1] *= 0.5f;
        inverse.performRealOnlyInverseTransform (padded.data());

        // Every eighth value is a sample again, which gives the transform's scale.
        double dot = 0.0, energy = 0.0, channelPeak = 0.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            dot += (double) buffer.getSample (ch, i) * padded[(size_t) (i * oversampling)];
            energy += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
        }

        for (int i = 0; i < m; ++i)
            channelPeak = juce::jmax (channelPeak, (double) std::abs (padded[(size_t) i]));

        // If the output is s times the input, dot is s times energy, so energy / dot undoes the
        // scale. A silent channel has dot 0 and is passed over.
        if (dot > 0.0)
            peak = juce::jmax (peak, channelPeak * energy / dot);
    }

    return peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
}

// Adds the whole buffer before asking for readings, since the momentary and short-term values
// cover the last frames added. Only the first two channels are read.
ReferenceLoudness referenceLoudness (const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto channels = juce::jmin (2, buffer.getNumChannels());
    auto* st = ebur128_init ((unsigned) channels, (unsigned long) rate,
                             EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);

    // libebur128 wants each frame's channels side by side: in stereo, frame 3's right sample goes
    // to index 7.
    std::vector<float> interleaved ((size_t) (buffer.getNumSamples() * channels));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = buffer.getSample (ch, i);

    ebur128_add_frames_float (st, interleaved.data(), (size_t) buffer.getNumSamples());

    ReferenceLoudness r {};
    ebur128_loudness_momentary (st, &r.momentary);
    ebur128_loudness_shortterm (st, &r.shortTerm);
    ebur128_loudness_global (st, &r.integrated);

    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double p = 0.0;
        ebur128_true_peak (st, (unsigned) ch, &p);
        peak = std::max (peak, p);
    }

    r.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -std::numeric_limits<double>::infinity();
    ebur128_destroy (&st);
    return r;
}

} // namespace qm::test
