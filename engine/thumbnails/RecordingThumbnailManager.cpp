/*
 * Keeps one growing mono peak store per take being recorded, keyed by full path. Starting a take
 * replaces any store already under that path; stopping drops just the map's reference, so holders
 * keep theirs.
 */
#include "engine/thumbnails/RecordingThumbnailManager.h"

namespace qm::eng
{

std::shared_ptr<const PeakStore> RecordingThumbnailManager::getPeaks (const juce::File& file) const
{
    auto found = recordings.find (file.getFullPathName());
    return found != recordings.end() ? found->second : nullptr;
}

std::shared_ptr<PeakStore> RecordingThumbnailManager::startRecording (const juce::File& file, double sampleRate)
{
    auto peaks = std::make_shared<PeakStore> (1, sampleRate);
    recordings[file.getFullPathName()] = peaks;
    return peaks;
}

void RecordingThumbnailManager::stopRecording (const juce::File& file)
{
    recordings.erase (file.getFullPathName());
}

} // namespace qm::eng
