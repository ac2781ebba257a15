/*
 * Turns the stored parameters into the ranges the phaser accepts and hands the block to it. The
 * settings are passed on with each block, and the core smooths the changes. After a reset the
 * first process call sets them and then resets the core once more, since the parameters are known
 * only there.
 */
#include "effects/PhaserProcessor.h"

#include "effects/TwoChannelRun.h"

namespace qm::effects
{

enum PhaserProcessor::Param : int { rate, depth, centre, feedback, mix };

void PhaserProcessor::prepare (double sampleRate, int maxBlockSize, int)
{
    const auto blockSize = static_cast<juce::uint32> (juce::jmax (1, maxBlockSize));
    phaser.prepare ({ sampleRate, blockSize, 2 });
    monoScratch.setSize (2, static_cast<int> (blockSize));
    reset();
}

void PhaserProcessor::reset()
{
    phaser.reset();
    settingsPending = true;
}

void PhaserProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const float* params, const ProcessContext&)
{
    // JUCE's own limits; stored values outside them would trip its assertions.
    phaser.setRate (juce::jlimit (0.01f, 20.0f, params[Param::rate]));
    phaser.setDepth (juce::jlimit (0.0f, 1.0f, params[Param::depth] * 0.01f));
    // Setting this for each block also keeps the centre right after a new sample rate, on which
    // the core's scale depends.
    phaser.setCentreFrequency (juce::jlimit (50.0f, 5000.0f, params[Param::centre]));
    phaser.setFeedback (juce::jlimit (-0.95f, 0.95f, params[Param::feedback] * 0.01f));
    phaser.setMix (juce::jlimit (0.0f, 1.0f, params[Param::mix] * 0.01f));

    if (settingsPending)
    {
        // Must follow the setters, as the jump goes to the targets they have just set.
        phaser.reset();   // lets the smoothed settings jump to their targets
        settingsPending = false;
    }

    runOnTwoChannels (phaser, buffer, startSample, numSamples, monoScratch);
}

} // namespace qm::effects
