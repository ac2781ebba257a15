#pragma once

#include "engine/thumbnails/PeakStore.h"

#include <map>

namespace qm::eng
{

/** Live waveforms of the takes being recorded. The recorder's writer adds every sample it writes to
    the take's peaks, so a view drawing them sees the take grow; once the recording is over the take is
    drawn from its clip like any other file. Message thread (the peaks themselves are read lock-free). */
class RecordingThumbnailManager
{
public:
    RecordingThumbnailManager() = default;

    /** The peaks of a file being recorded, growing as it is written; null for a file not being recorded. */
    std::shared_ptr<const PeakStore> getPeaks (const juce::File&) const;

    /** Engine internal: the peaks a new take feeds, and their end. */
    std::shared_ptr<PeakStore> startRecording (const juce::File&, double sampleRate);
    void stopRecording (const juce::File&);

private:
    std::map<juce::String, std::shared_ptr<PeakStore>> recordings;

    JUCE_DECLARE_NON_COPYABLE (RecordingThumbnailManager)
};

} // namespace qm::eng
