/*
 * Keeps note objects in step with the NOTE children of a sequence tree. Edits go to the tree, and
 * the objects follow from it.
 */
#include "engine/model/MidiList.h"
#include "engine/core/IDs.h"

namespace qm::eng
{

MidiList::MidiList (const juce::ValueTree& v) : ValueTreeObjectList<MidiNote> (v), state (v)
{
    // Called here because the base constructor could not yet reach the overrides below.
    rebuildObjects();
}

MidiList::~MidiList()
{
    freeObjects();
}

bool MidiList::isSuitableType (const juce::ValueTree& v) const    { return v.hasType (IDs::NOTE); }

juce::ReferenceCountedObjectPtr<MidiNote> MidiList::createNewObject (const juce::ValueTree& v)
{
    return new MidiNote (v);
}

void MidiList::clear (juce::UndoManager* um)
{
    // Counts down so that a removal does not shift children still to be visited.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (state.getChild (i).hasType (IDs::NOTE))
            state.removeChild (i, um);
}

MidiNote::Ptr MidiList::addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour, juce::UndoManager* um)
{
    auto note = MidiNote::createNoteState (pitch, startBeat, lengthBeats, velocity, colour);
    state.appendChild (note, um);
    // Relies on the append having already produced the note's object.
    return objects[indexOfTree (note)];
}

} // namespace qm::eng
