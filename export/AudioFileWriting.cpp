#include "export/AudioFileWriting.h"

#include "engine/core/SafeFileWriter.h"
#include "export/LameEncoder.h"
#include "export/Loudness.h"
#include "export/Mp3SegmentEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace qm
{

namespace
{
    void addDither (juce::AudioBuffer<float>& buffer)
    {
        // Seeded afresh for every file, so the same mix always gives the same bytes.
        juce::Random random (7);
        constexpr float step = 1.0f / 32768.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto r1 = random.nextFloat();
                const auto r2 = random.nextFloat();
                data[i] += (r1 - r2) * step;
            }
        }
    }

    bool writePcm (const juce::AudioBuffer<float>& buffer, double sampleRate, const ExportSettings& settings,
                   std::unique_ptr<juce::OutputStream> stream)
    {
        auto bits = settings.bitDepth;
        if (settings.format == ExportFormat::flac)
            bits = juce::jlimit (16, 24, bits);

        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (buffer);
        zeroNonFinite (copy);

        if (bits == 16)
            addDither (copy);

        std::unique_ptr<juce::AudioFormat> format;
        if (settings.format == ExportFormat::flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) copy.getNumChannels(), bits, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();  // the writer owns it now

        auto written = writer->writeFromAudioSampleBuffer (copy, 0, copy.getNumSamples());

        // Deleting the writer completes the file but reports nothing; the safe writer's checks of
        // the stream catch what goes wrong from here on.
        if (settings.format != ExportFormat::flac)
            written = writer->flush() && written;

        writer.reset();
        return written;
    }

    /** Constant-bit-rate joint-stereo MP3 with an info tag, into a fresh stream. A long buffer
        is encoded on several threads into one stream. */
    bool encodeMp3 (const juce::AudioBuffer<float>& buffer, double sampleRate, int kbps,
                    juce::OutputStream& stream, juce::String& message)
    {
        LameEncoder encoder;

        if (! encoder.open (sampleRate, kbps, message))
            return false;

        if (Mp3SegmentEncoder::isWorthSplitting (buffer.getNumSamples()) && encoder.isMpeg1())
        {
            const auto split = Mp3SegmentEncoder (sampleRate, kbps).encode (buffer, message);
            return ! split.bytes.empty() && stream.write (split.bytes.data(), split.bytes.size());
        }

        if (! encoder.encode (buffer, 0, buffer.getNumSamples(), stream, message) || ! encoder.flush (stream))
            return false;

        const auto tag = encoder.infoTag();
        return tag.empty() || (stream.setPosition (0) && stream.write (tag.data(), tag.size()));
    }
}

std::unique_ptr<eng::SafeFileWriter> writeAudioPart (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const ExportSettings& settings, const juce::File& target,
                                                     juce::String& message)
{
    const auto folder = target.getParentDirectory();

    if (! folder.createDirectory().wasOk())
    {
        message = "Couldn't create the folder " + folder.getFullPathName();
        return {};
    }

    const auto part = folder.getChildFile (target.getFileName() + ".part");
    auto writer = std::make_unique<eng::SafeFileWriter> (target, part);
    auto stream = writer->createStream();
    bool written = false;

    if (settings.format == ExportFormat::mp3)
    {
        if (stream == nullptr)
            message = "Couldn't write " + part.getFullPathName();
        else
            written = encodeMp3 (buffer, sampleRate, settings.mp3Kbps, *stream, message);

        stream.reset();

        if (! written && message.isEmpty())
            message = "Couldn't write " + target.getFileName() + ".";
    }
    else
    {
        written = stream != nullptr && writePcm (buffer, sampleRate, settings, std::move (stream));

        if (! written && message.isEmpty())
            message = "Couldn't write " + target.getFileName() + " in that format.";
    }

    if (! written)
        return {};   // the part goes with its writer

    return writer;
}

bool replaceWithPart (eng::SafeFileWriter& part, juce::String& message)
{
    if (part.commit().wasOk())
        return true;

    message = "Couldn't save " + part.getTargetFile().getFullPathName();
    return false;
}

bool writeAudioFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const ExportSettings& settings,
                     const juce::File& target, juce::String& message)
{
    const auto part = writeAudioPart (buffer, sampleRate, settings, target, message);
    return part != nullptr && replaceWithPart (*part, message);
}

bool writeMp3 (const juce::AudioBuffer<float>& buffer, double sampleRate, int kbps,
               const juce::File& file, juce::String& message)
{
    eng::SafeFileWriter writer (file);
    auto stream = writer.createStream();

    if (stream == nullptr)
    {
        message = "Couldn't write " + file.getFullPathName();
        return false;
    }

    const auto encoded = encodeMp3 (buffer, sampleRate, kbps, *stream, message);
    stream.reset();
    return encoded && writer.commit().wasOk();
}

} // namespace qm
