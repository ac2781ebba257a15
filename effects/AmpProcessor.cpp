/*
 * Runs the first two channels in place through an input high-pass, a shaper, four tone filters and
 * up to five cabinet filters, then applies the output level. process() first hands the parameters
 * to updateFilters(), which redesigns all ten filters, but only when a value differs from the
 * stored copy. prepare() spoils that copy so that the next block designs for the new rate, while
 * reset() clears signal state and keeps the coefficients.
 */
#include "effects/AmpProcessor.h"

#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum AmpProcessor::Param : int { gain, bass, mid, treble, presence, master, cabinet };

namespace
{
    enum class Kind { highPass, peaking, lowPass };

    struct CabinetFilter
    {
        Kind kind;
        double frequency, gainDb, q;
    };

    // Three speaker voicings; any index from 2 on (except "Off") sounds as the bass cabinet.
    constexpr CabinetFilter cabinets[3][5] =
    {
        { { Kind::highPass, 80, 0, 0.8 }, { Kind::peaking, 2500, 3, 1.2 }, { Kind::lowPass, 5000, 0, 0.7 },
          { Kind::lowPass, 5500, 0, 0.9 }, { Kind::lowPass, 7000, 0, 0.7 } },
        { { Kind::highPass, 70, 0, 1.1 }, { Kind::peaking, 120, 3, 1.0 }, { Kind::lowPass, 4500, 0, 0.7 },
          { Kind::lowPass, 4500, 0, 1.0 }, { Kind::lowPass, 5000, 0, 0.7 } },
        { { Kind::highPass, 40, 0, 0.8 }, { Kind::peaking, 90, 2, 1.0 }, { Kind::lowPass, 3000, 0, 0.7 },
          { Kind::lowPass, 3500, 0, 0.9 }, { Kind::lowPass, 4500, 0, 0.7 } },
    };

    // Negative choices land on row 2 as well, so the index stays inside the table whatever the
    // parameter holds.
    int cabinetRow (float cabinetParam) noexcept
    {
        const int index = choiceIndex (cabinetParam);
        return index == 0 || index == 1 ? index : 2;
    }
}

void AmpProcessor::prepare (double newSampleRate, int maxBlockSize, int)
{
    sampleRate = newSampleRate;
    shaper.prepare (sampleRate, maxBlockSize);
    reset();
    // Tone settings run from 0 to 10, so -1 can't match them and the next updateFilters() call
    // sees a change.
    lastParams.fill (-1.0f);
}

void AmpProcessor::reset()
{
    shaper.reset();

    for (auto& f : filters)
        f.reset();
}

double AmpProcessor::getLatencySeconds() const
{
    return shaper.getLatencySeconds();
}

void AmpProcessor::updateFilters (const float* p) noexcept
{
    bool changed = false;

    // A NaN equals nothing, not even its stored copy, so it forces a redesign on each call.
    for (int i = 0; i < numParams; ++i)
        changed = changed || ! (p[i] == lastParams[static_cast<size_t> (i)]);

    if (! changed)
        return;

    std::copy (p, p + numParams, lastParams.begin());

    const double sr = sampleRate;
    const auto freq = [sr] (double f) { return limitFixedFrequency (f, sr); };

    filters[0].setHighPass (sr, freq (70.0), 0.7071);
    // Settings of 0 to 10 become -12 to +12 dB: bass at 7.5 gives 2.5 * 2.4 = 6 dB.
    filters[1].setLowShelf (sr, freq (120.0), (p[Param::bass] - 5.0) * 2.4, 0.7);
    filters[2].setPeaking (sr, freq (700.0), (p[Param::mid] - 5.0) * 2.4, 0.7);
    filters[3].setHighShelf (sr, freq (3000.0), (p[Param::treble] - 5.0) * 2.4, 0.7);
    // Presence has half that range: 10 gives 5 * 1.2 = 6 dB.
    filters[4].setHighShelf (sr, freq (5000.0), (p[Param::presence] - 5.0) * 1.2, 0.7);

    const auto& cabinet = cabinets[cabinetRow (p[Param::cabinet])];

    for (int i = 0; i < 5; ++i)
    {
        const auto& c = cabinet[i];
        auto& f = filters[static_cast<size_t> (5 + i)];

        switch (c.kind)
        {
            case Kind::highPass: f.setHighPass (sr, freq (c.frequency), c.q); break;
            case Kind::peaking:  f.setPeaking (sr, freq (c.frequency), c.gainDb, c.q); break;
            case Kind::lowPass:  f.setLowPass (sr, freq (c.frequency), c.q); break;
        }
    }
}

void AmpProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                            const float* params, const ProcessContext&)
{
    if (buffer.getNumChannels() < 2)
        return;

    // Kept up to date also while the cabinet is off.
    updateFilters (params);

    if (numSamples <= 0)
        return;

    float* data[2] = { buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample) };

    Biquad* const input[] = { &filters[0] };
    Biquad::processCascade (input, 1, data, 2, numSamples);

    // A gain of 50 gives 27 dB, a factor of about 22.4.
    const auto drive = static_cast<float> (std::pow (10.0, (params[Param::gain] * 0.42 + 6.0) / 20.0));   // 6 ... 48 dB
    shaper.process (buffer, startSample, numSamples, drive, 2, 0.15f);

    // One past the last filter in use. Filter 0 has already run ahead of the shaper, so the
    // cascade below gets 4 sections with the cabinet off and 9 with it on, which still fits one
    // run of Biquad::maxCascade.
    const size_t lastFilter = choiceIndex (params[Param::cabinet]) == cabinetOff ? 5 : filters.size();
    const auto level = static_cast<float> (0.7 * std::pow (10.0, params[Param::master] / 20.0));

    // The tone stack (and cabinet) sections from filter 1 on.
    std::array<Biquad*, 9> sections;

    for (size_t k = 0; k < sections.size(); ++k)
        sections[k] = &filters[k + 1];

    Biquad::processCascade (sections.data(), (int) lastFilter - 1, data, 2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::multiply (data[ch], level, numSamples);
}

} // namespace qm::effects
