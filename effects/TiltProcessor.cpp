/*
 * Passes each channel through one high shelf and lowers the result by half the tilt. The shelf is
 * redesigned only when tilt or pivot changes, and its memory runs on between blocks until reset().
 */
#include "effects/TiltProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum TiltProcessor::Param : int { tilt, pivot };

void TiltProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    // Values outside the usual settings, so the next block designs the shelf for the new sample
    // rate.
    lastTilt = lastPivot = -1000.0f;
    reset();
}

void TiltProcessor::reset()
{
    shelf.reset();
}

void TiltProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const float* params, const ProcessContext&)
{
    if (! (params[Param::tilt] == lastTilt && params[Param::pivot] == lastPivot))
    {
        lastTilt = params[Param::tilt];
        lastPivot = params[Param::pivot];
        shelf.setHighShelf (sampleRate, limitFrequency (lastPivot, sampleRate), lastTilt);
    }

    // A tilt of +6 gives 10 to the power -0.15, about 0.71.
    const auto gain = static_cast<float> (std::pow (10.0, -params[Param::tilt] * 0.5 / 20.0));
    const ChannelPointers data (buffer, startSample);

    for (int ch = 0; ch < data.count; ++ch)
        for (int i = 0; i < numSamples; ++i)
            data.channel[ch][i] = gain * shelf.tick (data.channel[ch][i], ch);
}

} // namespace qm::effects
