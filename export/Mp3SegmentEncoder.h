#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qm
{

/** Encodes a long buffer as one constant-bit-rate MP3 stream (the settings of LameEncoder) on
    several threads. The buffer is cut into segments at frame boundaries; each segment has its own
    encoder, started some frames early so that its filter banks and psychoacoustic model have
    settled, and run some frames past its end. The streams are joined at a frame in that overlap
    where both use the same windows and the joined frames still fit the shared bit reservoir; their
    main data is packed again into the frames, and the info tag is rewritten for the whole stream.
    Where no frame fits, the two segments are encoded again by one encoder; where that happens twice
    in a row, the whole buffer is.

    An encoder settles on the very frames of one encoder for the whole buffer about 20 frames after
    its start; a seam there joins without a trace.

    The output depends on the buffer and the rate alone (not on the core count or thread timing).
    Each call uses only its own data. */
class Mp3SegmentEncoder
{
public:
    struct Outcome
    {
        std::vector<unsigned char> bytes;  // the whole file, tag first; empty on failure
        std::vector<int> seams;            // the first frame taken from each later encoder
        int exactSeams = 0;                // seams where the later encoder had settled on the same frame
        int fallbacks = 0;                 // joins that found no frame and were encoded serially
        bool oneEncoder = false;           // two joins in a row failed, so one encoder wrote it all
    };

    /** How the buffer is cut, in frames; framesPerSegment 0 picks it from the length. */
    struct Layout
    {
        int framesPerSegment = 0;
        int preRollFrames = 24;
        int overlapFrames = 24;
    };

    Mp3SegmentEncoder (double sampleRate, int kbps);

    /** Whether a buffer of this many samples is long enough for several encoders to gain. */
    static bool isWorthSplitting (int numSamples);

    /** The file's bytes, always one valid stream: when the encoders' output can't be joined (an
        unexpected stream layout), one encoder writes the whole. On an encoder error: no bytes and
        one sentence in message. */
    Outcome encode (const juce::AudioBuffer<float>& buffer, juce::String& message) const;

    void setLayoutForTesting (Layout newLayout)  { layout = newLayout; }

private:
    double sampleRate;
    int kbps;
    Layout layout;
};

} // namespace qm
