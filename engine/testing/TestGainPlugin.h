#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng::testing
{

/** Multiplies the audio by its "gain" parameter (linear, default 1). For tests only. */
class TestGainPlugin : public Plugin
{
public:
    explicit TestGainPlugin (const PluginCreationInfo&);
    ~TestGainPlugin() override;

    static constexpr const char* xmlTypeName = "test.gain";

    juce::String getPluginType() override       { return xmlTypeName; }
    juce::String getName() const override       { return "Test Gain"; }
    void applyToBuffer (const PluginRenderContext&) override;
    /** Takes over the other state's "gain". */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

    juce::CachedValue<float> gain;
    AutomatableParameter::Ptr gainParam;
};

} // namespace qm::eng::testing
