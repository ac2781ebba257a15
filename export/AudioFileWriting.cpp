#include "export/AudioFileWriting.h"

#include "engine/core/SafeFileWriter.h"
#include "export/Loudness.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <lame/lame.h>

#include <memory>
#include <vector>

namespace qm
{

namespace
{
    struct LameCloser
    {
        void operator() (lame_global_flags* flags) const noexcept  { lame_close (flags); }
    };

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

    /** Constant-bit-rate joint-stereo MP3 with an info tag, into a fresh stream. */
    bool encodeMp3 (const juce::AudioBuffer<float>& buffer, double sampleRate, int kbps,
                    juce::OutputStream& stream, juce::String& message)
    {
        std::unique_ptr<lame_global_flags, LameCloser> lame (lame_init());

        if (lame == nullptr)
        {
            message = "The MP3 encoder couldn't start.";
            return false;
        }

        const auto rate = (int) sampleRate;
        lame_set_in_samplerate (lame.get(), rate);
        lame_set_out_samplerate (lame.get(), rate);
        lame_set_num_channels (lame.get(), 2);
        lame_set_mode (lame.get(), JOINT_STEREO);
        lame_set_VBR (lame.get(), vbr_off);
        lame_set_brate (lame.get(), kbps);
        lame_set_quality (lame.get(), 2);
        lame_set_bWriteVbrTag (lame.get(), 1);

        // The encoder quietly resamples to its nearest MP3 rate, or picks the nearest bit rate, when
        // it can't do what was asked; a file at another rate than requested counts as a refusal.
        if (lame_init_params (lame.get()) < 0
             || lame_get_out_samplerate (lame.get()) != rate
             || lame_get_brate (lame.get()) != kbps)
        {
            message = "The MP3 encoder doesn't support these settings.";
            return false;
        }

        constexpr int blockSize = 4096;
        constexpr int outSize = blockSize * 5 / 4 + 7200;
        std::vector<unsigned char> out ((size_t) outSize);

        const auto numChannels = buffer.getNumChannels();
        const auto* left = numChannels > 0 ? buffer.getReadPointer (0) : nullptr;
        const auto* right = numChannels > 1 ? buffer.getReadPointer (1) : left;

        // The encoder takes blocks through a scratch copy, where samples that are not finite become 0.
        juce::AudioBuffer<float> block (2, blockSize);

        for (int pos = 0; left != nullptr && pos < buffer.getNumSamples(); pos += blockSize)
        {
            const auto n = juce::jmin (blockSize, buffer.getNumSamples() - pos);
            block.copyFrom (0, 0, left + pos, n);
            block.copyFrom (1, 0, right + pos, n);
            juce::AudioBuffer<float> used (block.getArrayOfWritePointers(), 2, n);
            zeroNonFinite (used);

            const auto bytes = lame_encode_buffer_ieee_float (lame.get(), block.getReadPointer (0), block.getReadPointer (1),
                                                              n, out.data(), outSize);

            if (bytes < 0)
            {
                message = "The MP3 encoder failed.";
                return false;
            }

            if (! stream.write (out.data(), (size_t) bytes))
                return false;
        }

        const auto flushed = lame_encode_flush (lame.get(), out.data(), outSize);
        if (flushed > 0 && ! stream.write (out.data(), (size_t) flushed))
            return false;

        const auto tagSize = lame_get_lametag_frame (lame.get(), out.data(), (size_t) outSize);
        if (tagSize > 0 && tagSize <= (size_t) outSize)
            return stream.setPosition (0) && stream.write (out.data(), tagSize);

        return true;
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
