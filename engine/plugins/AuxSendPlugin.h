#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng
{

/** Sends the signal at its place in the chain to an aux bus ("busNumber") at a gain ("gainDb",
    -100..6 dB); the track's own audio passes unchanged. The playback graph does the sending. */
class AuxSendPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxSendPlugin>;

    explicit AuxSendPlugin (const PluginCreationInfo&);
    ~AuxSendPlugin() override;

    static constexpr const char* xmlTypeName = "auxsend";
    static juce::ValueTree create();

    juce::String getPluginType() override           { return xmlTypeName; }
    juce::String getName() const override;
    /** What a resting chain would send is silence. */
    double getQuietBeforeRest() const override      { return 0.0; }

    /** 0 .. Edit::maxNumAuxBuses - 1, whatever the document holds. */
    int getBusNumber() const;
    void setBusNumber (int);
    float getGainDb() const                         { return gainParam->getCurrentValue(); }
    /** Clamped to -100..6 dB. */
    void setGainDb (float);

    juce::CachedValue<int> busNumber;
    juce::CachedValue<float> gainDb;
    AutomatableParameter::Ptr gainParam;
};

} // namespace qm::eng
