/*
 * Scales audio by a parameter attached to a gain value held in the plugin's state.
 */
#include "engine/testing/TestGainPlugin.h"

namespace qm::eng::testing
{

TestGainPlugin::TestGainPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    gain.referTo (state, "gain", getUndoManager(), 1.0f);
    gainParam = addParam ("gain", "Gain", { 0.0f, 10.0f },
                          [] (float v) { return juce::String (v, 2) + "x"; },
                          [] (const juce::String& t) { return t.getFloatValue(); });
    gainParam->attachToCurrentValue (gain);
}

TestGainPlugin::~TestGainPlugin()
{
    notifyListenersOfDeletion();
    // Detaches while gain still exists, as members are destroyed after this body.
    gainParam->detachFromCurrentValue();
}

void TestGainPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    // The parameter is read once per call, so the gain is constant within a block.
    if (rc.destBuffer != nullptr && rc.bufferNumSamples > 0)
        rc.destBuffer->applyGain (rc.bufferStartSample, rc.bufferNumSamples, gainParam->getCurrentValue());
}

void TestGainPlugin::restorePluginStateFromValueTree (const juce::ValueTree& other)
{
    // A state without the property keeps the current gain; the null undo manager keeps the restore
    // out of the undo history.
    if (other.hasProperty ("gain"))
        gain.setValue ((float) other["gain"], nullptr);
}

} // namespace qm::eng::testing
