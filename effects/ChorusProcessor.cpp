/*
 * Converts the parameters to JUCE's units on each call and runs its chorus in place. prepare has
 * to come first: it sizes the scratch buffer and, through reset, sets settingsPending, which the
 * next process call uses up.
 */
#include "effects/ChorusProcessor.h"

#include "effects/TwoChannelRun.h"

namespace qm::effects
{

// Indexes into params, in the order of the "chorus" specs in coreDefinitions; the two must change
// together.
enum ChorusProcessor::Param : int { rate, depth, delay, feedback, mix };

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

    // This has to follow the setters: the reset jumps to the targets they have just set.
    if (settingsPending)
    {
        chorus.reset();   // lets the smoothed settings jump to their targets
        settingsPending = false;
    }

    runOnTwoChannels (chorus, buffer, startSample, numSamples, monoScratch);
}

} // namespace qm::effects
