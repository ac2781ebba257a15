/*
 * Simulates a rotating speaker in place on the first two channels. Their driven mono sum is split
 * by a low-pass and a high-pass; the low part only changes level, while the high part also runs
 * through a short delay whose two read points swing in opposite directions. Both rotation speeds
 * glide towards their targets at every sample. prepare() must come before process(), and it alone
 * sets the speeds back to slow.
 */
#include "effects/RotaryProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum RotaryProcessor::Param : int { speed, accel, drive, mix };

namespace
{
    constexpr float slowHornHz = 0.8f, fastHornHz = 6.7f, slowDrumHz = 0.7f, fastDrumHz = 5.8f;
}

void RotaryProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    // The reads reach 1.45 ms at most, well within these 10 ms.
    hornLine.setMaximumDelay (wholeSamples (0.01, sampleRate));
    drumFilter.setLowPass (sampleRate, limitFixedFrequency (800.0, sampleRate));
    hornFilter.setHighPass (sampleRate, limitFixedFrequency (800.0, sampleRate));
    hornHz = slowHornHz;
    drumHz = slowDrumHz;
    reset();
}

void RotaryProcessor::reset()
{
    hornLine.clear();
    drumFilter.reset();
    hornFilter.reset();
}

void RotaryProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const float* params, const ProcessContext&)
{
    // Mono buffers pass through unchanged.
    if (buffer.getNumChannels() < 2)
        return;

    const bool fast = choiceIndex (params[Param::speed]) == 1;
    const double spin = std::max (params[Param::accel], 0.05f);
    // The horn gets 0.6 times the spin-up time and the drum 1.6 times, so the drum lags behind.
    const auto hornStep = static_cast<float> (1.0 - onePoleCoeff (spin * 0.6, sampleRate));
    const auto drumStep = static_cast<float> (1.0 - onePoleCoeff (spin * 1.6, sampleRate));
    const float hornTarget = fast ? fastHornHz : slowHornHz;
    const float drumTarget = fast ? fastDrumHz : slowDrumHz;
    const float driveGain = params[Param::drive] * 0.04f + 1.0f;
    // Dividing by this maps a full-scale 1 back to 1 at any drive.
    const float norm = std::tanh (driveGain);
    const float wet = params[Param::mix] * 0.01f;
    const auto centre = static_cast<float> (0.0012 * sampleRate);
    // At 48 kHz the delay swings 12 samples around 57.6. At 6.7 Hz that bends the pitch by about 1
    // %, or 18 cents.
    const auto swingDepth = static_cast<float> (0.00025 * sampleRate);
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = buffer.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        hornHz += (hornTarget - hornHz) * hornStep;
        drumHz += (drumTarget - drumHz) * drumStep;
        const float hs = std::sin (twoPi * advancePhase (hornPhase, hornHz, sampleRate));
        const float ds = std::sin (twoPi * advancePhase (drumPhase, drumHz, sampleRate));

        const float inL = left[i], inR = right[i];
        const float a = std::tanh ((inL + inR) * 0.5f * driveGain) / norm;
        const float drum = drumFilter.tick (a, 0);
        const float horn = hornFilter.tick (a, 0);

        hornLine.push (horn);
        const float swing = hs * swingDepth;
        const float hornL = hornLine.read (centre + swing);
        const float hornR = hornLine.read (centre - swing);

        // The level terms have opposite signs on the two sides, so one side swells as the other
        // fades: the drum between 0.7 and 1, the horn between 0.5 and 1.
        left[i] = ((0.85f + 0.15f * ds) * drum + (0.75f + 0.25f * hs) * hornL) * wet + (1.0f - wet) * inL;
        right[i] = ((0.85f - 0.15f * ds) * drum + (0.75f - 0.25f * hs) * hornR) * wet + (1.0f - wet) * inR;
    }
}

} // namespace qm::effects
