/*
 * Shifts the pitch of a block in stereo scratch buffers and blends the result back into the
 * caller's buffer. prepare() must run first: it sizes those buffers and the dry path's delay, and
 * ends in reset(), which clears both signal paths together. process() hands the stretcher a shift
 * only when it changes.
 */
#include "effects/PitchProcessor.h"

#include "effects/Dsp.h"

namespace qm::effects
{

enum PitchProcessor::Param : int { semitones, cents, mix };

void PitchProcessor::prepare (double newSampleRate, int maxBlockSize, int)
{
    sampleRate = newSampleRate;
    maxBlock = std::max (1, maxBlockSize);
    stretcher.prepare (sampleRate, maxBlock, Stretcher::Use::pitchShifter);
    inBuffer.setSize (2, maxBlock);
    outBuffer.setSize (2, maxBlock);

    dryMix.prepare (stretcher.getLatencySamples());

    // Forgets the last shift, so the next process() sends it again to the newly prepared
    // stretcher.
    lastShift = 1000.0f;
    reset();
}

void PitchProcessor::reset()
{
    stretcher.reset();

    dryMix.clear();
}

double PitchProcessor::getLatencySeconds() const
{
    return stretcher.getLatencySamples() / sampleRate;
}

void PitchProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                              const float* params, const ProcessContext&)
{
    // 2 semitones and -50 cents give 1.5.
    const float shift = params[Param::semitones] + params[Param::cents] * 0.01f;

    if (! (shift == lastShift))   // a NaN counts as a change
    {
        lastShift = shift;
        stretcher.setShift (shift);
    }

    const int channels = channelsToProcess (buffer);

    if (channels == 0 || numSamples <= 0)
        return;

    const float wet = params[Param::mix] * 0.01f;

    // With maxBlock 512, a block of 1,200 samples runs as 512, 512 and 176, so the scratch buffers
    // are never overrun.
    for (int done = 0; done < numSamples; done += maxBlock)
    {
        const int chunk = std::min (maxBlock, numSamples - done);
        const int at = startSample + done;

        // A mono buffer feeds both shifter channels.
        inBuffer.copyFrom (0, 0, buffer, 0, at, chunk);
        inBuffer.copyFrom (1, 0, buffer, channels - 1, at, chunk);
        stretcher.process (inBuffer.getArrayOfReadPointers(), outBuffer.getArrayOfWritePointers(), chunk);
        dryMix.process (buffer, channels, at, chunk, outBuffer, wet);
    }
}

} // namespace qm::effects
