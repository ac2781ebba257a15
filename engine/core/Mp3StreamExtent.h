// Engine internal: used by Mpg123AudioFormat.
#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** Where an MP3 file's stream of frames lies between its tags, and what the Info or Xing header in
    its first frame states of it: what tells a file that holds its stream from one cut short. Tag
    bytes are not stream bytes: ID3v2 tags before the stream, an APE tag and an ID3v1 tag after it.
    Read from a few fixed places, whatever the file holds. */
struct Mp3StreamExtent
{
    /** Where the first frame starts and the last one ends. */
    juce::int64 start = 0, end = 0;

    /** The stream's bytes from the first frame on, as its header states them; -1 when it states none. */
    juce::int64 statedBytes = -1;

    /** Whether the header is an Info header, which an encoder writes for a constant bit rate. */
    bool statesConstantBitRate = false;

    juce::int64 bytesHeld() const noexcept     { return juce::jmax ((juce::int64) 0, end - start); }

    /** Reads the places it needs from anywhere in the stream, and leaves its position anywhere. */
    static Mp3StreamExtent read (juce::InputStream&);
};

} // namespace qm::eng
