/*
 * Declares the note list of a MIDI clip, with private inheritance hiding the base's list
 * operations from callers. Changes take an undo manager per call.
 */
#pragma once

#include "engine/model/MidiNote.h"
#include "engine/model/ValueTreeObjectList.h"

namespace qm::eng
{

/** The notes of a MIDI clip: a view over its SEQUENCE element. */
class MidiList : private ValueTreeObjectList<MidiNote>
{
public:
    explicit MidiList (const juce::ValueTree& sequenceState);
    ~MidiList() override;

    const juce::ReferenceCountedArray<MidiNote>& getNotes() const noexcept     { return objects; }

    void clear (juce::UndoManager*);
    // A null undo manager makes the change without undo. Values are limited first, so pitch 130 is
    // stored as 127.
    MidiNote::Ptr addNote (int pitch, double startBeat, double lengthBeats, int velocity, int colour, juce::UndoManager*);

    juce::ValueTree state;

private:
    bool isSuitableType (const juce::ValueTree&) const override;
    juce::ReferenceCountedObjectPtr<MidiNote> createNewObject (const juce::ValueTree&) override;
};

} // namespace qm::eng
