/*
 * Holds one window's selection as four values that change together through set. The public methods
 * differ only in which values they fill and which they reset.
 */
#include "song/Selection.h"

namespace qm
{

void Selection::selectTrack (int trackIndex)                      { set (trackIndex, {}, 0.0, 0.0); }
void Selection::selectClip (eng::EditItemID clipID, int trackIndex) { set (trackIndex, clipID, 0.0, 0.0); }
void Selection::clear()                                           { set (-1, {}, 0.0, 0.0); }

void Selection::selectRange (eng::EditItemID clipID, int trackIndex, eng::TimeRange range)
{
    set (trackIndex, clipID, range.getStart(), range.getEnd());
}

void Selection::trackRemoved (int removedIndex)
{
    // With track 3 selected, removing track 1 or 3 clears the selection and removing track 5 keeps
    // it.
    if (track >= removedIndex)
        clear();
}

void Selection::set (int trackIndex, eng::EditItemID clipID, double start, double end)
{
    // Exact comparison of the doubles is enough here, because it only has to catch the same values
    // being set again.
    if (track == trackIndex && clip == clipID && rangeStart == start && rangeEnd == end)
        return;

    track = trackIndex;
    clip = clipID;
    rangeStart = start;
    rangeEnd = end;
    sendChangeMessage();
}

} // namespace qm
