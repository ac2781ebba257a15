#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;

/** The 64-bit id of every item of an edit (track, clip, plug-in, marker); 0 means none. */
class EditItemID
{
public:
    EditItemID() = default;

    static EditItemID fromRawID (juce::uint64 raw) noexcept     { EditItemID i; i.rawID = raw; return i; }
    static EditItemID fromVar (const juce::var&);
    static EditItemID fromProperty (const juce::ValueTree&, const juce::Identifier&);
    static EditItemID fromString (const juce::String&);

    bool isValid() const noexcept                   { return rawID != 0; }
    juce::uint64 getRawID() const noexcept          { return rawID; }

    /** Decimal text, as written into the document. */
    juce::String toString() const;
    juce::var toVar() const                         { return toString(); }

    void writeID (juce::ValueTree&, const juce::Identifier&, juce::UndoManager*) const;

    /** Gives every "id" inside a copied tree a new id from the edit (the copy must not be in the edit yet). */
    static void remapIDs (juce::ValueTree&, Edit&);

    bool operator== (const EditItemID& other) const noexcept    { return rawID == other.rawID; }
    bool operator!= (const EditItemID& other) const noexcept    { return rawID != other.rawID; }
    bool operator< (const EditItemID& other) const noexcept     { return rawID < other.rawID; }

private:
    juce::uint64 rawID = 0;
};

} // namespace qm::eng

template <>
struct std::hash<qm::eng::EditItemID>
{
    size_t operator() (const qm::eng::EditItemID& i) const noexcept    { return std::hash<juce::uint64>() (i.getRawID()); }
};
