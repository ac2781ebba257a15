/*
 * Construction passes straight to ClipTrack; a marker track adds no state.
 */
#include "engine/model/MarkerTrack.h"

namespace qm::eng
{

MarkerTrack::MarkerTrack (Edit& e, const juce::ValueTree& v) : ClipTrack (e, v) {}

} // namespace qm::eng
