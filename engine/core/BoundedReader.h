// Engine internal: used by AudioFileManager, the engine's own readers and the Ogg format.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

/** A reader over another that is safe for any start and any count: what lies before the first
    sample or at or past the length reads as silence and is never asked of the reader inside, whose
    own checks count in an int and wrap round for a start 2^31 samples past the end. The length may
    be shorter than the one the inner reader states: what its file really holds.

    The engine's own readers narrow each read with clipToLength, so the part of a read past the end
    is worked out in one place for every reader. A reader belongs to one thread at a time. */
class BoundedReader final : public juce::AudioFormatReader
{
public:
    /** Takes the inner reader's length where it is the shorter. */
    BoundedReader (std::unique_ptr<juce::AudioFormatReader> inner, juce::int64 length);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioChannelSet getChannelLayout() override      { return inner->getChannelLayout(); }

    /** Clears the part of a read that lies before the first sample or at or past the length, and
        narrows the read to the rest; false when nothing is left to read. */
    static bool clipToLength (int* const* destChannels, int numDestChannels, int& startOffsetInDestBuffer,
                              juce::int64& startSampleInFile, int& numSamples, juce::int64 length) noexcept;

private:
    std::unique_ptr<juce::AudioFormatReader> inner;

    JUCE_DECLARE_NON_COPYABLE (BoundedReader)
};

} // namespace qm::eng
