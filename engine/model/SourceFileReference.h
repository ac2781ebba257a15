#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;

/** A clip's "source" text: relative to the edit file's folder when inside it, else absolute. */
class SourceFileReference
{
public:
    SourceFileReference (Edit&, const juce::ValueTree& state, const juce::Identifier& property);

    juce::String getSource() const;
    /** The file, resolved the way every source text of the edit is (resolveSource). */
    juce::File getFile() const;
    /** Points the source at the file, through the undo manager when asked. */
    void setToDirectFileReference (const juce::File&, bool useUndoManager);

    /** The text a file is stored as in this edit. */
    static juce::String sourceTextFor (const Edit&, const juce::File&);

private:
    Edit& edit;
    juce::ValueTree state;
    juce::Identifier property;
};

/** Turns a stored source text into a file: absolute paths unchanged, relative ones through the edit's
    path resolver (or against the edit file's folder when it has none). */
juce::File resolveSource (const Edit&, const juce::String& source);

} // namespace qm::eng
