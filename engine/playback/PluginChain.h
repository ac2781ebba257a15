// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ChainStep.h"

#include <vector>

namespace qm::eng
{

class SendStep;

/** Engine internal: the steps of one chain (a clip's, a track's or the master's) run in order over a
    stereo buffer with its MIDI. */
class PluginChain
{
public:
    PluginChain() = default;
    PluginChain (PluginChain&&) = default;
    PluginChain& operator= (PluginChain&&) = default;

    void add (std::unique_ptr<ChainStep>);
    bool isEmpty() const noexcept                       { return steps.empty(); }
    /** The sum of the steps' latencies. */
    int getLatency() const noexcept;
    /** The sum of the steps' plug-ins' Plugin::getQuietBeforeRest in seconds; negative when any step's
        is, so the chain never rests. */
    double getQuietBeforeRest() const;
    /** True when both chains run the same plug-ins in the same order. */
    bool hasSamePluginsAs (const PluginChain&) const noexcept;

    /** The steps in order, for the builder. */
    const std::vector<std::unique_ptr<ChainStep>>& getSteps() const noexcept   { return steps; }

    void process (juce::AudioBuffer<float>&, MidiMessageArray&, const BlockContext&, AuxBuses&,
                  const float* muteRamp) noexcept;
    void reset() noexcept;

    /** See SendStep::setHeld: the chain's sends keep what they add until addHeldSends.
        outputIsKept: the buffer the chain leaves is kept, unchanged, until its slot comes up. */
    void holdSends (int numSlots, bool outputIsKept);
    /** Adds what the chain's sends kept in a slot, in chain order. */
    void addHeldSends (AuxBuses&, int slot) noexcept;

private:
    std::vector<std::unique_ptr<ChainStep>> steps;
    std::vector<SendStep*> sends;   // among the steps, in order
};

} // namespace qm::eng
