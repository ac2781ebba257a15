#include "karaoke/KaraokeView.h"

#include "engine/core/AudioFileManager.h"
#include "engine/core/FFmpegAudioFormat.h"

namespace qm
{
juce::AudioBuffer<float> KaraokeView::readMonoAudio (const juce::File& file, int length)
{
    constexpr double targetRate = 44100.0;
    constexpr int blockFrames = 65536;

    juce::AudioFormatManager formats;
    eng::registerAudioFormats (formats);

    // Only a regular file is opened, so a folder or a named pipe gives nothing at once.
    const auto reader = eng::AudioFileManager::createReaderFor (formats, file);

    if (reader == nullptr)
        return {};

    const int channels = (int) reader->numChannels;
    juce::int64 frames = juce::jmin<juce::int64> (reader->lengthInSamples, std::numeric_limits<int>::max());

    // A WAV header states its length in a field of its own: a crafted one claims gigabytes over a
    // few bytes. Such files hold plain frames, so the file's size bounds what can be there.
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        frames = juce::jmin (frames, file.getSize() / juce::jmax (1, channels * ((int) reader->bitsPerSample / 8)));

    juce::AudioBuffer<float> mono (1, (int) frames);
    juce::AudioBuffer<float> block (channels, (int) juce::jmin<juce::int64> (blockFrames, frames));

    for (juce::int64 start = 0; start < frames; start += blockFrames)
    {
        const int count = (int) juce::jmin<juce::int64> (blockFrames, frames - start);
        block.clear();
        reader->read (&block, 0, count, start, true, true);

        mono.copyFrom (0, (int) start, block.getReadPointer (0), count, 1.0f / (float) channels);

        for (int ch = 1; ch < channels; ++ch)
            mono.addFrom (0, (int) start, block, ch, 0, count, 1.0f / (float) channels);
    }

    if (std::abs (reader->sampleRate - targetRate) > 1.0)
    {
        const double ratio = reader->sampleRate / targetRate;
        const int outFrames = (int) ((double) frames * targetRate / reader->sampleRate);   // exact for whole rates
        juce::AudioBuffer<float> resampled (1, outFrames);
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, mono.getReadPointer (0), resampled.getWritePointer (0), outFrames, (int) frames, 0);
        mono = std::move (resampled);
    }

    if (length >= 0 && length != mono.getNumSamples())
        mono.setSize (1, length, true, true);

    return mono;
}
} // namespace qm
