#pragma once

#include "engine/core/AudioFileManager.h"

namespace qm::eng
{

class Engine;

/** An audio file as the engine sees it; invalid when it cannot be read. */
class AudioFile
{
public:
    AudioFile (Engine&, const juce::File&);

    const juce::File& getFile() const noexcept     { return file; }
    AudioFileInfo getInfo() const;

    bool isValid() const                { return getInfo().valid; }
    double getLength() const            { return getInfo().getLengthInSeconds(); }
    double getSampleRate() const        { return getInfo().sampleRate; }
    juce::int64 getLengthInSamples() const  { return getInfo().lengthInSamples; }
    int getNumChannels() const          { return getInfo().numChannels; }

private:
    Engine* engine;
    juce::File file;
};

} // namespace qm::eng
