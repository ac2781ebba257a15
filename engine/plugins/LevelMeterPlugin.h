#pragma once

#include "engine/plugins/LevelMeasurer.h"
#include "engine/plugins/Plugin.h"

namespace qm::eng
{

/** Passes audio and measures its peaks at its place in the chain (not in offline renders). */
class LevelMeterPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeterPlugin>;

    explicit LevelMeterPlugin (const PluginCreationInfo&);
    ~LevelMeterPlugin() override;

    static constexpr const char* xmlTypeName = "level";
    static juce::ValueTree create();

    juce::String getPluginType() override           { return xmlTypeName; }
    juce::String getName() const override           { return "Level Meter"; }

    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;
    double getQuietBeforeRest() const override          { return 0.0; }

    LevelMeasurer measurer;
};

} // namespace qm::eng
