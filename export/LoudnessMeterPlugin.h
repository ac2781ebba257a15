#pragma once

#include "engine/plugins/Plugin.h"
#include "export/LoudnessMeter.h"

namespace qm
{

/** Sits on every song's master and measures the loudness of what passes through, unchanged.
    The audio thread only filters and sums; readings are made on the message thread. */
class LoudnessMeterPlugin : public eng::Plugin
{
public:
    explicit LoudnessMeterPlugin (const eng::PluginCreationInfo&);
    ~LoudnessMeterPlugin() override;

    static constexpr const char* xmlTypeName = "quillmere.loudnessmeter";

    juce::String getPluginType() override       { return xmlTypeName; }
    juce::String getName() const override       { return "Loudness Meter"; }

    void initialise (const eng::PluginInitialisationInfo&) override;
    void reset() override;
    void applyToBuffer (const eng::PluginRenderContext&) override;

    /** Message thread: the readings after taking in every finished block. */
    LoudnessReading getLoudness();

    /** Asks that the integrated measurement start again; any thread. */
    void resetIntegrated() noexcept;

private:
    LoudnessMeter meter;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeterPlugin)
};

} // namespace qm
