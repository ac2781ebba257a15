#pragma once

#include "engine/model/ClipTrack.h"

namespace qm::eng
{

/** The track that holds the edit's marker clips. */
class MarkerTrack : public ClipTrack
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MarkerTrack>;

    MarkerTrack (Edit&, const juce::ValueTree&);

    bool isMarkerTrack() const noexcept override    { return true; }
};

} // namespace qm::eng
