#pragma once

#include "engine/model/MarkerClip.h"

namespace qm::eng
{

class Edit;

/** The edit's markers: marker clips on the marker track. */
class MarkerManager
{
public:
    explicit MarkerManager (Edit&);

    /** Marker clips in track order (null-free; empty without a marker track). */
    juce::ReferenceCountedArray<MarkerClip> getMarkers() const;

    /** One more than the highest marker number in use (1 when there is none). */
    int getNextUniqueID() const;

    /** Adds a marker clip named after its number, making the marker track when needed. */
    MarkerClip::Ptr createMarker (int number, double time, double length);

private:
    Edit& edit;
};

} // namespace qm::eng
