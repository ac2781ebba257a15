#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng::testing
{

/** Delays the audio by "latencySamples" (default 37) and reports that latency. For tests only. */
class TestDelayPlugin : public Plugin
{
public:
    explicit TestDelayPlugin (const PluginCreationInfo&);
    ~TestDelayPlugin() override;

    static constexpr const char* xmlTypeName = "test.delay";

    juce::String getPluginType() override       { return xmlTypeName; }
    juce::String getName() const override       { return "Test Delay"; }

    void initialise (const PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;
    double getLatencySeconds() override;

    juce::CachedValue<int> latencySamples;

private:
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> line;
    int writePos = 0;
};

} // namespace qm::eng::testing
