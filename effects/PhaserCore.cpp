/*
 * Runs a stereo block through six all-pass stages whose shared frequency is swept by a sine
 * oscillator, with the output fed back into the input and mixed with the dry signal. The setters
 * store values and pass targets to the smoothers; process first computes the sweep for the block
 * at a quarter of the sample rate, then filters sample by sample. Filter state, feedback and the
 * position within the group of four samples carry over between blocks. prepare must come before
 * process, as it sizes the sweep buffer.
 */
#include "effects/PhaserCore.h"

#include <cmath>

namespace qm::effects
{

PhaserCore::PhaserCore()
{
    osc.initialise ([] (float x) { return std::sin (x); });
    dryWet.setMixingRule (juce::dsp::DryWetMixingRule::linear);
    setStageFrequency (stageFrequency);
}

// Each setter ends in update(), as JUCE's do: the smoothers see the same targets in the same order.
void PhaserCore::setRate (float newRateHz)
{
    rate = newRateHz;
    update();
}

void PhaserCore::setDepth (float newDepth)
{
    depth = newDepth;
    update();
}

void PhaserCore::setCentreFrequency (float newCentreHz)
{
    // Kept as a position from 0 to 1 on a logarithmic scale from 20 Hz to maxFrequency(), so about
    // 632 Hz is 0.5 when the top is 20 kHz. The scale depends on the sample rate, so the centre
    // has to be set again after prepare changes it.
    normCentreFrequency = juce::mapFromLog10 (newCentreHz, 20.0f, maxFrequency());
}

void PhaserCore::setFeedback (float newFeedback)
{
    feedback = newFeedback;
    update();
}

void PhaserCore::setMix (float newMix)
{
    mix = newMix;
    update();
}

float PhaserCore::maxFrequency() const noexcept
{
    // Staying below half the sample rate keeps the tangent in setStageFrequency finite and
    // positive. At 32 kHz the top is 15680 Hz.
    return static_cast<float> (juce::jmin (20000.0, 0.49 * sampleRate));
}

void PhaserCore::setStageFrequency (float frequency) noexcept
{
    // JUCE's FirstOrderTPTFilter::update().
    stageFrequency = frequency;
    const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * frequency / sampleRate));
    stageGain = g / (1 + g);
}

void PhaserCore::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Set first, because the stage gain and the smoothing times below are worked out from it.
    sampleRate = spec.sampleRate;
    setStageFrequency (stageFrequency);
    dryWet.prepare (spec);

    auto specDown = spec;
    // The oscillator makes one value for every four samples, so it runs at a quarter of the rate.
    // The extra one in the block size covers a group that is cut short: 5 samples can need 2
    // values.
    specDown.sampleRate /= (double) maxUpdateCounter;
    specDown.maximumBlockSize = specDown.maximumBlockSize / (juce::uint32) maxUpdateCounter + 1;

    osc.prepare (specDown);
    bufferFrequency.setSize (1, (int) specDown.maximumBlockSize, false, false, true);

    // The targets go in before reset, which makes the smoothers jump to them instead of gliding.
    update();
    reset();
}

void PhaserCore::reset()
{
    lastOutput[0] = lastOutput[1] = 0.0f;

    for (auto& stage : stageState)
        stage[0] = stage[1] = 0.0f;

    osc.reset();
    dryWet.reset();
    // This smoother advances once per sweep value, so it gets the reduced rate to keep its 50 ms.
    // The feedback smoothers step with each sample and get the full rate.
    oscVolume.reset (sampleRate / (double) maxUpdateCounter, 0.05);

    for (auto& volume : feedbackVolume)
        volume.reset (sampleRate, 0.05);

    updateCounter = 0;
}

void PhaserCore::update()
{
    osc.setFrequency (rate);
    // The sine runs from -1 to 1, so half the depth makes a depth of 1 cover the whole 0 to 1
    // scale around a centre of 0.5.
    oscVolume.setTargetValue (depth * 0.5f);
    dryWet.setWetMixProportion (mix);

    for (auto& volume : feedbackVolume)
        volume.setTargetValue (feedback);
}

void PhaserCore::process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();
    const auto numSamples = (int) block.getNumSamples();
    jassert (block.getNumChannels() == 2);

    // The sweep moves every fourth sample, counted across blocks.
    int numSamplesDown = 0;

    // Counts the sweep values this block needs by the same rule as the filter loop below, so that
    // k stays within them. Starting at counter 3, 6 samples need 2 values, at indices 1 and 5.
    for (int i = 0, counter = updateCounter; i < numSamples; ++i)
    {
        if (counter == 0)
            ++numSamplesDown;

        if (++counter == maxUpdateCounter)
            counter = 0;
    }

    auto* freqSamples = bufferFrequency.getWritePointer (0);

    if (numSamplesDown > 0)
    {
        auto freqBlock = juce::dsp::AudioBlock<float> (bufferFrequency).getSubBlock (0, (size_t) numSamplesDown);
        // The oscillator adds its wave to what is in the block, so old values must go first.
        freqBlock.clear();
        osc.process (juce::dsp::ProcessContextReplacing<float> (freqBlock));
        freqBlock.multiplyBy (oscVolume);

        // juce::mapToLog10 with its two logarithms taken once.
        const auto logMin = std::log10 (20.0f);
        const auto logMax = std::log10 (maxFrequency());

        for (int i = 0; i < numSamplesDown; ++i)
        {
            // The limit holds the sweep between 20 Hz and maxFrequency() when centre and depth
            // together would pass an end.
            const auto lfo = juce::jlimit (0.0f, 1.0f, freqSamples[i] + normCentreFrequency);
            freqSamples[i] = std::pow (10.0f, lfo * (logMax - logMin) + logMin);
        }
    }

    // The dry signal must be taken before the loop overwrites the block.
    dryWet.pushDrySamples (block);

    float* const left = block.getChannelPointer (0);
    float* const right = block.getChannelPointer (1);
    float state[numStages][2];
    std::copy (&stageState[0][0], &stageState[0][0] + 2 * numStages, &state[0][0]);
    float last[2] = { lastOutput[0], lastOutput[1] };
    float g = stageGain;
    int counter = updateCounter;
    int k = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (counter == 0)
        {
            setStageFrequency (freqSamples[k++]);
            g = stageGain;
        }

        // The feedback is the previous output sample, already scaled by the smoothed amount, and
        // is subtracted.
        float out[2] = { left[i] - last[0], right[i] - last[1] };

        for (int n = 0; n < numStages; ++n)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                // JUCE's all-pass: v = G (x - s), y = v + s, s = y + v, out 2 y - x.
                auto& s = state[n][ch];
                const float v = g * (out[ch] - s);
                const float y = v + s;
                s = y + v;
                out[ch] = 2 * y - out[ch];
            }
        }

        left[i] = out[0];
        right[i] = out[1];
        last[0] = out[0] * feedbackVolume[0].getNextValue();
        last[1] = out[1] * feedbackVolume[1].getNextValue();

        if (++counter == maxUpdateCounter)
            counter = 0;
    }

    // Puts the local copies back, so the next block goes on from the same state.
    std::copy (&state[0][0], &state[0][0] + 2 * numStages, &stageState[0][0]);
    lastOutput[0] = last[0];
    lastOutput[1] = last[1];

    dryWet.mixWetSamples (block);
    updateCounter = (updateCounter + numSamples) % maxUpdateCounter;
}

} // namespace qm::effects
