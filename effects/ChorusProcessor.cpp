#include "effects/ChorusProcessor.h"

#include "effects/Dsp.h"

namespace qm::effects
{

namespace
{
    enum Param { rate, depth, delay, feedback, mix };
}

void ChorusProcessor::prepare (double sampleRate, int maxBlockSize, int)
{
    const auto blockSize = static_cast<juce::uint32> (juce::jmax (1, maxBlockSize));
    chorus.prepare ({ sampleRate, blockSize, 2 });
    monoScratch.setSize (2, static_cast<int> (blockSize));
    reset();
}

void ChorusProcessor::reset()
{
    chorus.reset();
    settingsPending = true;
}

void ChorusProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const float* params, const ProcessContext&)
{
    // JUCE's own limits; stored values outside them would trip its assertions.
    chorus.setRate (juce::jlimit (0.01f, 20.0f, params[Param::rate]));
    chorus.setDepth (juce::jlimit (0.0f, 1.0f, params[Param::depth] * 0.01f));
    chorus.setCentreDelay (juce::jlimit (1.0f, 99.0f, params[Param::delay]));
    chorus.setFeedback (juce::jlimit (-0.95f, 0.95f, params[Param::feedback] * 0.01f));
    chorus.setMix (juce::jlimit (0.0f, 1.0f, params[Param::mix] * 0.01f));

    if (settingsPending)
    {
        chorus.reset();   // lets the smoothed settings jump to their targets
        settingsPending = false;
    }

    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    if (channels == 2)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2,
                                            static_cast<size_t> (startSample), static_cast<size_t> (numSamples));
        chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
        return;
    }

    // Channel 0 also stands in for the missing right channel; only channel 0 comes back.
    monoScratch.copyFrom (0, 0, buffer, 0, startSample, numSamples);
    monoScratch.copyFrom (1, 0, buffer, 0, startSample, numSamples);
    juce::dsp::AudioBlock<float> block (monoScratch.getArrayOfWritePointers(), 2, 0, static_cast<size_t> (numSamples));
    chorus.process (juce::dsp::ProcessContextReplacing<float> (block));
    buffer.copyFrom (0, startSample, monoScratch, 0, 0, numSamples);
}

} // namespace qm::effects
