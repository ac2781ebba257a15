#include "effects/CompressorProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum CompressorProcessor::Param : int { threshold, ratio, attack, release, knee, makeup, mix };

void CompressorProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    reset();
}

void CompressorProcessor::reset()
{
    envelope = 0.0f;
}

float CompressorProcessor::gainChangeDb (float overshootDb, float ratio, float kneeDb) noexcept
{
    const float slope = 1.0f / std::max (ratio, 1.0f) - 1.0f;

    if (kneeDb > 0.0f && kneeDb * 0.5f > std::abs (overshootDb))
    {
        const float intoKnee = overshootDb + kneeDb * 0.5f;
        return slope * intoKnee * intoKnee / (2.0f * kneeDb);
    }

    return overshootDb > 0.0f ? slope * overshootDb : 0.0f;
}

void CompressorProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                   const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    const float threshold = params[Param::threshold], ratio = params[Param::ratio], knee = params[Param::knee];
    const auto attackCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::attack], 0.01f) * 0.001, sampleRate));
    const auto releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::release], 0.01f) * 0.001, sampleRate));
    const auto makeup = static_cast<float> (std::pow (10.0, params[Param::makeup] / 20.0));
    const float wet = params[Param::mix] * 0.01f;

    // Below the knee the curve gives exactly 0 dB, a gain of exactly 1. A level this far under the
    // knee's foot is there whatever the rounding of the dB conversion (off by far less than the
    // margin), so the comparison in the linear domain gives the same samples without the logarithm.
    const float kneeFootDb = knee > 0.0f ? -knee * 0.5f : 0.0f;
    const auto belowKnee = static_cast<float> (std::pow (10.0, (kneeFootDb + threshold - 0.01) / 20.0));

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        const float peak = data.peakAt (i);
        envelope = followPeak (envelope, peak, attackCoeff, releaseCoeff);

        const float level = std::max (envelope, 1.0e-9f);
        float gain = 1.0f;

        if (! (level <= belowKnee))
        {
            const float overshoot = 20.0f * std::log10 (level) - threshold;
            gain = std::pow (10.0f, gainChangeDb (overshoot, ratio, knee) / 20.0f);
        }

        const float wetGain = gain * makeup * wet;

        for (int ch = 0; ch < channels; ++ch)
            data.channel[ch][i] = data.channel[ch][i] * wetGain + data.channel[ch][i] * (1.0f - wet);
    }
}

} // namespace qm::effects
