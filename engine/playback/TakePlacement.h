// Engine internal: recording, driven by TransportControl.
#pragma once

#include "engine/playback/WaveRecorder.h"

namespace qm::eng
{
class Edit;
}

namespace qm::eng::takePlacement
{

/** Adds the clips of finished takes to their tracks (message thread, inside the caller's undo
    transaction). A take is placed from its punch-in time for as long as it lasts; a part before the
    song's start becomes the clip's offset. A loop recording is cut into one file per pass of at least
    0.1 s and gets one clip over the loop range whose TAKES list the passes, playing the last complete
    one; its continuous file is then deleted. If cutting fails the pass files are removed and the
    continuous file stays without a clip. A take that holds no samples is deleted. */
void placeTakes (Edit&, const std::vector<std::unique_ptr<WaveRecorder>>&);

} // namespace qm::eng::takePlacement
