#include "export/AudioFileWriting.h"

#include "engine/core/SafeFileWriter.h"
#include "export/LameEncoder.h"
#include "export/Loudness.h"
#include "export/Mp3SegmentEncoder.h"
#include "prep/KnownFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace qm
{

namespace
{
    /** Fills piece's first numSamples with the source's samples from start on. */
    using ReadPiece = std::function<void (juce::AudioBuffer<float>& piece, juce::int64 start, int numSamples)>;

    // A multiple of the writers' own conversion blocks and of LAME's, so pieces give the same calls.
    constexpr int pieceSize = 1 << 16;

    /** Triangular dither of one step at 16 bits. Seeded afresh for every file and drawn channel after
        channel, so the same mix always gives the same bytes however it is cut into pieces. */
    class Dither
    {
    public:
        Dither (int numChannels, juce::int64 numSamples)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                channels.push_back (skipAhead (juce::Random (7), 2 * numSamples * ch));
        }

        void add (juce::AudioBuffer<float>& piece, int numSamples)
        {
            constexpr float step = 1.0f / 32768.0f;

            for (int ch = 0; ch < piece.getNumChannels(); ++ch)
            {
                auto& random = channels[(size_t) ch];
                auto* data = piece.getWritePointer (ch);

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto r1 = random.nextFloat();
                    const auto r2 = random.nextFloat();
                    data[i] += (r1 - r2) * step;
                }
            }
        }

    private:
        /** The generator as it is after count draws, worked out in log(count) steps from its
            linear congruential recurrence (seed * 0x5deece66d + 11 modulo 2^48). */
        static juce::Random skipAhead (juce::Random random, juce::int64 count)
        {
            std::uint64_t multiplier = 0x5deece66dULL, increment = 11, totalMultiplier = 1, totalIncrement = 0;

            for (auto left = (std::uint64_t) count; left > 0; left >>= 1)
            {
                if ((left & 1) != 0)
                {
                    totalMultiplier *= multiplier;
                    totalIncrement = totalIncrement * multiplier + increment;
                }

                increment *= multiplier + 1;
                multiplier *= multiplier;
            }

            const auto seed = (std::uint64_t) random.getSeed();
            random.setSeed ((juce::int64) ((totalMultiplier * seed + totalIncrement) & 0xffffffffffffULL));
            return random;
        }

        std::vector<juce::Random> channels;
    };

    /** Reads the source a piece at a time, with samples that are not finite numbers as 0 (counted
        into replaced), and hands each piece to write. */
    template <typename WritePiece>
    bool forEachPiece (const ReadPiece& read, int numChannels, juce::int64 numSamples, int& replaced, WritePiece&& write)
    {
        juce::AudioBuffer<float> piece (numChannels, (int) juce::jmin ((juce::int64) pieceSize, juce::jmax ((juce::int64) 1, numSamples)));

        for (juce::int64 start = 0; start < numSamples; start += piece.getNumSamples())
        {
            const auto num = (int) juce::jmin ((juce::int64) pieceSize, numSamples - start);
            piece.setSize (numChannels, num, false, false, true);
            read (piece, start, num);
            replaced += zeroNonFinite (piece);

            if (! write (piece))
                return false;
        }

        return true;
    }

    bool writePcm (const ReadPiece& read, int numChannels, juce::int64 numSamples, double sampleRate,
                   const ExportSettings& settings, std::unique_ptr<juce::OutputStream> stream, int& replaced)
    {
        auto bits = settings.bitDepth;
        if (settings.format == ExportFormat::flac)
            bits = juce::jlimit (16, 24, bits);

        std::unique_ptr<juce::AudioFormat> format;
        if (settings.format == ExportFormat::flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();  // the writer owns it now

        Dither dither (numChannels, numSamples);
        auto written = forEachPiece (read, numChannels, numSamples, replaced, [&] (juce::AudioBuffer<float>& piece)
        {
            if (bits == 16)
                dither.add (piece, piece.getNumSamples());

            return writer->writeFromAudioSampleBuffer (piece, 0, piece.getNumSamples());
        });

        // Deleting the writer completes the file but reports nothing; the safe writer's checks of
        // the stream catch what goes wrong from here on.
        if (settings.format != ExportFormat::flac)
            written = writer->flush() && written;

        writer.reset();
        return written;
    }

    /** One MP3 encoder through the whole source, a piece at a time (as encodeMp3 encodes a short buffer). */
    bool encodeMp3Pieces (const ReadPiece& read, juce::int64 numSamples, double sampleRate, int kbps,
                          juce::OutputStream& stream, juce::String& message, int& replaced)
    {
        LameEncoder encoder;

        if (! encoder.open (sampleRate, kbps, message))
            return false;

        const auto encoded = forEachPiece (read, 2, numSamples, replaced, [&] (const juce::AudioBuffer<float>& piece)
        {
            return encoder.encode (piece, 0, piece.getNumSamples(), stream, message);
        });

        if (! encoded || ! encoder.flush (stream))
            return false;

        const auto tag = encoder.infoTag();
        return tag.empty() || (stream.setPosition (0) && stream.write (tag.data(), tag.size()));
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

namespace
{
    /** What writeAudioPart does for every source: the folder, the part and its stream, and a
        sentence for the user when encode fails without one. */
    template <typename Encode>
    std::unique_ptr<eng::SafeFileWriter> writePart (const ExportSettings& settings, const juce::File& target,
                                                    juce::String& message, Encode&& encode)
    {
        const auto folder = target.getParentDirectory();

        if (const auto made = eng::FileError::createDirectory (folder); made.failed())
        {
            message = made.couldnt ("create the folder " + folder.getFullPathName());
            return {};
        }

        const auto part = eng::SafeFileWriter::partFileFor (target);
        auto writer = std::make_unique<eng::SafeFileWriter> (target, part);
        auto stream = writer->createStream();
        const auto mp3 = settings.format == ExportFormat::mp3;

        const auto couldntWrite = "write " + target.getFileName() + " to " + knownFolders::shownPath (folder);

        if (stream == nullptr)
            message = writer->getError().couldnt (couldntWrite);

        const auto written = stream != nullptr && encode (std::move (stream));

        // A write the disk refused is the cause, whatever the encoder or the format writer made of it.
        if (writer->hasWriteFailed())
            message = writer->getError().couldnt (couldntWrite);
        else if (! written && message.isEmpty())
            message = "Couldn't write " + target.getFileName() + (mp3 ? "." : " in that format.");

        if (! written || writer->hasWriteFailed())
            return {};   // the part goes with its writer

        return writer;
    }
}

std::unique_ptr<eng::SafeFileWriter> writeAudioPart (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     const ExportSettings& settings, const juce::File& target,
                                                     juce::String& message)
{
    return writePart (settings, target, message, [&] (std::unique_ptr<juce::OutputStream> stream)
    {
        if (settings.format == ExportFormat::mp3)
            return encodeMp3 (buffer, sampleRate, settings.mp3Kbps, *stream, message);

        const auto read = [&buffer] (juce::AudioBuffer<float>& piece, juce::int64 start, int num)
        {
            for (int ch = 0; ch < piece.getNumChannels(); ++ch)
                piece.copyFrom (ch, 0, buffer, ch, (int) start, num);
        };

        int replaced = 0;
        return writePcm (read, buffer.getNumChannels(), buffer.getNumSamples(), sampleRate, settings, std::move (stream), replaced);
    });
}

std::unique_ptr<eng::SafeFileWriter> writeAudioPart (juce::AudioFormatReader& source, juce::int64 numSamples, double sampleRate,
                                                     const ExportSettings& settings, const juce::File& target,
                                                     juce::String& message, int& replaced)
{
    // Past the end of the source: silence.
    const auto read = [&source] (juce::AudioBuffer<float>& piece, juce::int64 start, int num)
    {
        source.read (&piece, 0, num, start, true, true);
    };

    return writePart (settings, target, message, [&] (std::unique_ptr<juce::OutputStream> stream)
    {
        if (settings.format == ExportFormat::mp3)
            return encodeMp3Pieces (read, numSamples, sampleRate, settings.mp3Kbps, *stream, message, replaced);

        return writePcm (read, 2, numSamples, sampleRate, settings, std::move (stream), replaced);
    });
}

bool replaceWithPart (eng::SafeFileWriter& part, juce::String& message)
{
    if (part.commit().wasOk())
        return true;

    message = "Couldn't save " + part.getTargetFile().getFullPathName();

    if (part.getError().failed())
        message << ". " << part.getError().describe();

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
