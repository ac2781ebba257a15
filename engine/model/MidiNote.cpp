/*
 * Reads and creates MIDI notes held as compact tree properties. The same limits apply when a note
 * is created and when it is read, so an out-of-range value in a loaded state is corrected for
 * callers while the state itself stays as it was.
 */
#include "engine/model/MidiNote.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"

namespace qm::eng
{

MidiNote::MidiNote (const juce::ValueTree& v) : state (v) {}

const juce::Identifier& MidiNote::pitchID()       { return IDs::p; }
const juce::Identifier& MidiNote::startID()       { return IDs::b; }
const juce::Identifier& MidiNote::lengthID()      { return IDs::l; }
const juce::Identifier& MidiNote::velocityID()    { return IDs::v; }
const juce::Identifier& MidiNote::colourID()      { return IDs::c; }

namespace
{
    // More beats than a day holds at the fastest tempo.
    constexpr double maximumBeats = valueRules::maximumTime * 1000.0 / 60.0;
}

double MidiNote::limitBeat (double beat)        { return valueRules::limited (beat, -maximumBeats, maximumBeats, 0.0); }
// The lower bound of 0 keeps a note's end from falling before its start.
double MidiNote::limitLength (double beats)     { return valueRules::limited (beats, 0.0, maximumBeats, 0.0); }

// A stored 200 reads as 127 and a missing property as 0.
int MidiNote::getNoteNumber() const             { return juce::jlimit (0, 127, (int) state[pitchID()]); }
double MidiNote::getStartBeat() const           { return limitBeat (state[startID()]); }
double MidiNote::getLengthBeats() const         { return limitLength (state[lengthID()]); }
int MidiNote::getVelocity() const               { return juce::jlimit (0, 127, (int) state[velocityID()]); }

// Returns a tree with no parent, so the caller must append it for the note to belong to a clip.
// The colour is stored unchanged, unlike the other values.
juce::ValueTree MidiNote::createNoteState (int pitch, double startBeat, double lengthBeats, int velocity, int colour)
{
    return juce::ValueTree (IDs::NOTE, { { IDs::p, juce::jlimit (0, 127, pitch) },
                                         { IDs::b, limitBeat (startBeat) },
                                         { IDs::l, limitLength (lengthBeats) },
                                         { IDs::v, juce::jlimit (0, 127, velocity) },
                                         { IDs::c, colour } });
}

} // namespace qm::eng
