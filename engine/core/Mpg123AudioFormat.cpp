#include "engine/core/Mpg123AudioFormat.h"
#include "engine/core/BoundedReader.h"
#include "engine/core/Mp3StreamExtent.h"

#include <mpg123.h>

#include <limits>
#include <vector>

namespace qm::eng
{

namespace
{
    struct HandleDeleter
    {
        void operator() (mpg123_handle* h) const    { mpg123_delete (h); }
    };

    class Mpg123Reader final : public juce::AudioFormatReader
    {
    public:
        explicit Mpg123Reader (juce::InputStream* in) : juce::AudioFormatReader (in, "MP3 file") {}

        ~Mpg123Reader() override
        {
            handle.reset();   // before the stream it reads goes
        }

        bool open()
        {
            // The decoder is shown the stream and the ID3v2 tags it reads in front of it, not an APE
            // or ID3v1 tag after it: a last frame cut short would take their bytes for its own.
            const auto extent = Mp3StreamExtent::read (*input);
            streamEnd = extent.end;

            if (! openHandle (true))
                return false;

            auto* h = handle.get();
            long delay = -1, padding = -1, decoderDelay = -1;
            double unused = 0.0;
            mpg123_getstate (h, MPG123_ENC_DELAY, &delay, &unused);
            mpg123_getstate (h, MPG123_ENC_PADDING, &padding, &unused);
            mpg123_getstate (h, MPG123_DEC_DELAY, &decoderDelay, &unused);

            const auto tagged = delay >= 0 && padding >= 0;
            const auto statedFrames = (juce::int64) mpg123_framelength (h);
            juce::int64 length = 0;

            if (tagged && ! holdsStatedStream (h, extent, statedFrames))
            {
                // Cut short (an interrupted download), or a tag claiming more than there is: the
                // frames are counted. The tag's delay still holds at the start, but its padding
                // belongs to an end the file may no longer have, and the decoder can't be told so:
                // it gives every sample it decodes, and the reader takes the tag's span of them.
                decoderDelay = juce::jmax (0L, decoderDelay);
                const auto statedEnd = statedFrames > 0 ? statedFrames * mpg123_spf (h) - padding + decoderDelay
                                                        : std::numeric_limits<juce::int64>::max();

                if (! openHandle (false) || mpg123_scan (handle.get()) != MPG123_OK)
                    return false;

                startSkip = delay + decoderDelay;
                length = juce::jmin ((juce::int64) mpg123_length (handle.get()), statedEnd) - startSkip;
            }
            else
            {
                if (! tagged && mpg123_scan (h) != MPG123_OK)
                    return false;

                length = (juce::int64) mpg123_length (h);
            }

            if (length <= 0)
                return false;

            lengthInSamples = length;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            return mpg123_seek (handle.get(), (off_t) startSkip, SEEK_SET) == startSkip;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (! BoundedReader::clipToLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples))
                return true;

            auto* h = handle.get();

            if (startSampleInFile != position)
            {
                const auto reached = mpg123_seek (h, (off_t) (startSampleInFile + startSkip), SEEK_SET);
                position = reached < 0 ? -1 : (juce::int64) reached - startSkip;
            }

            const auto channels = (int) numChannels;

            while (numSamples > 0)
            {
                size_t done = 0;
                const auto wanted = (size_t) juce::jmin (numSamples, blockFrames) * (size_t) channels;
                interleaved.resize (wanted);

                const auto status = position == startSampleInFile
                                      ? mpg123_read (h, reinterpret_cast<unsigned char*> (interleaved.data()), wanted * sizeof (float), &done)
                                      : MPG123_ERR;
                const auto frames = (int) (done / sizeof (float) / (size_t) channels);

                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                        for (int i = 0; i < frames; ++i)
                            dest[startOffsetInDestBuffer + i] = ch < channels ? interleaved[(size_t) (i * channels + ch)] : 0.0f;

                startOffsetInDestBuffer += frames;
                startSampleInFile += frames;
                position += frames;
                numSamples -= frames;

                if (frames == 0 && status != MPG123_OK && status != MPG123_NEW_FORMAT)
                    break;
            }

            // Past the end, or after a decoding error: silence, and a seek before the next read.
            if (numSamples > 0)
            {
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (auto* dest = destChannels[ch])
                        juce::zeromem (dest + startOffsetInDestBuffer, sizeof (int) * (size_t) numSamples);

                position = -1;
            }

            return true;
        }

    private:
        static constexpr int blockFrames = 4096;

        /** Opens the decoder on the stream from its start: gapless, it takes off the encoder's
            delay and padding as the LAME tag gives them; else it gives every sample it decodes.
            The first frame's format stays the format of the whole file. */
        bool openHandle (bool gapless)
        {
            int error = MPG123_OK;
            handle.reset (mpg123_new (nullptr, &error));

            if (handle == nullptr || ! input->setPosition (0))
                return false;

            auto* h = handle.get();
            mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);
            mpg123_param (h, gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);

            if (mpg123_replace_reader_handle (h, readFromStream, seekStream, nullptr) != MPG123_OK
                 || mpg123_open_handle (h, this) != MPG123_OK)
                return false;

            long rate = 0;
            int channels = 0, encoding = 0;

            if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 || channels > 2)
                return false;

            mpg123_format_none (h);
            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            return mpg123_format (h, rate, channels, MPG123_ENC_FLOAT_32) == MPG123_OK;
        }

        /** Whether the file holds the whole stream its LAME tag's frame count states: then its
            length needs no scan, and a seek finds its frame by reading frame headers up to it. It
            does not where the stream's bytes (tags aside) are fewer than its Info or Xing header
            states, or than the stated frames need at the stream's bit rate (an Info header's is the
            first frame's; a Xing header's frames may all be of the lowest). */
        static bool holdsStatedStream (mpg123_handle* h, const Mp3StreamExtent& extent, juce::int64 statedFrames)
        {
            mpg123_frameinfo2 info {};

            if (statedFrames <= 0 || mpg123_length (h) <= 0 || extent.bytesHeld() < extent.statedBytes
                 || mpg123_info2 (h, &info) != MPG123_OK || info.rate <= 0)
                return false;

            // A frame without its padding byte (layer I counts in slots of four bytes).
            const auto mpeg1 = info.version == MPG123_1_0;
            const auto kbps = (juce::int64) (extent.statesConstantBitRate ? info.bitrate : (mpeg1 || info.layer == 1 ? 32 : 8));
            const auto bytesPerFrame = info.layer == 1 ? 4 * (12 * kbps * 1000 / info.rate)
                                                       : (info.layer == 3 && ! mpeg1 ? 72 : 144) * kbps * 1000 / info.rate;

            return statedFrames * bytesPerFrame <= extent.bytesHeld();
        }

        /** Where the reader's first sample lies among the decoder's, when it is not gapless. */
        juce::int64 startSkip = 0;
        juce::int64 streamEnd = 0;
        std::unique_ptr<mpg123_handle, HandleDeleter> handle;
        std::vector<float> interleaved;
        juce::int64 position = 0;

        static ssize_t readFromStream (void* self, void* buffer, size_t bytes)
        {
            auto& reader = *static_cast<Mpg123Reader*> (self);
            const auto left = juce::jlimit ((juce::int64) 0, (juce::int64) 1 << 30, reader.streamEnd - reader.input->getPosition());
            return (ssize_t) juce::jmax (0, reader.input->read (buffer, (int) juce::jmin (bytes, (size_t) left)));
        }

        static off_t seekStream (void* self, off_t offset, int whence)
        {
            auto& reader = *static_cast<Mpg123Reader*> (self);
            auto* in = reader.input;
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->getPosition() : reader.streamEnd;

            if (base < 0 || offset < -base || ! in->setPosition (base + offset))
                return -1;

            return (off_t) in->getPosition();
        }
    };
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat ("MP3 file", juce::StringArray { ".mp3" })
{
}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<Mpg123Reader> (stream);

    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

} // namespace qm::eng
