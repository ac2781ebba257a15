#include "engine/playback/ClipNode.h"

#include "engine/playback/LiveClipReader.h"
#include "engine/playback/PcmWavReader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qm::eng
{

namespace
{
    /** False where the reader gave silence for audio it did not have yet (a live reader falling behind). */
    bool readSpan (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& dest, int destStart, int num,
                   juce::int64 sourceStart) noexcept
    {
        // Only the part inside the file is read (a mapped reader refuses anything else); the rest is silence.
        auto inside = juce::Range<juce::int64> (0, reader.lengthInSamples)
                          .getIntersectionWith ({ sourceStart, sourceStart + num });

        if (inside.isEmpty())
        {
            dest.clear (destStart, num);
            return true;
        }

        auto before = (int) (inside.getStart() - sourceStart);
        auto after = (int) (sourceStart + num - inside.getEnd());

        if (before > 0)
            dest.clear (destStart, before);

        if (after > 0)
            dest.clear (destStart + num - after, after);

        const auto length = (int) inside.getLength();

        if (reader.read (&dest, destStart + before, length, inside.getStart(), true, true))
            return true;

        // A failed read does not copy a mono file to the right channel, which would keep old samples.
        if (reader.numChannels == 1)
            dest.copyFrom (1, destStart + before, dest, 0, destStart + before, length);

        return false;
    }
}

ClipNode::ClipNode (const Placement& p, std::shared_ptr<juce::AudioFormatReader> r, double rate, int blockSize,
                    PluginChain clipChain)
    : reader (std::move (r)), liveReader (dynamic_cast<LiveClipReader*> (reader.get())), chain (std::move (clipChain))
{
    startExact = p.start * rate;
    endExact = p.end * rate;
    startSample = (juce::int64) std::llround (startExact);
    endSample = (juce::int64) std::llround (endExact);
    activeEnd = endSample;
    gain = p.gain;
    fadeInSamples = juce::jmax (0.0, p.fadeIn) * rate;
    fadeOutSamples = juce::jmax (0.0, p.fadeOut) * rate;
    buffer.setSize (2, blockSize);
    midi.reserve (16);

    if (reader != nullptr && reader->sampleRate > 0.0)
    {
        auto fileRate = reader->sampleRate;
        ratio = fileRate / rate;
        sourceOffset = p.offset * fileRate;
        sourceOffsetSamples = (juce::int64) std::llround (sourceOffset);
        resample = fileRate != rate;

        // Integer samples are always finite.
        auto* wav = dynamic_cast<PcmWavReader*> (reader.get());
        sourceIsFinite = ! reader->usesFloatingPointData || (wav != nullptr && wav->decodesIntegers());

        if (resample)
        {
            resampler = SincResampler::forRatio (ratio);
            auto span = (int) std::ceil (blockSize * ratio) + 2 * resampler->getHalfWidth() + 4;
            sourceScratch.setSize (2, span);
        }
    }
}

void ClipNode::align (int trackClipLatency, double tailSamples)
{
    alignDelay = LatencyDelay (trackClipLatency - chain.getLatency());
    activeEnd = endSample + trackClipLatency + (juce::int64) std::ceil (tailSamples);
}

bool ClipNode::process (const BlockContext& block, AuxBuses& buses, juce::AudioBuffer<float>& trackBuffer,
                        bool trackIsUnwritten) noexcept
{
    auto n = block.numSamples;
    auto from = block.editSample, to = from + n;

    if (to <= startSample || from >= activeEnd)
        return false;

    // A clip with nothing of its own to run writes straight into a track nothing has written yet.
    if (trackIsUnwritten && chain.isEmpty() && alignDelay.getDelay() == 0)
    {
        fill (trackBuffer, from, n);
        return true;
    }

    fill (buffer, from, n);

    if (! chain.isEmpty())
    {
        midi.clear();
        midi.isAllNotesOff = block.allNotesOff;
        chain.process (buffer, midi, block, buses, nullptr);
    }

    alignDelay.process (buffer, n);

    if (trackIsUnwritten)
        trackBuffer.clear (0, n);

    for (int ch = 0; ch < 2; ++ch)
        trackBuffer.addFrom (ch, 0, buffer, ch, 0, n);

    return true;
}

void ClipNode::reset() noexcept
{
    scratchValid = 0;
    chain.reset();
    alignDelay.clear();
}

void ClipNode::prefetchLoopStart (juce::Range<juce::int64> loop) noexcept
{
    if (liveReader == nullptr || startSample >= loop.getEnd() || endSample <= loop.getStart())
        return;

    // Where the clip first reads after the wrap: the loop start, or its own start within the loop.
    auto from = juce::jmax (loop.getStart(), startSample);

    if (resample)
    {
        const SincResampler::Mapping mapping { startExact, ratio, sourceOffset };
        liveReader->prefetch ((juce::int64) std::floor (mapping.positionOf (from)) - resampler->getHalfWidth() + 1);
    }
    else
    {
        liveReader->prefetch (from - startSample + sourceOffsetSamples);
    }
}

void ClipNode::fill (juce::AudioBuffer<float>& dest, juce::int64 from, int n) noexcept
{
    auto a = juce::jmax (from, startSample);
    auto b = juce::jmin (from + n, endSample);

    if (a >= b || reader == nullptr)
    {
        dest.clear (0, n);
        return;
    }

    // Only what the source does not write is cleared.
    auto first = (int) (a - from), last = (int) (b - from);

    if (first > 0)
        dest.clear (0, first);

    if (last < n)
        dest.clear (last, n - last);

    readSource (dest, a, first, last - first);
    applyGain (dest, a, first, last - first);
}

void ClipNode::readSource (juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept
{
    if (! resample)
    {
        readSpan (*reader, dest, destStart, num, from - startSample + sourceOffsetSamples);
        return;
    }

    const SincResampler::Mapping mapping { startExact, ratio, sourceOffset };
    const auto span = resampler->sourceSpan (mapping, from, num);
    auto base = span.getStart();
    auto count = (int) juce::jmin (span.getLength() + 1, (juce::int64) sourceScratch.getNumSamples());

    // A block that goes on from the last one finds the start of its span (the kernel's overlap, about
    // twice its half width) already read: it is moved to the front and only the rest is read.
    auto kept = 0;

    if (base >= scratchStart && base < scratchStart + scratchValid)
    {
        kept = (int) juce::jmin ((juce::int64) count, scratchStart + scratchValid - base);
        const auto skip = (size_t) (base - scratchStart);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = sourceScratch.getWritePointer (ch);
            std::memmove (samples, samples + skip, (size_t) kept * sizeof (float));
        }
    }

    const auto complete = readSpan (*reader, sourceScratch, kept, count - kept, base + kept);

    // A sample that is NaN or infinite reads as silence: the kernel sums neighbouring outputs from one
    // run with zero weights in the gaps, and 0 * inf is NaN, so it would reach outputs its taps miss.
    if (! sourceIsFinite)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* samples = sourceScratch.getWritePointer (ch);

            for (int i = kept; i < count; ++i)
                samples[i] = std::abs (samples[i]) <= std::numeric_limits<float>::max() ? samples[i] : 0.0f;
        }
    }

    scratchStart = base;
    scratchValid = complete ? count : 0;

    resampler->process ({ sourceScratch.getReadPointer (0), sourceScratch.getReadPointer (1), base },
                        mapping, from, dest.getWritePointer (0, destStart), dest.getWritePointer (1, destStart), num);
}

void ClipNode::applyGain (juce::AudioBuffer<float>& dest, juce::int64 from, int destStart, int num) noexcept
{
    auto firstRel = (double) from - startExact;
    auto lastRemaining = endExact - (double) (from + num - 1);
    auto inFadeIn = fadeInSamples > 0.0 && firstRel < fadeInSamples;
    auto inFadeOut = fadeOutSamples > 0.0 && lastRemaining < fadeOutSamples;

    if (! inFadeIn && ! inFadeOut)
    {
        dest.applyGain (destStart, num, gain);
        return;
    }

    auto* left = dest.getWritePointer (0, destStart);
    auto* right = dest.getWritePointer (1, destStart);

    for (int i = 0; i < num; ++i)
    {
        auto g = (double) gain;
        auto rel = firstRel + i;
        auto remaining = endExact - (double) (from + i);

        if (fadeInSamples > 0.0 && rel < fadeInSamples)
            g *= juce::jmax (0.0, rel / fadeInSamples);

        if (fadeOutSamples > 0.0 && remaining < fadeOutSamples)
            g *= juce::jmax (0.0, remaining / fadeOutSamples);

        left[i] *= (float) g;
        right[i] *= (float) g;
    }
}

} // namespace qm::eng
