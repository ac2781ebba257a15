#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** Reads MP3 files through libmpg123, a decoder kept up and fuzzed by its makers, in place of JUCE's
    (which indexes past one of its own tables on crafted frames). Read-only.

    Opening a file scans it once for its exact length (gapless: the encoder's delay and padding are
    taken off, as the LAME header says) and an index that makes seeks exact. Float samples, the
    file's own rate and channel count. A reader belongs to one thread at a time. */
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
