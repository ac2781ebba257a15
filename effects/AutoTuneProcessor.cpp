/*
 * Feeds the input to a pitch detector and a pitch shifter in chunks, and turns the detected pitch
 * into a new shift after every 128 samples. process() copies a chunk to inBuffer, shifts it into
 * outBuffer and has dryMix blend the result over the input. analyse() then moves currentShift
 * towards the correction and passes it to the stretcher. untilAnalysis carries on between calls,
 * so the host's block size doesn't move the analysis points.
 */
#include "effects/AutoTuneProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

enum AutoTuneProcessor::Param : int { key, scale, retune, amount, mix };

namespace
{
    // A choice truncated to a whole number in [0, last]; NaN gives 0.
    int truncatedChoice (float value, int last) noexcept
    {
        return static_cast<int> (juce::jlimit (0.0f, static_cast<float> (last), value == value ? value : 0.0f));
    }
}

void AutoTuneProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    stretcher.prepare (sampleRate, analysisInterval, Stretcher::Use::autoTune);
    // The stretcher is prepared first because the detector here and dryMix below take their
    // look-ahead and latency from it.
    detector.prepare (sampleRate, stretcher.getLookAheadSamples());
    inBuffer.setSize (2, analysisInterval);
    outBuffer.setSize (2, analysisInterval);
    dryMix.prepare (stretcher.getLatencySamples());
    reset();
}

void AutoTuneProcessor::reset()
{
    stretcher.setShift (0.0);
    stretcher.reset();
    detector.reset();
    snapper.release();
    dryMix.clear();
    untilAnalysis = analysisInterval;
    currentShift = 0.0f;
}

double AutoTuneProcessor::getLatencySeconds() const
{
    return stretcher.getLatencySamples() / sampleRate;
}

void AutoTuneProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                 const float* params, const ProcessContext&)
{
    const int channels = channelsToProcess (buffer);

    if (channels == 0 || numSamples <= 0)
        return;

    const float wet = params[Param::mix] * 0.01f;

    // Chunks never cross an analysis point, so a new shift applies from the next chunk on.
    for (int done = 0; done < numSamples;)
    {
        // With 100 samples left to the next analysis, a block of 256 is split into 100, 128 and
        // 28. No chunk exceeds analysisInterval, the size of both buffers.
        const int chunk = std::min (untilAnalysis, numSamples - done);
        const int at = startSample + done;

        // A mono buffer feeds both shifter channels.
        inBuffer.copyFrom (0, 0, buffer, 0, at, chunk);
        inBuffer.copyFrom (1, 0, buffer, channels - 1, at, chunk);

        const auto* left = inBuffer.getReadPointer (0);
        const auto* right = inBuffer.getReadPointer (1);

        for (int i = 0; i < chunk; ++i)
            detector.push ((right[i] + left[i]) * 0.5f);

        stretcher.process (inBuffer.getArrayOfReadPointers(), outBuffer.getArrayOfWritePointers(), chunk);
        dryMix.process (buffer, channels, at, chunk, outBuffer, wet);
        done += chunk;

        if ((untilAnalysis -= chunk) == 0)
        {
            untilAnalysis = analysisInterval;
            analyse (params);
        }
    }
}

void AutoTuneProcessor::analyse (const float* params) noexcept
{
    const double hz = detector.estimate();
    double tauMs = 30.0;   // without a pitch the shift eases back to none
    float target = 0.0f;

    if (hz > 0.0)
    {
        tauMs = params[Param::retune] * 0.5;
        // 440 Hz is note 69 and 452.9 Hz about 69.5. If that snaps to 69 with amount at 80, the
        // target is -0.5 * 0.8 = -0.4 semitones.
        const auto midi = static_cast<float> (12.0 * std::log2 (hz / 440.0) + 69.0);
        const int note = snapper.snap (midi, truncatedChoice (params[Param::key], 11), truncatedChoice (params[Param::scale], 2));
        target = (static_cast<float> (note) - midi) * params[Param::amount] * 0.01f;
    }
    else
    {
        snapper.release();
    }

    const double intervalMs = analysisInterval * 1000.0 / sampleRate;
    // At 48000 Hz the interval is 2.67 ms, so a tau of 10 ms covers about 23% of the remaining
    // distance per analysis. A tau of 0.5 ms or less jumps straight to the target, which also
    // keeps 0 out of the division.
    const auto coef = static_cast<float> (tauMs <= 0.5 ? 1.0 : 1.0 - std::exp (-intervalMs / tauMs));
    const float next = currentShift + (target - currentShift) * coef;
    currentShift = std::isfinite (next) ? next : 0.0f;   // a stored "nan" must not stick
    stretcher.setShift (currentShift);
}

} // namespace qm::effects
