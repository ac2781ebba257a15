#pragma once

#include "engine/plugins/Plugin.h"

namespace qm::eng
{

/** Adds what the sends of an aux bus ("busNumber") carry into the track at its place in the chain.
    The playback graph does the mixing. */
class AuxReturnPlugin : public Plugin
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AuxReturnPlugin>;

    explicit AuxReturnPlugin (const PluginCreationInfo&);
    ~AuxReturnPlugin() override;

    static constexpr const char* xmlTypeName = "auxreturn";
    static juce::ValueTree create();

    juce::String getPluginType() override           { return xmlTypeName; }
    juce::String getName() const override;

    /** 0 .. Edit::maxNumAuxBuses - 1, whatever the document holds. */
    int getBusNumber() const;
    void setBusNumber (int);

    juce::CachedValue<int> busNumber;
};

} // namespace qm::eng
