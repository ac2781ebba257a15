/*
 * Ties a marker's number to its clip state through the edit's undo manager, so changing it can be
 * undone; a state without the property reads as 0.
 */
#include "engine/model/MarkerClip.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

MarkerClip::MarkerClip (Edit& e, const juce::ValueTree& v) : Clip (e, v)
{
    markerID.referTo (state, IDs::markerID, &edit.getUndoManager(), 0);
}

void MarkerClip::setMarkerID (int newID)    { markerID = newID; }

double MarkerClip::getMaximumLength()
{
    return std::numeric_limits<double>::max() / 4.0;
}

} // namespace qm::eng
