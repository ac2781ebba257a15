/*
 * Forwards the engine's callbacks to one shared meter, which is prepared with the sample rate, fed
 * by the audio callback and read out separately.
 */
#include "export/LoudnessMeterPlugin.h"

namespace qm
{

LoudnessMeterPlugin::LoudnessMeterPlugin (const eng::PluginCreationInfo& info) : eng::Plugin (info) {}

LoudnessMeterPlugin::~LoudnessMeterPlugin()
{
    // Runs here because meter is already destroyed once the base destructor starts.
    notifyListenersOfDeletion();
}

void LoudnessMeterPlugin::initialise (const eng::PluginInitialisationInfo& info)
{
    meter.prepare (info.sampleRate);
}

void LoudnessMeterPlugin::reset()
{
    meter.reset();
}

void LoudnessMeterPlugin::applyToBuffer (const eng::PluginRenderContext& rc)
{
    // process() takes a reference, so a null buffer must stop here.
    if (rc.destBuffer != nullptr && rc.bufferNumSamples > 0)
        meter.process (*rc.destBuffer, rc.bufferStartSample, rc.bufferNumSamples);
}

LoudnessReading LoudnessMeterPlugin::getLoudness()
{
    return meter.getLoudness();
}

void LoudnessMeterPlugin::resetIntegrated() noexcept
{
    meter.resetIntegrated();
}

} // namespace qm
