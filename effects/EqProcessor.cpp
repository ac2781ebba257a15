/*
 * Filters audio through up to eight biquad sections in series, chosen afresh for each block. A
 * block first brings the coefficients up to date, then collects pointers to the sections whose
 * settings have an effect, and runs those over the channels together. Coefficients are recomputed
 * when a parameter differs from the copy kept from the last update, so steady settings cost a
 * comparison of fourteen values.
 */
#include "effects/EqProcessor.h"

#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

// The order is the layout of the parameter block. Each band takes three consecutive places, which
// isBandOn relies on.
enum EqProcessor::Param : int { lowCut, b1Freq, b1Gain, b1Q, b2Freq, b2Gain, b2Q, b3Freq, b3Gain, b3Q, b4Freq, b4Gain, b4Q, highCut };

namespace
{
    // Two sections of these Q values make a fourth-order Butterworth response.
    constexpr double butterworthQ1 = 0.5412;
    // At the cutoff a section's gain equals its Q, so the pair gives 0.5412 * 1.3066 = 0.707, or 3
    // dB down.
    constexpr double butterworthQ2 = 1.3066;

    // The floor keeps Q above zero, because the usual biquad formulas divide by it.
    double limitQ (float q) noexcept   { return std::max (static_cast<double> (q), 0.05); }

    bool isLowCutOn (const float* p) noexcept    { return p[EqProcessor::lowCut] > 20.5f; }
    bool isHighCutOn (const float* p) noexcept   { return p[EqProcessor::highCut] < 19900.0f; }
    // Band 2, the third, reads index 2 + 3 * 2 = 8, which is b3Gain. The absolute value lets cuts
    // count as well as boosts.
    bool isBandOn (const float* p, int band) noexcept   { return std::abs (p[EqProcessor::b1Gain + 3 * band]) > 0.01f; }
}

void EqProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    reset();
    // No frequency is -1, so the next block recomputes the coefficients for the new sample rate
    // even if the parameters are the same.
    lastParams.fill (-1.0f);
}

void EqProcessor::reset()
{
    for (auto& f : filters)
        f.reset();
}

void EqProcessor::updateFilters (const float* p) noexcept
{
    bool changed = false;

    for (int i = 0; i < numParams; ++i)
        changed = changed || ! (p[i] == lastParams[static_cast<size_t> (i)]);   // a NaN counts as a change

    if (! changed)
        return;

    std::copy (p, p + numParams, lastParams.begin());

    const auto freq = [this] (float f) { return limitFrequency (f, sampleRate); };

    // Sections that are switched off get coefficients too, so process can add one without further
    // setup.
    filters[0].setHighPass (sampleRate, freq (p[lowCut]), butterworthQ1);
    filters[1].setHighPass (sampleRate, freq (p[lowCut]), butterworthQ2);
    filters[2].setLowShelf (sampleRate, freq (p[b1Freq]), p[b1Gain], limitQ (p[b1Q]));
    filters[3].setPeaking (sampleRate, freq (p[b2Freq]), p[b2Gain], limitQ (p[b2Q]));
    filters[4].setPeaking (sampleRate, freq (p[b3Freq]), p[b3Gain], limitQ (p[b3Q]));
    filters[5].setHighShelf (sampleRate, freq (p[b4Freq]), p[b4Gain], limitQ (p[b4Q]));
    filters[6].setLowPass (sampleRate, freq (p[highCut]), butterworthQ1);
    filters[7].setLowPass (sampleRate, freq (p[highCut]), butterworthQ2);
}

void EqProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           const float* params, const ProcessContext&)
{
    updateFilters (params);

    // The sections that are on, in order, run together over both channels.
    Biquad* active[8];
    // Two low cuts, four bands and two high cuts add up to eight, so the array cannot overflow.
    int numActive = 0;

    auto add = [&] (size_t index) { active[numActive++] = &filters[index]; };

    if (isLowCutOn (params))
    {
        add (0);
        add (1);
    }

    for (int band = 0; band < 4; ++band)
        if (isBandOn (params, band))
            add (static_cast<size_t> (2 + band));

    if (isHighCutOn (params))
    {
        add (6);
        add (7);
    }

    const auto channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    float* data[2] = { buffer.getWritePointer (0, startSample), channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr };
    Biquad::processCascade (active, numActive, data, channels, numSamples);
}

} // namespace qm::effects
