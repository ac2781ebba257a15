#include "engine/core/Mpg123AudioFormat.h"
#include "engine/core/BoundedReader.h"

#include <mpg123.h>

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
            int error = MPG123_OK;
            handle.reset (mpg123_new (nullptr, &error));

            if (handle == nullptr)
                return false;

            auto* h = handle.get();
            mpg123_param (h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0.0);

            if (mpg123_replace_reader_handle (h, readFromStream, seekStream, nullptr) != MPG123_OK
                 || mpg123_open_handle (h, this) != MPG123_OK)
                return false;

            long rate = 0;
            int channels = 0, encoding = 0;

            if (mpg123_getformat (h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 || channels > 2)
                return false;

            // The first frame's format stays the format of the whole file.
            mpg123_format_none (h);

            if (mpg123_format (h, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK || (! lengthIsStated (h) && mpg123_scan (h) != MPG123_OK))
                return false;

            const auto length = mpg123_length (h);

            if (length <= 0)
                return false;

            sampleRate = (double) rate;
            numChannels = (unsigned int) channels;
            lengthInSamples = (juce::int64) length;
            bitsPerSample = 32;
            usesFloatingPointData = true;
            return mpg123_seek (h, 0, SEEK_SET) == 0;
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
                const auto reached = mpg123_seek (h, (off_t) startSampleInFile, SEEK_SET);
                position = reached < 0 ? -1 : (juce::int64) reached;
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

        /** Whether the length comes from the file's LAME tag (its Info frame counts the frames, the
            tag gives the encoder's delay and padding): then the file needs no scan to know it, and
            a seek finds its frame by reading frame headers up to it. A length no file of this size
            could hold is not believed; a file that ends early reads as silence from there. */
        bool lengthIsStated (mpg123_handle* h) const
        {
            long delay = -1;
            double unused = 0.0;

            // No MPEG audio frame carries more than a dozen samples a byte.
            constexpr juce::int64 mostSamplesPerByte = 16;
            const auto length = (juce::int64) mpg123_length (h);

            return mpg123_getstate (h, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0
                    && length > 0 && length <= input->getTotalLength() * mostSamplesPerByte;
        }

        std::unique_ptr<mpg123_handle, HandleDeleter> handle;
        std::vector<float> interleaved;
        juce::int64 position = 0;

        static ssize_t readFromStream (void* self, void* buffer, size_t bytes)
        {
            auto* in = static_cast<Mpg123Reader*> (self)->input;
            return (ssize_t) juce::jmax (0, in->read (buffer, (int) juce::jmin (bytes, (size_t) (1 << 30))));
        }

        static off_t seekStream (void* self, off_t offset, int whence)
        {
            auto* in = static_cast<Mpg123Reader*> (self)->input;
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? in->getPosition() : in->getTotalLength();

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
