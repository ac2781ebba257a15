#pragma once

#include "engine/model/Clip.h"

namespace qm::eng
{

/** A named marker on the marker track. */
class MarkerClip : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MarkerClip>;

    MarkerClip (Edit&, const juce::ValueTree&);

    int getMarkerID() const         { return markerID.get(); }
    void setMarkerID (int);

    double getMaximumLength() override;

private:
    juce::CachedValue<int> markerID;
};

} // namespace qm::eng
