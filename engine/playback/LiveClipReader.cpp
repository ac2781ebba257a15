/*
 * Gives the audio thread clip samples that a read thread has put in memory beforehand. A read
 * first notes its position, then copies from the ring; if the ring cannot serve it in full, the
 * preroll is tried, and failing that the read returns false. Position changes and preroll requests
 * raise the wake counter, and the read thread answers through fillAhead, at most one block per
 * call, and fillPreroll. Ring blocks are guarded by a version and a reading flag, the preroll by
 * comparing two generation numbers.
 */
#include "engine/playback/LiveClipReader.h"

#include "engine/core/BoundedReader.h"

namespace qm::eng
{

namespace
{
    void clearChannels (int* const* destChannels, int numDestChannels, int offset, int numSamples) noexcept
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                juce::FloatVectorOperations::clear (dest + offset, numSamples);
    }

    /** Copies from the buffer's channels into those given; channels it lacks get silence. */
    void copyChannels (int* const* destChannels, int numDestChannels, int offset,
                       const juce::AudioBuffer<float>& from, int fromOffset, int numSamples) noexcept
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
            {
                if (ch < from.getNumChannels())
                    juce::FloatVectorOperations::copy (dest + offset, from.getReadPointer (ch, fromOffset), numSamples);
                else
                    juce::FloatVectorOperations::clear (dest + offset, numSamples);
            }
        }
    }
}

// The window starts at the beginning of the block being read, hence one block more than
// samplesToBuffer holds whole: 96000 samples give 1 + 96000 / 32768 = 3 blocks. A source of 40000
// samples needs only 2. The sizes are computed from source, so it has to stay declared before
// them.
LiveClipReader::LiveClipReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, SourceOpener opener,
                                std::atomic<juce::uint32>& wakeCounter, int samplesToBuffer)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (std::move (sourceReader)),
      wake (wakeCounter),
      // A source shorter than a block gets one block of its own length, not a full one.
      blockLength ((int) juce::jlimit ((juce::int64) 1, (juce::int64) samplesPerBlock, source->lengthInSamples)),
      numBlocks ((int) juce::jmin ((juce::int64) (1 + samplesToBuffer / blockLength),
                                   juce::jmax ((juce::int64) 1, (source->lengthInSamples + blockLength - 1) / blockLength))),
      blocks (std::make_unique<Block[]> ((size_t) numBlocks)),
      openSource (std::move (opener))
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    metadataValues = source->metadataValues;
    bitsPerSample = 32;
    usesFloatingPointData = true;

    // The ring is still empty and the position is 0, so this gets the start of the source loaded
    // before the first read.
    wake.fetch_add (1, std::memory_order_release);
}

LiveClipReader::~LiveClipReader() = default;

// With blocks of 32768 samples, a move from 32000 to 32767 leaves the counter alone and one to
// 32768 raises it.
void LiveClipReader::moveTo (juce::int64 sourceSample) noexcept
{
    const auto previous = nextReadPosition.exchange (sourceSample, std::memory_order_release);

    // Within the same block the ring already reaches as far as it can.
    if (previous / blockLength != sourceSample / blockLength)
        wake.fetch_add (1, std::memory_order_release);
}

void LiveClipReader::prefetch (juce::int64 sourceSample) noexcept
{
    sourceSample = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, lengthInSamples - 1), sourceSample);

    // Asking again for the same position costs nothing and keeps the preroll already read usable.
    if (requestedStart.load (std::memory_order_relaxed) == sourceSample)
        return;

    // The position goes in before the generation is raised, so a read thread that sees the new
    // generation also sees this position or a later one.
    requestedStart.store (sourceSample, std::memory_order_relaxed);
    requested.fetch_add (1, std::memory_order_release);
    wake.fetch_add (1, std::memory_order_release);
}

//==============================================================================
const LiveClipReader::Block* LiveClipReader::blockAt (juce::int64 sourceSample) const noexcept
{
    // Unwritten blocks hold -1 and so never match. Relaxed loads are enough because the read
    // thread, which calls this, is also the one that writes the starts.
    for (int i = 0; i < numBlocks; ++i)
        if (blocks[(size_t) i].start.load (std::memory_order_relaxed) == sourceSample)
            return &blocks[(size_t) i];

    return nullptr;
}

bool LiveClipReader::fillAhead()
{
    if (! ringReady.load (std::memory_order_relaxed))
    {
        // Allocating here keeps the cost off the other threads. The release store below publishes
        // the sized ring; until then readRing gives silence.
        ring.setSize ((int) juce::jmax (1u, numChannels), numBlocks * blockLength);
        ringReady.store (true, std::memory_order_release);
    }

    // Rounding down makes each start in the window a multiple of blockLength: with 3 blocks of
    // 32768, position 40000 gives from = 32768 and to = 131072, or the end of the source if that
    // comes first.
    const auto from = nextReadPosition.load (std::memory_order_acquire) / blockLength * blockLength;
    const auto to = juce::jmin (lengthInSamples, from + (juce::int64) numBlocks * blockLength);

    for (auto p = juce::jmax ((juce::int64) 0, from); p < to; p += blockLength)
    {
        if (blockAt (p) != nullptr)
            continue;

        // The window holds at most numBlocks starts and p is not among them, so one block lies outside.
        for (int i = 0; i < numBlocks; ++i)
        {
            const auto start = blocks[(size_t) i].start.load (std::memory_order_relaxed);

            if (start < 0 || start < from || start >= to)
            {
                writeBlock (i, p);   // or, while the block is being read, again next time
                return true;
            }
        }

        jassertfalse;
        return false;
    }

    return false;
}

bool LiveClipReader::writeBlock (int index, juce::int64 sourceSample)
{
    auto& block = blocks[(size_t) index];
    // The version goes from even to odd and on to the next even number, say 4, 5, 6, so a reader
    // that noted 4 notices the rewrite even after it has finished.
    const auto version = block.version.load (std::memory_order_relaxed);

    // Marked first, then checked for a read: a read that began before the mark is waited for,
    // one that begins after it sees the mark and gives up this block.
    block.version.store (version + 1, std::memory_order_seq_cst);

    if (block.reading.load (std::memory_order_seq_cst))
    {
        // Nothing was changed, but the version must become even again or the block's old audio
        // would stay unreadable.
        block.version.store (version + 2, std::memory_order_release);
        return false;
    }

    // The source's last block may be short: 100000 samples leave 1696 for the fourth block.
    const auto length = (int) juce::jmin ((juce::int64) blockLength, lengthInSamples - sourceSample);
    juce::AudioBuffer<float> target (ring.getArrayOfWritePointers(), ring.getNumChannels(), index * blockLength, length);
    const auto complete = source->read (&target, 0, length, sourceSample, true, true);

    block.start.store (sourceSample, std::memory_order_relaxed);
    block.length.store (length, std::memory_order_relaxed);
    block.complete.store (complete, std::memory_order_relaxed);
    block.version.store (version + 2, std::memory_order_release);
    return true;
}

bool LiveClipReader::readRing (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples) noexcept
{
    if (! ringReady.load (std::memory_order_acquire))
    {
        clearChannels (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }

    auto allRead = true;

    while (numSamples > 0)
    {
        int index = 0;
        juce::uint32 version = 0;
        juce::int64 start = -1;
        int length = 0;

        for (; index < numBlocks; ++index)
        {
            auto& block = blocks[(size_t) index];
            // The version is loaded before start and length; finding it unchanged after the claim
            // shows that the two belong together.
            version = block.version.load (std::memory_order_acquire);
            start = block.start.load (std::memory_order_relaxed);
            length = block.length.load (std::memory_order_relaxed);

            if ((version & 1) == 0 && start >= 0 && startSampleInFile >= start && startSampleInFile < start + length)
                break;
        }

        auto* block = index < numBlocks ? &blocks[(size_t) index] : nullptr;

        // Claimed, then checked for a rewrite begun meanwhile (see writeBlock).
        if (block != nullptr)
        {
            // Both sides store their own flag and then load the other's, sequentially consistent,
            // so at least one of them sees the other. With weaker ordering both could miss it and
            // the copy would overlap the write.
            block->reading.store (true, std::memory_order_seq_cst);

            if (block->version.load (std::memory_order_seq_cst) != version)
            {
                block->reading.store (false, std::memory_order_release);
                block = nullptr;
            }
        }

        if (block == nullptr)
        {
            // Silence covers the whole rest of the span, even if a later block is loaded; what was
            // copied before the gap stays.
            clearChannels (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
            return false;
        }

        const auto offset = index * blockLength + (int) (startSampleInFile - start);
        // A span may cross blocks: 512 samples from 32600 take 168 from the first block and 344
        // from the next.
        const auto numToDo = (int) juce::jmin ((juce::int64) numSamples, start + length - startSampleInFile);

        copyChannels (destChannels, numDestChannels, startOffsetInDestBuffer, ring, offset, numToDo);

        allRead = allRead && block->complete.load (std::memory_order_relaxed);
        block->reading.store (false, std::memory_order_release);
        startOffsetInDestBuffer += numToDo;
        startSampleInFile += numToDo;
        numSamples -= numToDo;
    }

    return allRead;
}

//==============================================================================
bool LiveClipReader::fillPreroll()
{
    auto generation = requested.load (std::memory_order_acquire);

    if (generation == ready.load (std::memory_order_relaxed))
        return false;

    auto start = requestedStart.load (std::memory_order_relaxed);

    // The exchange empties the opener, so a file that fails to open is tried once; later requests
    // then get an empty preroll.
    if (prerollSource == nullptr && openSource != nullptr)
        prerollSource = std::exchange (openSource, nullptr)();

    readyLength = 0;

    if (prerollSource != nullptr)
    {
        auto length = (int) juce::jmin ((juce::int64) std::ceil (prerollSeconds * sampleRate), lengthInSamples - start);
        // At most two channels are kept, and copyChannels gives silence for others. The last
        // argument reuses the memory when it is large enough.
        preroll.setSize ((int) juce::jmin (2u, numChannels), juce::jmax (0, length), false, false, true);

        if (length > 0 && prerollSource->read (&preroll, 0, length, start, true, preroll.getNumChannels() > 1))
            readyLength = length;
    }

    readyStart = start;
    // A failed read is published too, with a length of 0: readSamples then rejects the preroll,
    // and the read thread does not repeat the same request.
    ready.store (generation, std::memory_order_release);
    return true;
}

bool LiveClipReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // Done before anything can fail, so a read that finds nothing still draws the ring to its
    // position.
    moveTo (startSampleInFile);

    if (! BoundedReader::clipToLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples)
         || readRing (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        return true;

    auto generation = ready.load (std::memory_order_acquire);

    // Requests come from the audio thread itself, so while the generations match none can start a
    // rewrite during the copy below. The preroll must hold the whole span; a partial overlap is
    // refused.
    if (generation == 0 || generation != requested.load (std::memory_order_relaxed)
         || startSampleInFile < readyStart || startSampleInFile + numSamples > readyStart + readyLength)
        return false;

    copyChannels (destChannels, numDestChannels, startOffsetInDestBuffer, preroll, (int) (startSampleInFile - readyStart), numSamples);
    return true;
}

// Only the ring is asked, not the preroll. Moving first means that a false answer also sets the
// read thread going, so a test can ask again.
bool LiveClipReader::holdsForTesting (juce::int64 start, int numSamples)
{
    const auto length = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - start);
    juce::AudioBuffer<float> scratch ((int) juce::jmax (1u, numChannels), juce::jmax (1, length));
    moveTo (start);
    return length == 0 || readRing (reinterpret_cast<int* const*> (scratch.getArrayOfWritePointers()), scratch.getNumChannels(), 0, start, length);
}

} // namespace qm::eng
