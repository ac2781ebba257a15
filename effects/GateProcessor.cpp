/*
 * A peak envelope shared by the channels drives an open or closed state, and that state drives a
 * gain ramp applied equally to every channel processed. The envelope, the state, the hold counter
 * and the ramp persist between blocks, so prepare() has to set the detector coefficients before
 * process() runs.
 */
#include "effects/GateProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum GateProcessor::Param : int { threshold, range, attack, hold, release };

void GateProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    detectorAttack = static_cast<float> (onePoleCoeff (0.0001, sampleRate));
    detectorRelease = static_cast<float> (onePoleCoeff (0.03, sampleRate));
    reset();
}

void GateProcessor::reset()
{
    envelope = 0.0f;
    // Starting closed means that the first sound fades in from the floor over the attack time.
    gateGain = 0.0f;
    holdCounter = 0;
    open = false;
}

void GateProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    const auto decibels = [] (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); };
    const float openLevel = decibels (params[Param::threshold]);
    // A threshold of -40 dB opens above 0.01 and closes below about 0.0071; between the two,
    // neither the state nor the counter changes.
    const float closeLevel = decibels (params[Param::threshold] - 3.0);
    const float floor = decibels (params[Param::range]);
    const auto releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::release], 1.0f) * 0.001, sampleRate));
    const auto attackStep = static_cast<float> (1.0 / std::max (params[Param::attack] * 0.001 * sampleRate, 1.0));
    const auto holdLength = static_cast<int> (params[Param::hold] * 0.001 * sampleRate);

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float peak = data.peakAt (i);
        envelope = followPeak (envelope, peak, detectorAttack, detectorRelease);

        if (envelope > openLevel)
        {
            open = true;
            holdCounter = holdLength;
        }
        else if (envelope < closeLevel)
        {
            // The hold runs down only while the envelope is below the closing level, and any
            // sample above the opening level refills it.
            if (holdCounter < 1)
                open = false;
            else
                --holdCounter;
        }

        // Opening is a straight line, 48 equal steps for 1 ms at 48 kHz; closing is an exponential
        // decay.
        gateGain = open ? std::min (gateGain + attackStep, 1.0f) : gateGain * releaseCoeff;
        const float gain = (1.0f - floor) * gateGain + floor;

        for (int ch = 0; ch < channels; ++ch)
            data.channel[ch][i] *= gain;
    }
}

} // namespace qm::effects
