#include "engine/playback/LiveClipReader.h"

namespace qm::eng
{

LiveClipReader::LiveClipReader (std::unique_ptr<juce::AudioFormatReader> source, SourceOpener opener,
                                juce::TimeSliceThread& thread, int samplesToBuffer)
    : juce::AudioFormatReader (nullptr, source->getFormatName()),
      buffered (source.release(), thread, samplesToBuffer),
      openSource (std::move (opener))
{
    sampleRate = buffered.sampleRate;
    lengthInSamples = buffered.lengthInSamples;
    numChannels = buffered.numChannels;
    metadataValues = buffered.metadataValues;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    buffered.setReadTimeout (0);
}

LiveClipReader::~LiveClipReader() = default;

void LiveClipReader::prefetch (juce::int64 sourceSample) noexcept
{
    sourceSample = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, lengthInSamples - 1), sourceSample);

    if (requestedStart.load (std::memory_order_relaxed) == sourceSample)
        return;

    requestedStart.store (sourceSample, std::memory_order_relaxed);
    requested.fetch_add (1, std::memory_order_release);
}

bool LiveClipReader::fillPreroll()
{
    auto generation = requested.load (std::memory_order_acquire);

    if (generation == ready.load (std::memory_order_relaxed))
        return false;

    auto start = requestedStart.load (std::memory_order_relaxed);

    if (prerollSource == nullptr && openSource != nullptr)
        prerollSource = std::exchange (openSource, nullptr)();

    readyLength = 0;

    if (prerollSource != nullptr)
    {
        auto length = (int) juce::jmin ((juce::int64) std::ceil (prerollSeconds * sampleRate), lengthInSamples - start);
        preroll.setSize ((int) juce::jmin (2u, numChannels), juce::jmax (0, length), false, false, true);

        if (length > 0 && prerollSource->read (&preroll, 0, length, start, true, preroll.getNumChannels() > 1))
            readyLength = length;
    }

    readyStart = start;
    ready.store (generation, std::memory_order_release);
    return true;
}

bool LiveClipReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    if (buffered.readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        return true;

    auto generation = ready.load (std::memory_order_acquire);

    if (generation == 0 || generation != requested.load (std::memory_order_relaxed)
         || startSampleInFile < readyStart || startSampleInFile + numSamples > readyStart + readyLength)
        return false;

    auto offset = (int) (startSampleInFile - readyStart);

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
        {
            if (ch < preroll.getNumChannels())
                juce::FloatVectorOperations::copy (dest + startOffsetInDestBuffer, preroll.getReadPointer (ch, offset), numSamples);
            else
                juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer, numSamples);
        }
    }

    return true;
}

bool LiveClipReader::holdsForTesting (juce::int64 start, int numSamples)
{
    const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - start);
    juce::AudioBuffer<float> scratch ((int) juce::jmax (1u, numChannels), juce::jmax (1, length));
    return length == 0 || buffered.read (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), start, length);
}

} // namespace qm::eng
