#pragma once

#include "engine/plugins/Plugin.h"

#include <limits>

namespace qm::eng
{

/** Volume (stored as a fader position in "volume") and linear pan ("pan", -1..1):
    left = g (1 - pan), right = g (1 + pan). The track default and the master volume. */
class VolumeAndPanPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<VolumeAndPanPlugin>;

    explicit VolumeAndPanPlugin (const PluginCreationInfo&);
    ~VolumeAndPanPlugin() override;

    static constexpr const char* xmlTypeName = "volume";
    /** A new PLUGIN element of this type (no id yet). */
    static juce::ValueTree create();

    juce::String getPluginType() override           { return xmlTypeName; }
    juce::String getName() const override           { return "Volume & Pan"; }

    juce::CachedValue<float> volume, pan;
    AutomatableParameter::Ptr volParam, panParam;

    float getVolumeDb() const;
    void setVolumeDb (float db);
    float getSliderPos() const;
    void setSliderPos (float faderPosition);
    float getPan() const;
    /** Values within 0.005 of 0 become 0; clamped to -1..1. */
    void setPan (float);

    void initialise (const PluginInitialisationInfo&) override;
    /** Jumps to the current gains: a new start (a render, a seek) never ramps from the old ones. */
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;
    double getQuietBeforeRest() const override          { return 0.0; }

private:
    float lastLeftGain = 1.0f, lastRightGain = 1.0f;
    // The fader's gain as the audio thread last worked it out, again only when the fader moves.
    float faderPosition = std::numeric_limits<float>::quiet_NaN(), faderGain = 0.0f;

    std::pair<float, float> getTargetGains() const;
    static std::pair<float, float> pannedGains (float gain, float pan) noexcept;
};

} // namespace qm::eng
