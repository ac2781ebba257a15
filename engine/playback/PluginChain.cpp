/*
 * Runs a chain's steps one after another on one shared buffer, each working on what the step
 * before left there. Sends are also listed apart, so that when tracks run ahead their output can
 * be kept per slot and added to the buses later without running the chain again.
 */
#include "engine/playback/PluginChain.h"

#include "engine/playback/SendStep.h"

namespace qm::eng
{

void PluginChain::add (std::unique_ptr<ChainStep> step)
{
    // The plain pointer stays valid when the chain is moved, because the step itself stays on the
    // heap.
    if (auto* send = dynamic_cast<SendStep*> (step.get()))
        sends.push_back (send);

    steps.push_back (std::move (step));
}

int PluginChain::getLatency() const noexcept
{
    int latency = 0;

    for (auto& step : steps)
        latency += step->getLatency();

    return latency;
}

double PluginChain::getQuietBeforeRest() const
{
    double seconds = 0.0;

    for (auto& step : steps)
    {
        const auto quiet = step->getPlugin().getQuietBeforeRest();

        if (quiet < 0.0)
            return -1.0;

        seconds += quiet;
    }

    return seconds;
}

bool PluginChain::hasSamePluginsAs (const PluginChain& other) const noexcept
{
    if (steps.size() != other.steps.size())
        return false;

    // Compares plug-in objects by address, so two instances of the same kind count as different.
    for (size_t i = 0; i < steps.size(); ++i)
        if (&steps[i]->getPlugin() != &other.steps[i]->getPlugin())
            return false;

    return true;
}

void PluginChain::process (juce::AudioBuffer<float>& buffer, MidiMessageArray& midi, const BlockContext& block,
                           AuxBuses& buses, const float* muteRamp) noexcept
{
    auto n = block.numSamples;
    // Seconds on the edit's timeline: sample 96000 at 48000 Hz starts at 2.0.
    auto startTime = (double) block.editSample / block.sampleRate;

    PluginRenderContext rc;
    rc.destBuffer = &buffer;
    rc.bufferStartSample = 0;
    rc.bufferNumSamples = n;
    rc.bufferForMidiMessages = &midi;
    rc.editTime = TimeRange (startTime, startTime + n / block.sampleRate);
    rc.isPlaying = block.isPlaying;
    rc.isRendering = block.isRendering;

    ChainStep::Context context { buffer, rc, block, buses, muteRamp };

    for (auto& step : steps)
        step->process (context);
}

void PluginChain::reset() noexcept
{
    for (auto& step : steps)
        step->reset();
}

void PluginChain::holdSends (int numSlots, bool outputIsKept)
{
    // Sends only read the buffer: a tap with nothing but sends after it sees the chain's output.
    auto tapIsKept = outputIsKept;

    // Walks from the end, as what follows a send decides whether its tap survives. For plug-in,
    // send A, plug-in, send B with the output kept, B's tap is kept, but the second plug-in may
    // overwrite A's.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    {
        if (auto* send = dynamic_cast<SendStep*> (step->get()))
            send->setHeld (numSlots, tapIsKept);
        else
            tapIsKept = false;
    }
}

void PluginChain::addHeldSends (AuxBuses& buses, int slot) noexcept
{
    for (auto* send : sends)
        send->addHeld (buses, slot);
}

} // namespace qm::eng
