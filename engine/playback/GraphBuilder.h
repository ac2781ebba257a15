// Engine internal: builds playback graphs for the live context and the renderer.
#pragma once

#include "engine/playback/PlaybackGraph.h"
#include "engine/playback/ReaderPool.h"

namespace qm::eng
{

class Edit;

/** Turns an edit into a PlaybackGraph on the message thread: it gathers the clips, MIDI notes and
    chains of the tracks asked for, initialises every plug-in at the graph's rate and block size,
    reads their latencies and places the delays that line all paths up. */
class GraphBuilder
{
public:
    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        juce::Array<EditItemID> tracks;     // audio tracks to include; empty: all of them
        bool usePlugins = true;             // false: only the mixer plug-ins (volume, meters, sends, returns)
        bool useMasterPlugins = true;       // false: neither the master chain nor the master volume
        bool isLive = false;                // live playback: monitored inputs and the click
    };

    static std::unique_ptr<PlaybackGraph> build (Edit&, const Options&, ReaderPool&);
};

} // namespace qm::eng
