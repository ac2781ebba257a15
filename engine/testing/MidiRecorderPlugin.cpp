/*
 * Stores incoming MIDI with positions from a running sample count that advances by each block's
 * length. The lists get their capacity in the constructor and never grow beyond it; further events
 * are dropped.
 */
#include "engine/testing/MidiRecorderPlugin.h"

namespace qm::eng::testing
{

MidiRecorderPlugin::MidiRecorderPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    events.reserve (4096);
    allNotesOffPositions.reserve (1024);
}

MidiRecorderPlugin::~MidiRecorderPlugin()
{
    notifyListenersOfDeletion();
}

void MidiRecorderPlugin::initialise (const PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    reset();
}

void MidiRecorderPlugin::reset()
{
    // Only the clock restarts; recorded events stay.
    samplesSoFar = 0;
}

void MidiRecorderPlugin::applyToBuffer (const PluginRenderContext& rc)
{
    if (auto* midi = rc.bufferForMidiMessages)
    {
        if (midi->isAllNotesOff && allNotesOffPositions.size() < allNotesOffPositions.capacity())
            allNotesOffPositions.push_back (samplesSoFar);

        // Time stamps are seconds within the block: 0.005 at 48000 Hz in a block starting at 480
        // gives 720.
        for (const auto& m : *midi)
            if (events.size() < events.capacity())
                events.push_back ({ samplesSoFar + juce::roundToInt (m.getTimeStamp() * sampleRate), m });
    }

    samplesSoFar += rc.bufferNumSamples;
}

} // namespace qm::eng::testing
