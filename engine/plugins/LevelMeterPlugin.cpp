#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/core/IDs.h"

namespace qm::eng
{

LevelMeterPlugin::LevelMeterPlugin (const PluginCreationInfo& info) : Plugin (info) {}

LevelMeterPlugin::~LevelMeterPlugin()
{
    notifyListenersOfDeletion();
}

juce::ValueTree LevelMeterPlugin::create()
{
    return juce::ValueTree (IDs::PLUGIN, { { IDs::type, xmlTypeName } });
}

void LevelMeterPlugin::reset()
{
    measurer.clear();
}

void LevelMeterPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    // The meters show what plays; an offline render's peaks are cleared unseen when it ends.
    if (rc.destBuffer != nullptr && rc.bufferNumSamples > 0 && ! rc.isRendering)
        measurer.processBuffer (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
}

} // namespace qm::eng
