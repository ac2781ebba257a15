/*
 * Zeroes the parts of a read that fall outside the file, then passes only the remainder to the
 * wrapped reader. clipToLength rewrites the caller's offset, start and count in place; readSamples
 * forwards what they then hold, or reports success at once when nothing is left.
 */
#include "engine/core/BoundedReader.h"

namespace qm::eng
{

namespace
{
    void clear (int* const* destChannels, int numDestChannels, int offset, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (auto* dest = destChannels[ch])
                juce::zeromem (dest + offset, (size_t) numSamples * sizeof (int));
    }
}

// The base gets no stream because the inner reader keeps its own. r must not be null: its format
// name is read before it is moved.
BoundedReader::BoundedReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 length)
    : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r))
{
    sampleRate = inner->sampleRate;
    bitsPerSample = inner->bitsPerSample;
    // The largest int64 as length keeps the inner reader's own; a negative value on either side
    // becomes 0.
    lengthInSamples = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, inner->lengthInSamples), length);
    numChannels = inner->numChannels;
    usesFloatingPointData = inner->usesFloatingPointData;
    metadataValues = inner->metadataValues;
}

bool BoundedReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    if (! clipToLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples))
        return true;

    return inner->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}

bool BoundedReader::clipToLength (int* const* destChannels, int numDestChannels, int& startOffsetInDestBuffer,
                                  juce::int64& startSampleInFile, int& numSamples, juce::int64 length) noexcept
{
    if (numSamples <= 0)
    {
        numSamples = 0;
        return false;
    }

    // In 64 bits throughout: the distance from the start to the end may be far beyond an int.
    const auto before = startSampleInFile >= 0 ? 0
                      : startSampleInFile <= -(juce::int64) numSamples ? numSamples
                      : (int) -startSampleInFile;
    const auto first = before == numSamples ? startSampleInFile : startSampleInFile + before;
    // For a start of -10, 100 samples and a length of 50, before is 10, first 0 and inside 50, so
    // 10 samples are cleared in front and 40 behind. Past the end, length - first is negative and
    // inside is 0.
    const auto inside = before == numSamples ? 0 : (int) juce::jlimit ((juce::int64) 0, (juce::int64) (numSamples - before), length - first);

    clear (destChannels, numDestChannels, startOffsetInDestBuffer, before);
    clear (destChannels, numDestChannels, startOffsetInDestBuffer + before + inside, numSamples - before - inside);

    startOffsetInDestBuffer += before;
    startSampleInFile = first;
    numSamples = inside;
    return inside > 0;
}

} // namespace qm::eng
