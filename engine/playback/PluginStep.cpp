/*
 * Chooses between plug-in and bypass delay anew for each block; reset also empties the delay, so
 * audio from before a seek cannot come out after it.
 */
#include "engine/playback/PluginStep.h"

namespace qm::eng
{

PluginStep::PluginStep (Plugin::Ptr p, int latencySamples)
    : ChainStep (std::move (p)), latency (latencySamples), bypassDelay (latencySamples)
{
}

void PluginStep::process (Context& c) noexcept
{
    if (plugin->isEnabled())
        plugin->applyToBuffer (c.render);
    else
        bypassDelay.process (c.buffer, c.block.numSamples);
}

void PluginStep::reset() noexcept
{
    ChainStep::reset();
    bypassDelay.clear();
}

} // namespace qm::eng
