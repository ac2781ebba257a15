// Engine internal: used by AudioFileManager.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm::eng
{

/** A stream that reads as the one it owns, except that the four-byte chunk types at the given
    positions (in file order) read as "JUNK", a chunk every reader passes over by its length.

    JUCE's WAV reader turns each loop of a 'smpl' chunk and each point of a 'cue ' chunk into
    several metadata entries: a file of a hundred bytes whose chunk claims half a megabyte of them
    kept it busy for seconds. Nothing here uses loops or cue points, so the reader is not shown them. */
class ChunkHidingInputStream final : public juce::InputStream
{
public:
    ChunkHidingInputStream (std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> typePositions);

    juce::int64 getTotalLength() override           { return source->getTotalLength(); }
    bool isExhausted() override                     { return source->isExhausted(); }
    juce::int64 getPosition() override              { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override  { return source->setPosition (newPosition); }
    int read (void* destBuffer, int maxBytesToRead) override;

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::int64> positions;

    JUCE_DECLARE_NON_COPYABLE (ChunkHidingInputStream)
};

} // namespace qm::eng
