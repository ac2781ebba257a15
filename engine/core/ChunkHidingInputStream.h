// Engine internal: used by AudioFileManager.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qm::eng
{

/** A stream that reads as the one it owns, except that the four-byte chunk types at the given
    positions (in file order) read as "JUNK", a chunk every reader passes over by its length: what
    JUCE's WAV reader is not to be shown (see wavChunks::isHidden). */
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
