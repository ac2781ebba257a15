// Engine internal: a part of the playback graph.
#pragma once

#include "engine/playback/ChainStep.h"
#include "engine/playback/LatencyDelay.h"

namespace qm::eng
{

/** Engine internal: a plug-in in a chain. A disabled plug-in passes its input on, delayed by its
    latency, so the paths stay lined up. */
class PluginStep final : public ChainStep
{
public:
    PluginStep (Plugin::Ptr, int latencySamples);

    void process (Context&) noexcept override;
    void reset() noexcept override;
    int getLatency() const noexcept override            { return latency; }

private:
    const int latency;
    LatencyDelay bypassDelay;
};

} // namespace qm::eng
