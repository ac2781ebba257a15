#include "engine/model/MidiNote.h"
#include "engine/core/IDs.h"

namespace qm::eng
{

MidiNote::MidiNote (const juce::ValueTree& v) : state (v) {}

const juce::Identifier& MidiNote::pitchID()       { return IDs::p; }
const juce::Identifier& MidiNote::startID()       { return IDs::b; }
const juce::Identifier& MidiNote::lengthID()      { return IDs::l; }
const juce::Identifier& MidiNote::velocityID()    { return IDs::v; }
const juce::Identifier& MidiNote::colourID()      { return IDs::c; }

juce::ValueTree MidiNote::createNoteState (int pitch, double startBeat, double lengthBeats, int velocity, int colour)
{
    return juce::ValueTree (IDs::NOTE, { { IDs::p, juce::jlimit (0, 127, pitch) },
                                         { IDs::b, startBeat },
                                         { IDs::l, juce::jmax (0.0, lengthBeats) },
                                         { IDs::v, juce::jlimit (0, 127, velocity) },
                                         { IDs::c, colour } });
}

} // namespace qm::eng
