#pragma once

#include "engine/core/TimeRange.h"

#include <juce_graphics/juce_graphics.h>

namespace qm::eng
{

/** The minimum and maximum of every run of samplesPerPeak samples of a sound, per channel: what a
    waveform is drawn from.

    One writer thread adds samples (a file loader, a recorder); any thread may read and draw at the same
    time without a lock: readers see whole peaks only, published by an atomic count. Peaks live in fixed
    blocks that never move once made, so a reader never meets memory the writer is replacing.
*/
class PeakStore
{
public:
    static constexpr int defaultSamplesPerPeak = 256;

    PeakStore (int numChannels, double sampleRate, int samplesPerPeak = defaultSamplesPerPeak);
    ~PeakStore();

    int getNumChannels() const noexcept         { return numChannels; }
    double getSampleRate() const noexcept       { return sampleRate; }
    int getSamplesPerPeak() const noexcept      { return samplesPerPeak; }

    //==============================================================================
    /** Writer thread: adds the next samples of each channel (channels beyond the store's are ignored;
        missing ones count as silence). Allocates a block now and then, so never on the audio thread. */
    void addSamples (const float* const* channels, int numChannelsGiven, int numSamples);

    /** Writer thread: publishes the last, partial peak. Nothing can be added afterwards. */
    void finish();

    //==============================================================================
    /** Samples covered by what readers can see. */
    juce::int64 getNumSamples() const noexcept  { return publishedSamples.load (std::memory_order_acquire); }
    double getLength() const noexcept           { return (double) getNumSamples() / sampleRate; }
    bool isFinished() const noexcept            { return finished.load (std::memory_order_acquire); }

    /** Lowest and highest sample of a channel over the peaks that touch a range of seconds; empty
        (0, 0) where nothing is known. */
    juce::Range<float> getLevel (int channel, TimeRange) const;

    /** Draws each channel in its own horizontal strip of the area (channel 0 on top), one column of
        pixels per step of the time range, scaled by verticalZoom; full scale fills the strip and
        silence is its centre row. Parts of the range not known yet are left undrawn. */
    void drawChannels (juce::Graphics&, juce::Rectangle<int> area, TimeRange, float verticalZoom) const;

    void drawChannel (juce::Graphics&, juce::Rectangle<int> area, TimeRange, int channel, float verticalZoom) const;

private:
    static constexpr int peaksPerBlock = 4096;
    static constexpr int maxNumBlocks = 8192;  // over 90 hours at 48 kHz

    struct Block;

    const int numChannels, samplesPerPeak;
    const double sampleRate;

    std::unique_ptr<std::unique_ptr<Block>[]> blocks;
    std::atomic<juce::int64> publishedPeaks { 0 }, publishedSamples { 0 };
    std::atomic<bool> finished { false };

    // Writer thread only.
    juce::int64 peaksWritten = 0;
    int samplesInPartialPeak = 0;
    juce::HeapBlock<float> partialMin, partialMax;

    float* peakSlot (juce::int64 peakIndex, int channel) const noexcept;
    void storePartialPeak();
    juce::Range<float> levelOfPeaks (int channel, juce::int64 first, juce::int64 end) const noexcept;

    JUCE_DECLARE_NON_COPYABLE (PeakStore)
};

} // namespace qm::eng
