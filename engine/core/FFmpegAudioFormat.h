#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** Reads the formats that JUCE cannot read on Linux (M4A, AAC, CAF, MP4, WebM, Opus), and FLAC
    and AIFF, which JUCE's readers don't read safely, through FFmpeg's libraries. Read-only.

    Lengths are exact: the decoder's start skip and the container's end trim are applied, so a
    file reads back with the length it was encoded from (raw ADTS ".aac" carries neither, so it
    keeps its whole frames).

    FLAC, AIFF, MP4 and Ogg state their length (FLAC's stream info or its last frame, AIFF's
    sample frames, MP4's edit list, Ogg's last granule) and give each packet its position in
    samples: opening one reads its header only, whatever its length. Each decoded frame is placed
    by its packet, a seek goes through the demuxer to a little before the target and decodes
    forward to the exact sample, and the length is checked as the file is read: a gap between
    packets, or a file that ends before its stated length, reads as silence.

    Other containers (WebM, CAF, ADTS) state no length to trust: opening one decodes it once to
    count its samples and index its packets; a seek then starts at the indexed packet a little
    before the target, places each packet's samples where they end when decoding from the start
    (a decoder gives less for its first packets after a seek), and decodes forward.

    A reader belongs to one thread at a time, like every AudioFormatReader.
*/
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override    { return {}; }
    juce::Array<int> getPossibleBitDepths() override      { return {}; }
    bool canDoStereo() override                           { return true; }
    bool canDoMono() override                             { return true; }
    bool isCompressed() override                          { return true; }

    /** Null when the stream is not one of this format's containers or holds no decodable audio. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    /** Always null: the format only reads. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;
};

/** Registers every format the program reads: JUCE's WAV and Ogg Vorbis readers first (an ".ogg" file
    that JUCE's Vorbis reader refuses goes on to FFmpeg's, for Opus), MP3 read by libmpg123, then
    FFmpeg's, which reads FLAC and AIFF too. */
void registerAudioFormats (juce::AudioFormatManager&);

} // namespace qm::eng
