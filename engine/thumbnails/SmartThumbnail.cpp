/*
 * Shows a file's waveform in two alternating phases. While peaks load, a 50 ms timer repaints the
 * component as more samples are published; once they are finished, the timer stops and a watch
 * registered with the cache takes over. When the cache hands back a different store, the watch
 * goes through fetchPeaks and loading starts again.
 */
#include "engine/thumbnails/SmartThumbnail.h"
#include "engine/core/Engine.h"
#include "engine/thumbnails/ThumbnailCache.h"

namespace qm::eng
{

namespace
{
    constexpr int loadingRepaintMs = 50;
}

SmartThumbnail::SmartThumbnail (Engine& e, const AudioFile& f, juce::Component& c, Edit* ed)
    : engine (e), file (f), toRepaint (&c), edit (ed)
{
    fetchPeaks();
}

struct SmartThumbnail::ChangeWatch final : ThumbnailCache::Watcher
{
    explicit ChangeWatch (SmartThumbnail& t) : thumbnail (t)    { thumbnail.engine.getThumbnailCache().addWatcher (*this); }
    ~ChangeWatch() override                                     { thumbnail.engine.getThumbnailCache().removeWatcher (*this); }

    void checkForChange() override
    {
        // Fetching again deletes this watch: nothing here is touched after it.
        if (thumbnail.engine.getThumbnailCache().getPeaks (thumbnail.file.getFile()) != thumbnail.peaks)
            thumbnail.fetchPeaks();
    }

    SmartThumbnail& thumbnail;
};

SmartThumbnail::~SmartThumbnail() = default;

void SmartThumbnail::fetchPeaks()
{
    changeWatch.reset();
    peaks = engine.getThumbnailCache().getPeaks (file.getFile());
    // No sample count equals -1, so the first tick repaints even when nothing has loaded yet.
    samplesShown = -1;
    startTimer (loadingRepaintMs);
}

bool SmartThumbnail::isFullyLoaded() const
{
    // Null counts as loaded, so the timer still hands over to the watch, which picks the file up
    // if it becomes readable.
    return peaks == nullptr || peaks->isFinished();
}

double SmartThumbnail::getTotalLength() const
{
    return file.getLength();
}

int SmartThumbnail::getNumChannels() const
{
    return peaks != nullptr ? peaks->getNumChannels() : 0;
}

juce::Range<float> SmartThumbnail::getLevel (int channel, TimeRange range) const
{
    return peaks != nullptr ? peaks->getLevel (channel, range) : juce::Range<float>();
}

void SmartThumbnail::drawChannels (juce::Graphics& g, juce::Rectangle<int> area, TimeRange range, float verticalZoom) const
{
    if (peaks != nullptr)
        peaks->drawChannels (g, area, range, verticalZoom);
}

void SmartThumbnail::drawChannel (juce::Graphics& g, juce::Rectangle<int> area, TimeRange range, int channel, float verticalZoom) const
{
    if (peaks != nullptr)
        peaks->drawChannel (g, area, range, channel, verticalZoom);
}

void SmartThumbnail::timerCallback()
{
    auto available = peaks != nullptr ? peaks->getNumSamples() : 0;
    auto loaded = isFullyLoaded();

    // The finishing tick repaints even when the count looks unchanged, because the last samples
    // may be published between the two reads above.
    if (available != samplesShown || loaded)
    {
        samplesShown = available;

        if (toRepaint != nullptr)
            toRepaint->repaint();
    }

    if (loaded)
    {
        stopTimer();
        changeWatch = std::make_unique<ChangeWatch> (*this);
    }
}

} // namespace qm::eng
