/*
 * Reduces audio to one (min, max) pair per channel for every samplesPerPeak samples, and answers
 * level queries and draws waveforms from those pairs. addSamples gathers a partial peak,
 * storePartialPeak moves it into a block, and finish flushes the rest and ends the writing. The
 * writer publishes its counts with release stores after the peak data is in place. Readers load
 * publishedPeaks with acquire and stay below it, so they meet only completed peaks while writing
 * goes on.
 */
#include "engine/thumbnails/PeakStore.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

struct PeakStore::Block
{
    explicit Block (int numChannels) : data ((size_t) numChannels * peaksPerBlock * 2, true) {}

    juce::HeapBlock<float> data;   // per channel: peaksPerBlock pairs of (min, max)
};

// The table of block pointers has its full length from the start, so adding a block never moves
// the entries readers use. The partial arrays are sized from numChannels, which must therefore be
// declared before them.
PeakStore::PeakStore (int channels, double rate, int perPeak)
    : numChannels (juce::jmax (1, channels)),
      samplesPerPeak (juce::jmax (1, perPeak)),
      sampleRate (rate > 0.0 ? rate : 44100.0),
      blocks (std::make_unique<std::unique_ptr<Block>[]> (maxNumBlocks)),
      partialMin ((size_t) numChannels, true),
      partialMax ((size_t) numChannels, true)
{
}

PeakStore::~PeakStore() = default;

float* PeakStore::peakSlot (juce::int64 peakIndex, int channel) const noexcept
{
    // The block has to exist already: the index is either below the published count or one
    // storePartialPeak has just made room for.
    auto& block = blocks[(size_t) (peakIndex / peaksPerBlock)];
    return block->data.get() + ((size_t) channel * peaksPerBlock + (size_t) (peakIndex % peaksPerBlock)) * 2;
}

void PeakStore::storePartialPeak()
{
    if (peaksWritten >= (juce::int64) maxNumBlocks * peaksPerBlock)
        return;

    auto blockIndex = (size_t) (peaksWritten / peaksPerBlock);

    // Blocks are allocated when their first peak arrives, so memory grows with the length of the
    // audio.
    if (blocks[blockIndex] == nullptr)
        blocks[blockIndex] = std::make_unique<Block> (numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* slot = peakSlot (peaksWritten, ch);
        slot[0] = partialMin[ch];
        slot[1] = partialMax[ch];
        partialMin[ch] = partialMax[ch] = 0.0f;
    }

    // Counted only after the loop, because peakSlot needs the index of the peak being stored.
    ++peaksWritten;
    samplesInPartialPeak = 0;
}

void PeakStore::addSamples (const float* const* channels, int numChannelsGiven, int numSamples)
{
    jassert (! isFinished());

    if (isFinished() || numSamples <= 0)
        return;

    // Cuts the input at peak boundaries: with 256 samples per peak and 100 already gathered, 400
    // new samples are taken as 156, which completes a peak, and 244, which wait for more.
    for (int done = 0; done < numSamples;)
    {
        auto num = juce::jmin (numSamples - done, samplesPerPeak - samplesInPartialPeak);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Channels the writer does not have read as silence.
            auto range = ch < numChannelsGiven && channels[ch] != nullptr
                             ? juce::FloatVectorOperations::findMinAndMax (channels[ch] + done, num)
                             : juce::Range<float>();

            // The first piece sets the range instead of widening it, so a signal between 0.2 and
            // 0.5 is not stretched down to 0.
            if (samplesInPartialPeak == 0)
            {
                partialMin[ch] = range.getStart();
                partialMax[ch] = range.getEnd();
            }
            else
            {
                partialMin[ch] = juce::jmin (partialMin[ch], range.getStart());
                partialMax[ch] = juce::jmax (partialMax[ch], range.getEnd());
            }
        }

        samplesInPartialPeak += num;
        done += num;

        if (samplesInPartialPeak == samplesPerPeak)
            storePartialPeak();
    }

    // Only whole peaks are published here; the unfinished one stays hidden until it fills up or
    // finish stores it.
    publishedPeaks.store (peaksWritten, std::memory_order_release);
    publishedSamples.store (peaksWritten * samplesPerPeak, std::memory_order_release);
}

void PeakStore::finish()
{
    if (isFinished())
        return;

    // Taken before storePartialPeak clears the remainder and counts it as a whole peak: 3 peaks of
    // 256 and 10 samples make 778, not 1024.
    auto total = peaksWritten * samplesPerPeak + samplesInPartialPeak;

    if (samplesInPartialPeak > 0)
        storePartialPeak();

    publishedPeaks.store (peaksWritten, std::memory_order_release);
    publishedSamples.store (total, std::memory_order_release);
    // Stored last, so a reader that sees the flag through an acquire load also sees the final
    // counts.
    finished.store (true, std::memory_order_release);
}

juce::Range<float> PeakStore::levelOfPeaks (int channel, juce::int64 first, juce::int64 end) const noexcept
{
    float lo = 0.0f, hi = 0.0f;
    bool any = false;

    while (first < end)
    {
        // Pairs are contiguous only within one block, so the slot pointer is fetched anew for each
        // block.
        auto inBlock = juce::jmin (end - first, (juce::int64) peaksPerBlock - first % peaksPerBlock);
        auto* slot = peakSlot (first, channel);

        for (juce::int64 i = 0; i < inBlock; ++i)
        {
            // The first pair replaces the initial zeros, which are returned only for an empty
            // range.
            lo = any ? juce::jmin (lo, slot[2 * i]) : slot[2 * i];
            hi = any ? juce::jmax (hi, slot[2 * i + 1]) : slot[2 * i + 1];
            any = true;
        }

        first += inBlock;
    }

    return { lo, hi };
}

juce::Range<float> PeakStore::getLevel (int channel, TimeRange range) const
{
    if (! juce::isPositiveAndBelow (channel, numChannels))
        return {};

    auto available = publishedPeaks.load (std::memory_order_acquire);
    auto perPeak = sampleRate / samplesPerPeak;
    // Takes in each peak the range touches: at 100 peaks per second, 0.013 to 0.027 s covers peaks
    // 1 and 2.
    auto first = juce::jlimit ((juce::int64) 0, available, (juce::int64) std::floor (range.getStart() * perPeak));
    auto end = juce::jlimit (first, available, (juce::int64) std::ceil (range.getEnd() * perPeak));

    // An empty range exactly on a peak boundary rounds to no peak, so it is given the one starting
    // there. Times before 0 are left out, as clamping has moved them to peak 0.
    if (end == first && first < available && range.getStart() >= 0.0)
        end = first + 1;

    return levelOfPeaks (channel, first, end);
}

void PeakStore::drawChannels (juce::Graphics& g, juce::Rectangle<int> area, TimeRange range, float verticalZoom) const
{
    auto strips = area;

    // The first channels share out the leftover rows: a height of 101 for two channels splits into
    // 51 and 50.
    for (int ch = 0; ch < numChannels; ++ch)
        drawChannel (g, strips.removeFromTop (area.getHeight() / numChannels + (ch < area.getHeight() % numChannels ? 1 : 0)),
                     range, ch, verticalZoom);
}

void PeakStore::drawChannel (juce::Graphics& g, juce::Rectangle<int> area, TimeRange range, int channel, float verticalZoom) const
{
    if (area.isEmpty() || range.isEmpty() || ! juce::isPositiveAndBelow (channel, numChannels))
        return;

    // Loaded once, so that all columns work with the same count while the writer continues.
    auto available = publishedPeaks.load (std::memory_order_acquire);
    auto peaksPerSecond = sampleRate / samplesPerPeak;
    auto secondsPerPixel = range.getLength() / area.getWidth();
    auto halfHeight = area.getHeight() * 0.5f;
    auto centre = (float) area.getY() + halfHeight;
    juce::RectangleList<int> columns;

    for (int x = 0; x < area.getWidth(); ++x)
    {
        auto t0 = range.getStart() + x * secondsPerPixel;
        auto first = juce::jmax ((juce::int64) 0, (juce::int64) std::floor (t0 * peaksPerSecond));
        // Each column asks for at least one peak, so when zoomed in, neighbouring columns repeat
        // the same peak instead of leaving gaps.
        auto end = juce::jmin (available, juce::jmax (first + 1, (juce::int64) std::ceil ((t0 + secondsPerPixel) * peaksPerSecond)));

        if (first >= end)
        {
            // The first peak never decreases with x, so no column further right has data either.
            if (first >= available)
                break;

            continue;
        }

        auto level = levelOfPeaks (channel, first, end);
        // y grows downwards, so the maximum gives the top: in a 100 pixel area at y 0 with zoom 1,
        // a maximum of 0.5 lands on row 25. The limit leaves room for one row below.
        auto top = juce::jlimit (area.getY(), area.getBottom() - 1, (int) std::floor (centre - level.getEnd() * verticalZoom * halfHeight));
        // At least one row, so silence still shows as the centre line.
        auto bottom = juce::jlimit (top + 1, area.getBottom(), (int) std::ceil (centre - level.getStart() * verticalZoom * halfHeight));

        // Columns have different x and cannot overlap, so the merging step is not needed.
        columns.addWithoutMerging ({ area.getX() + x, top, 1, bottom - top });
    }

    g.fillRectList (columns);
}

} // namespace qm::eng
