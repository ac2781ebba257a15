// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/AuxBuses.h"
#include "engine/playback/BlockContext.h"
#include "engine/plugins/Plugin.h"

namespace qm::eng
{

/** Engine internal: one place in a plug-in chain (a plug-in, a send tap or a return). Steps are made
    on the message thread by the builder and processed on the audio thread without allocating. */
class ChainStep
{
public:
    /** What a step works on: the chain's buffer (two channels) and the render context of its plug-ins. */
    struct Context
    {
        juce::AudioBuffer<float>& buffer;
        PluginRenderContext& render;
        const BlockContext& block;
        AuxBuses& buses;
        const float* muteRamp;          // the track's mute gain per sample; null when it sounds in full
    };

    explicit ChainStep (Plugin::Ptr p) : plugin (std::move (p)) {}
    virtual ~ChainStep() = default;

    virtual void process (Context&) noexcept = 0;
    /** Resets the plug-in and empties the step's delays. */
    virtual void reset() noexcept                       { plugin->reset(); }
    /** The latency the step adds to the chain in samples. */
    virtual int getLatency() const noexcept             { return 0; }

    Plugin& getPlugin() const noexcept                  { return *plugin; }

protected:
    const Plugin::Ptr plugin;

    JUCE_DECLARE_NON_COPYABLE (ChainStep)
};

} // namespace qm::eng
