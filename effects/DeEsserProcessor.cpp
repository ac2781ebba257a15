/*
 * Turns all processed channels down by one shared gain, measured on a band-passed copy of the
 * signal. process follows the louder filtered channel with an envelope, changes its excess over
 * the threshold into a gain and applies that to the unfiltered samples in place. prepare must come
 * first, as it derives the detector's coefficients from the sample rate.
 */
#include "effects/DeEsserProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum DeEsserProcessor::Param : int { frequency, threshold, amount };

void DeEsserProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    detectorAttack = static_cast<float> (onePoleCoeff (0.0005, sampleRate));
    detectorRelease = static_cast<float> (onePoleCoeff (0.04, sampleRate));
    reset();
    // Makes the next process call tune the filter for the new rate.
    lastFrequency = -1.0f;
}

void DeEsserProcessor::reset()
{
    envelope = 0.0f;
    bandPass.reset();
}

void DeEsserProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    if (! (params[Param::frequency] == lastFrequency))
    {
        lastFrequency = params[Param::frequency];
        bandPass.setBandPass (sampleRate, limitFrequency (params[Param::frequency], sampleRate), 1.0);
    }

    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    const float threshold = params[Param::threshold], amount = params[Param::amount];

    const ChannelPointers data (buffer, startSample);

    // A local copy of the detector filter stays in registers (the member could alias the samples).
    auto detector = bandPass;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
            peak = std::max (peak, std::abs (detector.tick (data.channel[ch][i], ch)));

        envelope = followPeak (envelope, peak, detectorAttack, detectorRelease);

        // The floor of 1.0e-9 (-180 dB) keeps silence from reaching log10 as zero.
        const float over = 20.0f * std::log10 (std::max (envelope, 1.0e-9f)) - threshold;
        const float reduction = std::max (0.0f, std::min (over, amount));
        const float gain = std::pow (10.0f, -reduction / 20.0f);

        for (int ch = 0; ch < channels; ++ch)
            data.channel[ch][i] *= gain;
    }

    // Stores the filter's history; without this, each block would start from an outdated state.
    bandPass = detector;
}

} // namespace qm::effects
