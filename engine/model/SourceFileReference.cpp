/*
 * Converts between files and the source text stored in an edit. sourceTextFor writes the text and
 * resolveSource reads it back, so the two must stay in agreement: a change to the stored form in
 * one needs a matching change in the other.
 */
#include "engine/model/SourceFileReference.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

SourceFileReference::SourceFileReference (Edit& e, const juce::ValueTree& v, const juce::Identifier& p)
    : edit (e), state (v), property (p)
{
}

juce::String SourceFileReference::getSource() const
{
    return state.getProperty (property).toString();
}

juce::File SourceFileReference::getFile() const
{
    return resolveSource (edit, getSource());
}

void SourceFileReference::setToDirectFileReference (const juce::File& file, bool useUndoManager)
{
    state.setProperty (property, sourceTextFor (edit, file), useUndoManager ? &edit.getUndoManager() : nullptr);
}

juce::String SourceFileReference::sourceTextFor (const Edit& edit, const juce::File& file)
{
    // A null file becomes empty text, which resolveSource turns back into a null file.
    if (file == juce::File())
        return {};

    auto folder = edit.getEditFile().getParentDirectory();

    // Only files inside the song folder are stored relative, so copied or moved folders keep working.
    if (edit.getEditFile() != juce::File() && file.isAChildOf (folder))
        return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

    // Also taken when the edit has no file yet, since there is no folder to be relative to.
    return file.getFullPathName();
}

juce::File resolveSource (const Edit& edit, const juce::String& source)
{
    auto text = source.trim();

    if (text.isEmpty())
        return {};

    // Tested before the resolver, which therefore receives only relative text.
    if (juce::File::isAbsolutePath (text))
        return juce::File (text);

    if (edit.filePathResolver)
        return edit.filePathResolver (text);

    auto editFile = edit.getEditFile();

    if (editFile == juce::File())
        return {};

    // For an edit in /songs/a, "audio/x.wav" gives /songs/a/audio/x.wav.
    return editFile.getParentDirectory().getChildFile (text.replaceCharacter ('\\', '/'));
}

} // namespace qm::eng
