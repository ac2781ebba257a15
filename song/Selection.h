#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/TimeRange.h"

#include <juce_events/juce_events.h>

namespace qm
{

/** The selected song track, clip and time range of one window. The clip is held by id, so a clip
    that is deleted, split or undone away leaves nothing dangling. Each setter broadcasts (JUCE's
    asynchronous change message) only when something really changed. Message thread only. */
class Selection : public juce::ChangeBroadcaster
{
public:
    Selection() = default;

    /** A song-track index (return buses excluded), -1 for none. */
    int track = -1;
    /** The selected clip's id, 0 for none. */
    eng::EditItemID clip;
    /** The selected part in seconds; a part is selected when rangeStart < rangeEnd. */
    double rangeStart = 0.0, rangeEnd = 0.0;

    /** That track, no clip, no range. */
    void selectTrack (int trackIndex);
    /** That clip on that track, no range. */
    void selectClip (eng::EditItemID clipID, int trackIndex);
    void selectRange (eng::EditItemID clipID, int trackIndex, eng::TimeRange range);
    void clear();
    /** Drops the selection when it is on the removed track or a later one (later tracks shift down,
        so their old index would name another track). */
    void trackRemoved (int removedIndex);

private:
    void set (int trackIndex, eng::EditItemID clipID, double start, double end);

    JUCE_DECLARE_NON_COPYABLE (Selection)
};

} // namespace qm
