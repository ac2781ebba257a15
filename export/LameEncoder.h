#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct lame_global_struct;

namespace qm
{

/** One LAME encoder with the export's fixed settings: constant bit rate, joint stereo, quality 2,
    info tag on. It takes a buffer's samples in 4096-sample blocks through a scratch copy where
    samples that are not finite become 0, and writes what it produces to a stream. Not shared
    between threads. */
class LameEncoder
{
public:
    static constexpr int blockSize = 4096;
    static constexpr int outputSize = blockSize * 5 / 4 + 7200;  // LAME's worst case for one block

    LameEncoder();
    ~LameEncoder();

    /** Starts the encoder at the rate in whole Hz; false with one sentence in message. */
    bool open (double sampleRate, int kbps, juce::String& message);

    /** Encodes samples [start, end) of the buffer (channel 0 twice for a one-channel buffer).
        False on an encoder error (with message) or when the stream refuses bytes (message untouched). */
    bool encode (const juce::AudioBuffer<float>& buffer, int start, int end, juce::OutputStream& stream,
                 juce::String& message);

    /** Encodes what the encoder still holds, padded with silence, and writes it. */
    bool flush (juce::OutputStream& stream);

    /** The info tag frame for what was encoded so far, empty when there is none. */
    std::vector<unsigned char> infoTag();

    /** Whether the stream is MPEG-1 (1152 samples a frame), and the encoder's delay in samples. */
    bool isMpeg1() const;
    int encoderDelay() const;

private:
    struct Closer
    {
        void operator() (lame_global_struct*) const noexcept;
    };

    std::unique_ptr<lame_global_struct, Closer> lame;
    std::vector<unsigned char> out;
    juce::AudioBuffer<float> block;
};

} // namespace qm
