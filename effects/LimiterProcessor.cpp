/*
 * Each input sample is amplified, stored in a delay line and turned into the gain its peak needs.
 * The smallest such gain in the look-ahead window becomes the target of a smoother, whose result
 * scales the delayed samples. The queue, the lines and the smoother advance together once per
 * sample, so reset() restarts them together.
 */
#include "effects/LimiterProcessor.h"

#include "effects/ChannelPointers.h"
#include "effects/Dsp.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum LimiterProcessor::Param : int { ceiling, release, gain };

void LimiterProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    lookAhead = std::max (1, static_cast<int> (std::lround (sampleRate * 0.0015)));

    for (auto& line : lines)
        line.setMaximumDelay (lookAhead + 2);

    // Only the size of the ring matters here: with queueSize at 0, the filler entries are
    // overwritten before they are read.
    queue.assign (static_cast<size_t> (lookAhead + 1), WindowEntry { 1.0f, 0 });
    reset();
}

void LimiterProcessor::reset()
{
    for (auto& line : lines)
        line.clear();

    queueFront = 0;
    queueSize = 0;
    sampleCounter = 0;
    smoothedGain = 1.0f;
}

double LimiterProcessor::getLatencySeconds() const
{
    return lookAhead / sampleRate;
}

// For gains 1, 0.5 and 0.8 in turn, 0.5 removes the 1 and 0.8 queues behind it, so 0.5 is returned
// until it ages out and 0.8 takes over. One removal at the front per call is enough, because
// entries have distinct sample numbers and each call adds just one.
float LimiterProcessor::pushAndTakeSmallest (float gain) noexcept
{
    const int capacity = static_cast<int> (queue.size());
    // The front index and the queue size add up to less than twice the capacity, so one
    // subtraction wraps any index.
    const auto wrap = [capacity] (int index) { return index >= capacity ? index - capacity : index; };

    // The front leaves once it is lookAhead + 1 samples old: the window no longer holds it.
    if (queueSize > 0 && sampleCounter - queue[static_cast<size_t> (queueFront)].sample >= static_cast<std::uint32_t> (capacity))
    {
        queueFront = wrap (queueFront + 1);
        --queueSize;
    }

    // Entries no smaller than the new gain can never be the minimum again: it outlives them.
    while (queueSize > 0 && queue[static_cast<size_t> (wrap (queueFront + queueSize - 1))].gain >= gain)
        --queueSize;

    queue[static_cast<size_t> (wrap (queueFront + queueSize))] = { gain, sampleCounter++ };
    ++queueSize;

    return queue[static_cast<size_t> (queueFront)].gain;
}

void LimiterProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0 || queue.empty())
        return;

    const auto ceiling = static_cast<float> (std::pow (10.0, params[Param::ceiling] / 20.0));
    const auto inputGain = static_cast<float> (std::pow (10.0, params[Param::gain] / 20.0));
    const auto releaseCoeff = static_cast<float> (onePoleCoeff (std::max (params[Param::release], 1.0f) * 0.001, sampleRate));
    // The look-ahead as a real number: an integer fifth would be 0 for short look-aheads.
    const auto attackCoeff = static_cast<float> (std::exp (-1.0 / (lookAhead / 5.0)));
    const auto readDelay = static_cast<float> (std::min (lookAhead, static_cast<int> (lines[0].buffer.size()) - 3));

    const ChannelPointers data (buffer, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < channels; ++ch)
        {
            const float v = inputGain * data.channel[ch][i];
            lines[ch].push (v);
            peak = std::max (peak, std::abs (v));
        }

        // A peak of 2 under a ceiling of 1 asks for a gain of 0.5. Both channels share the target,
        // which keeps the stereo balance.
        const float target = pushAndTakeSmallest (peak > ceiling ? ceiling / peak : 1.0f);
        const float coeff = smoothedGain > target ? attackCoeff : releaseCoeff;
        // The attack's time constant is a fifth of the look-ahead, so after lookAhead steps about
        // 0.7 % of the distance to the target remains; the clamp below catches what that lets
        // through.
        smoothedGain = coeff * (smoothedGain - target) + target;
        const float applied = std::min (smoothedGain, 1.0f);

        for (int ch = 0; ch < channels; ++ch)
            data.channel[ch][i] = std::clamp (lines[ch].read (readDelay) * applied, -ceiling, ceiling);
    }
}

} // namespace qm::effects
