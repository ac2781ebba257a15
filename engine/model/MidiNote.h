#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

/** A note of a MIDI clip, in beats relative to the clip's content start: a view over NOTE (p b l v c). */
class MidiNote : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<MidiNote>;

    explicit MidiNote (const juce::ValueTree&);

    static juce::ValueTree createNoteState (int pitch, double startBeat, double lengthBeats, int velocity, int colour);

    juce::ValueTree state;

    /** Each within the range a new note gets (pitch and velocity 0..127, a length of 0 or more). */
    int getNoteNumber() const;
    double getStartBeat() const;
    double getLengthBeats() const;
    double getEndBeat() const       { return getStartBeat() + getLengthBeats(); }
    int getVelocity() const;
    int getColour() const           { return state[colourID()]; }

private:
    static double limitBeat (double);
    static double limitLength (double);

    static const juce::Identifier& pitchID();
    static const juce::Identifier& startID();
    static const juce::Identifier& lengthID();
    static const juce::Identifier& velocityID();
    static const juce::Identifier& colourID();
};

} // namespace qm::eng
