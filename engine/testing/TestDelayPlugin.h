#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng::testing
{

/** Delays the audio by "latencySamples" (default 37) and reports that latency, or none when
    "reportsLatency" is off (an echo the graph does not line up). For tests only. */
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
    double getQuietBeforeRest() const override          { return quietBeforeRest; }

    juce::CachedValue<int> latencySamples;
    juce::CachedValue<bool> reportsLatency;
    /** What getQuietBeforeRest returns; by default the track never rests. */
    double quietBeforeRest = -1.0;
    /** Blocks applyToBuffer has processed. */
    std::atomic<int> blocksProcessed { 0 };

private:
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> line;
    int writePos = 0;
};

} // namespace qm::eng::testing
