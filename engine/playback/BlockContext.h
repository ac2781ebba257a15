// Engine internal: a part of the playback graph.
#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Engine internal: what every node of a playback graph is told about the block it processes.
    Audio thread; made afresh for every block (or piece of a block split at a loop wrap). */
struct BlockContext
{
    juce::int64 editSample = 0;     // play-head position of the block's first sample
    int numSamples = 0;             // at most the graph's block size
    double sampleRate = 48000.0;
    bool isPlaying = true;          // false: clips and MIDI are silent, the chains still run
    bool isRendering = false;
    bool allNotesOff = false;       // start, seek, loop wrap or stop
    bool anySoloed = false;         // some track of the graph is soloed
    int inputOffset = 0;            // where this block starts in the wave inputs' buffers
    int heldSlot = 0;               // offline renders running tracks ahead: where tracks and sends keep this block's output
};

} // namespace qm::eng
