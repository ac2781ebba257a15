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
    /** Where the type of each chunk JUCE's reader is not to be shown lies, in file order (see
        isHidden). Kept up to one past the most allowed. */
    std::vector<juce::int64> hiddenChunkTypes;
    /** Whether JUCE's reader would sum a chunk's end past the largest position a stream can have
        (an RF64 data size near 2^63): such a file is not shown to it. */
    bool endOverflows = false;
    /** The song's title and artist from its 'LIST' of text ('INFO': 'INAM', 'IART'), each value
        up to its first NUL, as UTF-8 (Windows-1252 where it is none). JUCE's reader is not shown
        that list: it doesn't step over the pad byte after a value of odd length, and reads what
        follows one a byte off (ffmpeg writes the artist first). */
    juce::String title, artist;
};

/** Reads the header from the stream's current position; nothing when it is neither RIFF nor RF64
    WAVE. Give it a buffered stream: a header may be made of millions of small chunks. The walk
    reaches every chunk JUCE's reader reaches (sizes taken as it takes them) and only ever goes
    forward: it ends at a chunk that would not end past its start, whatever a size says. */
std::optional<Header> read (juce::InputStream&);

/** The largest copied chunk a real file has room for: metadata of a few kilobytes, leaving ample room. */
inline constexpr juce::uint32 largestCopiedChunkAllowed = 1 << 20;

/** The most hidden chunks a real file has room for: one of each, leaving ample room. */
inline constexpr size_t hiddenChunksAllowed = 64;

/** The longest title or artist read: a line of text, leaving ample room. */
inline constexpr int longestInfoText = 1 << 12;

/** Whether JUCE's reader is not shown a chunk (it reads as one to pass over): the program uses none
    of what it would make of them, and making it costs without bound. It turns each loop of a 'smpl'
    chunk and each point of a 'cue ' chunk into several metadata entries (a file of a hundred bytes
    whose chunk claimed half a megabyte of them kept it busy for seconds); it hands 'iXML' and 'axml'
    chunks whole to its XML parser, which reads past a chunk's end, recurses once for each nested
    element and can loop for ever on a damaged declaration; and for each label of a 'LIST' of cue
    labels ('adtl') whose size is too small it reads the whole rest of the file. A 'LIST' of text
    ('INFO': title, artist) is read by the walk instead (see Header::title). A chunk too short to
    hold anything for a parser is shown: JUCE's reader stops at a chunk of no length that it
    passes over. */
bool isHidden (int type, juce::uint32 length) noexcept;

/** The whole frames that the file's bytes from the data chunk's start hold, whatever the chunk's
    size says: a file cut short (an interrupted copy) holds fewer. */
juce::int64 framesInFile (const Header&, juce::int64 fileSize, juce::int64 bytesPerFrame) noexcept;

} // namespace qm::eng::wavChunks
