#pragma once

#include "engine/core/AudioFile.h"
#include "engine/thumbnails/PeakStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm::eng
{

class Edit;
class Engine;

/** The waveform of an audio file for drawing: its peaks come from the engine's thumbnail cache, read on
    the "Thumbnail" thread when not cached, and the given component is repainted as they arrive. A file
    rewritten on disk is read again. Message thread only; delete it before the engine.
*/
class SmartThumbnail : private juce::Timer
{
public:
    SmartThumbnail (Engine&, const AudioFile&, juce::Component& componentToRepaint, Edit*);
    ~SmartThumbnail() override;

    const AudioFile& getAudioFile() const noexcept  { return file; }

    /** True once the whole file has been read (also for a file that cannot be read). */
    bool isFullyLoaded() const;

    /** The file's length in seconds, known before its peaks are. */
    double getTotalLength() const;
    int getNumChannels() const;

    /** Lowest and highest sample of a channel over a range of the file's seconds, as far as read. */
    juce::Range<float> getLevel (int channel, TimeRange) const;

    /** Draws the channels over a range of the file's seconds in the area (see PeakStore::drawChannels). */
    void drawChannels (juce::Graphics&, juce::Rectangle<int> area, TimeRange, float verticalZoom) const;
    void drawChannel (juce::Graphics&, juce::Rectangle<int> area, TimeRange, int channel, float verticalZoom) const;

private:
    Engine& engine;
    AudioFile file;
    juce::Component::SafePointer<juce::Component> toRepaint;
    Edit* edit;
    std::shared_ptr<const PeakStore> peaks;
    juce::int64 samplesShown = -1;

    // Once the peaks are whole, the cache's one timer looks whether the file changed on disk.
    struct ChangeWatch;
    std::unique_ptr<ChangeWatch> changeWatch;

    void fetchPeaks();
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (SmartThumbnail)
};

} // namespace qm::eng
