/*
 * Delays up to two channels with a circular buffer as long as the delay, swapping each sample with
 * the one stored a full round earlier. initialise sizes the buffer, so it has to run before
 * applyToBuffer.
 */
#include "engine/testing/TestDelayPlugin.h"

namespace qm::eng::testing
{

TestDelayPlugin::TestDelayPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    latencySamples.referTo (state, "latencySamples", getUndoManager(), 37);
    reportsLatency.referTo (state, "reportsLatency", getUndoManager(), true);
}

TestDelayPlugin::~TestDelayPlugin()
{
    notifyListenersOfDeletion();
}

void TestDelayPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    line.setSize (2, juce::jmax (1, latencySamples.get()));
    reset();
}

void TestDelayPlugin::reset()
{
    line.clear();
    writePos = 0;
}

double TestDelayPlugin::getLatencySeconds()
{
    // Only the report depends on the switch; the audio is delayed either way.
    return reportsLatency.get() ? latencySamples.get() / sampleRate : 0.0;
}

void TestDelayPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    ++blocksProcessed;
    // Keeps writePos inside the buffer: raising 37 to 100 still delays by 37 until the next
    // initialise.
    auto delay = juce::jmin (latencySamples.get(), line.getNumSamples());

    if (rc.destBuffer == nullptr || delay <= 0)
        return;

    auto numChannels = juce::jmin (2, rc.destBuffer->getNumChannels());

    for (int i = 0; i < rc.bufferNumSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* data = rc.destBuffer->getWritePointer (ch, rc.bufferStartSample + i);
            auto delayed = line.getSample (ch, writePos);
            line.setSample (ch, writePos, *data);
            *data = delayed;
        }

        // Both channels share this position, so it moves after the channel loop.
        writePos = (writePos + 1) % delay;
    }
}

} // namespace qm::eng::testing
