#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** Reads MP3 files through libmpg123, a decoder kept up and fuzzed by its makers, in place of JUCE's
    (which indexes past one of its own tables on crafted frames). Read-only.

    Lengths are exact (gapless: the encoder's delay and padding are taken off, as the LAME header
    says). A file with a LAME tag states its frame count: opening a file that holds them reads its
    first frames and its tags only, and a seek reads frame headers up to its frame. Opening any
    other file, one cut short of the stream its tag states too, scans it once for its length and
    an index that makes seeks exact; a cut file's sound starts where its tag's delay says and ends
    with its last whole frame. Float samples, the file's own rate and channel count. A reader
    belongs to one thread at a time. */
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override    { return {}; }
    juce::Array<int> getPossibleBitDepths() override      { return {}; }
    bool canDoStereo() override                           { return true; }
    bool canDoMono() override                             { return true; }
    bool isCompressed() override                          { return true; }

    /** Null when the stream holds no MPEG audio frames the decoder can read. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool deleteStreamIfOpeningFails) override;

    /** Always null: the format only reads. */
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;
};

} // namespace qm::eng
