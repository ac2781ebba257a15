#pragma once

namespace qm::eng
{

class Track;

/** Where a new track goes: after the preceding track, or first when there is neither parent nor preceding track. */
struct TrackInsertPoint
{
    TrackInsertPoint (Track* parentTrack, Track* precedingTrack) noexcept : parent (parentTrack), preceding (precedingTrack) {}

    Track* parent = nullptr;
    Track* preceding = nullptr;
};

} // namespace qm::eng
