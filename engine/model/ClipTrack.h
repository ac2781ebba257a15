#pragma once

#include "engine/model/Clip.h"
#include "engine/model/Track.h"

namespace qm::eng
{

/** A track that holds clips (audio tracks and the marker track). */
class ClipTrack : public Track
{
public:
    ClipTrack (Edit&, const juce::ValueTree&);
    ~ClipTrack() override;

    /** Clips in element order. */
    const juce::ReferenceCountedArray<Clip>& getClips() const;
    Clip* findClipForID (EditItemID) const;

    /** False once the track holds the most clips the edit limits allow. */
    bool canAddClip() const;

    /** Adds a clip element (through the undo manager) at a child index (-1: the end); null at the limit. */
    Clip::Ptr insertClipState (const juce::ValueTree& clipState, int childIndex = -1);

    /** Splits a clip of this track; returns the right-hand part (null when the time is not inside the clip or at the limit). */
    Clip::Ptr splitClip (Clip&, double time);

    /** Removes or trims whatever lies inside the range. */
    void deleteRegion (TimeRange);

private:
    class ClipList;
    std::unique_ptr<ClipList> clipList;
};

} // namespace qm::eng
