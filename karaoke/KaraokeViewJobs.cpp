#include "karaoke/KaraokeView.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

namespace qm
{
juce::AudioBuffer<float> KaraokeView::readMonoAudio (const juce::File& file, int length)
{
    constexpr double targetRate = 44100.0;

    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);

    // Only a regular file is opened, so a folder or a named pipe gives nothing at once.
    const auto reader = eng::AudioFileManager::createReaderFor (formats, file);

    if (reader == nullptr)
        return {};

    const int channels = juce::jmax (1, (int) reader->numChannels);
    const int frames = (int) juce::jmin<juce::int64> (reader->lengthInSamples, std::numeric_limits<int>::max());
    juce::AudioBuffer<float> all (channels, frames);
    all.clear();
    reader->read (&all, 0, frames, 0, true, true);

    juce::AudioBuffer<float> mono (1, frames);
    mono.clear();

    for (int ch = 0; ch < channels; ++ch)
        mono.addFrom (0, 0, all, ch, 0, frames, 1.0f / (float) channels);

    if (std::abs (reader->sampleRate - targetRate) > 1.0)
    {
        const double ratio = reader->sampleRate / targetRate;
        const int outFrames = (int) ((double) frames * targetRate / reader->sampleRate);   // exact for whole rates
        juce::AudioBuffer<float> resampled (1, outFrames);
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, mono.getReadPointer (0), resampled.getWritePointer (0), outFrames, frames, 0);
        mono = std::move (resampled);
    }

    if (length >= 0 && length != mono.getNumSamples())
        mono.setSize (1, length, true, true);

    return mono;
}
} // namespace qm
