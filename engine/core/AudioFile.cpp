/*
 * Answers questions about a file through its engine's AudioFileManager; the engine must outlive
 * the object.
 */
#include "engine/core/AudioFile.h"
#include "engine/core/Engine.h"

namespace qm::eng
{

AudioFile::AudioFile (Engine& e, const juce::File& f) : engine (&e), file (f) {}

AudioFileInfo AudioFile::getInfo() const
{
    return engine->getAudioFileManager().getInfo (file);
}

} // namespace qm::eng
