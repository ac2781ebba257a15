// Engine internal: shared by AudioFileManager and the WAV clip reader.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace qm::eng::wavChunks
{

/** What a WAV file's chunks say, walked as JUCE's WAV reader walks them. */
struct Header
{
    int format = 0, numChannels = 0, sampleRate = 0, bitsPerSample = 0;
    bool isFloat = false, isPcm = false, isRF64 = false;
    juce::int64 dataStart = -1;
    juce::uint32 dataLength = 0;
    /** The longest chunk JUCE's reader copies whole into memory (bext, smpl, inst, cue): it asks
        for as much as the chunk's size field says, whatever the file holds. */
    juce::uint32 largestCopiedChunk = 0;
    /** The most channels any format chunk names: JUCE's reader makes a channel type past its enum's
        range for each channel beyond 127 that the channel mask doesn't name. */
    int largestChannelCount = 0;
    /** Where the type of each 'smpl' and 'cue ' chunk lies, in file order: JUCE's reader makes
        metadata entries for each loop or point they list. Kept up to one past the most allowed. */
    std::vector<juce::int64> listingChunkTypes;
};

/** Reads the header from the stream's current position; nothing when it is neither RIFF nor RF64
    WAVE. Give it a buffered stream: a header may be made of millions of small chunks. */
std::optional<Header> read (juce::InputStream&);

/** The largest copied chunk a real file has room for: metadata of a few kilobytes, leaving ample room. */
inline constexpr juce::uint32 largestCopiedChunkAllowed = 1 << 20;

/** The most 'smpl' and 'cue ' chunks a real file has room for: one of each, leaving ample room. */
inline constexpr size_t listingChunksAllowed = 64;

} // namespace qm::eng::wavChunks
