#include "engine/core/FFmpegAudioFormat.h"
#include "engine/core/BoundedReader.h"
#include "engine/core/Mpg123AudioFormat.h"

#include <cstring>
#include <limits>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qm::eng
{

namespace
{
const char* const ffmpegFormatName = "FFmpeg audio";

// Demuxers this format answers for; anything else is left to the formats registered before it.
bool isOwnContainer (const char* demuxerName)
{
    const juce::StringArray names = juce::StringArray::fromTokens (demuxerName, ",", {});

    for (auto* own : { "mov", "mp4", "m4a", "aac", "caf", "matroska", "webm", "ogg", "flac", "aiff" })
        if (names.contains (own))
            return true;

    return false;
}

struct FormatContextDeleter { void operator() (AVFormatContext* c) const noexcept { avformat_close_input (&c); } };
struct CodecContextDeleter  { void operator() (AVCodecContext* c) const noexcept  { avcodec_free_context (&c); } };
struct PacketDeleter        { void operator() (AVPacket* p) const noexcept        { av_packet_free (&p); } };
struct FrameDeleter         { void operator() (AVFrame* f) const noexcept         { av_frame_free (&f); } };
struct ResamplerDeleter     { void operator() (SwrContext* s) const noexcept      { swr_free (&s); } };

struct IoContextDeleter
{
    void operator() (AVIOContext* io) const noexcept
    {
        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }
};

//==============================================================================
class FFmpegReader : public juce::AudioFormatReader
{
public:
    explicit FFmpegReader (juce::InputStream* stream)
        : juce::AudioFormatReader (stream, ffmpegFormatName)
    {
        usesFloatingPointData = true;
        bitsPerSample = 32;
    }

    /** Opens the stream; where the container states no length that can be trusted, decodes it
        once to learn its exact length and packet positions, and rewinds. False when it is not a
        file this format reads. */
    bool open()
    {
        if (! openStream())
            return false;

        sampleRate = decoder->sample_rate;
        numChannels = (unsigned int) decoder->ch_layout.nb_channels;

        if (packetsCarryPositions())
        {
            placedByTimestamps = true;
            lengthInSamples = statedLength();

            // The first frame must decode in the layout the header gives; a file whose header
            // can't be trusted that far is counted after all.
            if (lengthInSamples > 0 && rewind() && decodeNextFrame())
                return true;

            placedByTimestamps = false;
            lengthInSamples = 0;

            if (! rewind())
                return false;
        }

        if (! countSamples())
            return false;

        lengthInSamples = decodedLength;

        const auto* stream = format->streams[streamIndex];

        // Containers that state the stream's length (MP4's edit list, Ogg's last granule) trim the
        // encoder's padding at the end; a length guessed from the bit rate is not trusted.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
             && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        {
            const auto stated = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, decoder->sample_rate });
            lengthInSamples = juce::jmin (lengthInSamples, (juce::int64) stated);
        }

        return rewind();
    }

    /** Opens the stream only to learn how far its packets reach, for a reader of another library:
        the length the container states, no longer than where its last packets end, found without
        decoding; -1 when it states none. */
    juce::int64 lengthPacketsReach()
    {
        if (! openStream() || ! packetsCarryPositions())
            return -1;

        sampleRate = decoder->sample_rate;
        return statedLength();
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (! BoundedReader::clipToLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples))
            return true;

        if (! moveTo (startSampleInFile))
            return false;

        const auto silence = [&] (juce::int64 count)
        {
            const auto toClear = (int) juce::jmin ((juce::int64) numSamples, count);

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = destChannels[ch])
                    juce::FloatVectorOperations::clear (reinterpret_cast<float*> (dest) + startOffsetInDestBuffer, toClear);

            startOffsetInDestBuffer += toClear;
            numSamples -= toClear;
            position += toClear;
        };

        while (numSamples > 0)
        {
            const auto offsetInPending = position - pendingStart;

            if (offsetInPending < 0)
            {
                // A gap between the packets' timestamps holds no sound.
                if (placedByTimestamps)
                {
                    silence (-offsetInPending);
                    continue;
                }

                // A frame placed after the position (a decoder that gave less after a seek than it
                // did from the start): the straight way from the start is the sure one.
                const auto wanted = position;

                if (! (rewind() && skipTo (wanted)))
                    return false;

                continue;
            }

            const auto available = (juce::int64) pending.getNumSamples() - offsetInPending;

            if (available <= 0)
            {
                if (decodeNextFrame())
                    continue;

                // A file that ends before the length its container states is silent from there.
                if (placedByTimestamps && flushed)
                {
                    silence (numSamples);
                    continue;
                }

                return false;
            }

            const auto toCopy = (int) juce::jmin ((juce::int64) numSamples, available);

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = destChannels[ch])
                    juce::FloatVectorOperations::copy (reinterpret_cast<float*> (dest) + startOffsetInDestBuffer,
                                                       pending.getReadPointer (juce::jmin (ch, (int) numChannels - 1),
                                                                               (int) offsetInPending),
                                                       toCopy);

            startOffsetInDestBuffer += toCopy;
            numSamples -= toCopy;
            position += toCopy;
        }

        return true;
    }

private:
    struct IndexEntry
    {
        juce::int64 timestamp;  // the packet's, in the stream's time base
        juce::int64 position;   // samples decoded before the packet
        juce::int64 end;        // where the packet's samples end, decoding from the start
    };

    std::unique_ptr<AVIOContext, IoContextDeleter> io;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    std::unique_ptr<SwrContext, ResamplerDeleter> converter;
    int streamIndex = -1;

    std::vector<IndexEntry> index;
    juce::int64 decodedLength = 0;

    juce::AudioBuffer<float> pending;      // the last decoded frame, planar float
    std::vector<uint8_t*> outputPointers;  // pending's channels, as the converter takes them
    juce::int64 pendingStart = 0;          // its first sample's position in the file
    juce::int64 position = 0;              // the next sample a read continues from
    juce::int64 nextFrameStart = 0;        // where the next decoded frame starts
    bool flushed = false;

    // After a seek each packet is placed by its timestamp: decoders give less for their first
    // packets after a flush (Opus skips its pre-skip again, Vorbis's first packet gives nothing),
    // but what they give ends where the packet's samples end from the start.
    bool afterSeek = false;
    std::ptrdiff_t lastPlaced = -1;        // the index entry of the last packet placed after the seek
    juce::int64 frameEnd = -1;             // where the frame of the packet just sent ends; -1: counted on
    std::ptrdiff_t entryBeingIndexed = -1; // while indexing, the entry of the packet just sent

    // Containers whose packets carry their samples' positions and which state the length: a frame
    // is placed by its packet's timestamp and duration, and seeks go through the demuxer, so no
    // pass over the whole file is needed.
    bool placedByTimestamps = false;
    juce::int64 frameDuration = 0;         // the duration of the packet just sent, when frameEnd is set

    /** Opens the demuxer and the decoder at the start of the input. Starting afresh is also how
        the reader goes back to the start: demuxers disagree on whether a seek there brings back
        the first packet's decoder skip. */
    bool openStream()
    {
        converter.reset();
        decoder.reset();
        format.reset();
        io.reset();

        if (! input->setPosition (0))
            return false;

        constexpr int ioBufferSize = 32768;
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));

        if (ioBuffer == nullptr)
            return false;

        io.reset (avio_alloc_context (ioBuffer, ioBufferSize, 0, this, readPacket, nullptr, seekStream));

        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        auto* context = avformat_alloc_context();

        if (context == nullptr)
            return false;

        context->pb = io.get();
        context->flags |= AVFMT_FLAG_CUSTOM_IO;

        // On failure avformat_open_input frees the context itself.
        if (avformat_open_input (&context, nullptr, nullptr, nullptr) < 0)
            return false;

        format.reset (context);

        if (! isOwnContainer (format->iformat->name) || avformat_find_stream_info (format.get(), nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

        if (streamIndex < 0 || codec == nullptr)
            return false;

        for (unsigned int i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = (int) i == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

        decoder.reset (avcodec_alloc_context3 (codec));

        if (decoder == nullptr || avcodec_parameters_to_context (decoder.get(), format->streams[streamIndex]->codecpar) < 0)
            return false;

        // One thread keeps each packet's samples coming out before the next packet goes in,
        // which the packet index relies on.
        decoder->thread_count = 1;

        if (avcodec_open2 (decoder.get(), codec, nullptr) < 0)
            return false;

        if (packet == nullptr)
            packet.reset (av_packet_alloc());

        if (frame == nullptr)
            frame.reset (av_frame_alloc());

        pending.setSize (juce::jmax (1, (int) numChannels), 0, false, false, true);
        pendingStart = position = nextFrameStart = 0;
        afterSeek = flushed = false;
        lastPlaced = entryBeingIndexed = -1;
        frameEnd = -1;

        return packet != nullptr && frame != nullptr
                && decoder->sample_rate > 0 && decoder->ch_layout.nb_channels > 0
                && (numChannels == 0 || decoder->ch_layout.nb_channels == (int) numChannels);
    }

    static int readPacket (void* opaque, uint8_t* buffer, int size)
    {
        auto& in = *static_cast<FFmpegReader*> (opaque)->input;
        const auto got = in.read (buffer, size);
        return got > 0 ? got : AVERROR_EOF;
    }

    static int64_t seekStream (void* opaque, int64_t offset, int whence)
    {
        auto& in = *static_cast<FFmpegReader*> (opaque)->input;

        if ((whence & AVSEEK_SIZE) != 0)
            return in.getTotalLength();

        switch (whence & ~AVSEEK_FORCE)
        {
            case SEEK_SET: break;
            case SEEK_CUR: offset += in.getPosition(); break;
            case SEEK_END: offset += in.getTotalLength(); break;
            default: return -1;
        }

        return in.setPosition (offset) ? offset : -1;
    }

    /** Whether the container gives each packet its position in samples from the start. */
    bool packetsCarryPositions() const
    {
        const auto* stream = format->streams[streamIndex];
        const auto names = juce::StringArray::fromTokens (format->iformat->name, ",", {});

        return (names.contains ("flac") || names.contains ("aiff") || names.contains ("mov") || names.contains ("ogg"))
                && stream->time_base.num == 1 && stream->time_base.den == decoder->sample_rate
                && (stream->start_time == AV_NOPTS_VALUE || stream->start_time == 0);
    }

    /** The length the container states (FLAC's stream info, AIFF's sample frames, MP4's edit list,
        Ogg's last granule), no longer than where its last packets end; -1 when it states none that
        can be trusted. A FLAC file written as a stream leaves its total out, but each frame
        carries its own position. Moves the demuxer. */
    juce::int64 statedLength()
    {
        const auto* stream = format->streams[streamIndex];
        const bool stated = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
                             && format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

        if (! stated && juce::String (format->iformat->name) != "flac")
            return -1;

        // Ogg's last granule counts the decoder's start skip too.
        const auto length = stated ? stream->duration - (juce::String (format->iformat->name) == "ogg" ? stream->codecpar->initial_padding : 0)
                                   : std::numeric_limits<juce::int64>::max();
        const auto end = lastPacketEnd (stated ? juce::jmax ((juce::int64) 0, length - (juce::int64) sampleRate)
                                               : std::numeric_limits<juce::int64>::max() / 2);
        return length > 0 && end > 0 ? juce::jmin (length, end) : -1;
    }

    /** Where the packets from about the time on end, found by the demuxer without decoding; -1
        when none is found there, or the end is not reached within a few thousand packets. */
    juce::int64 lastPacketEnd (juce::int64 from)
    {
        if (av_seek_frame (format.get(), streamIndex, from, AVSEEK_FLAG_BACKWARD) < 0)
            return -1;

        const auto largest = largestVorbisPacket();
        juce::int64 end = -1;

        for (int packets = 0; packets < 4096; ++packets)
        {
            if (av_read_frame (format.get(), packet.get()) < 0)
                return end;

            if (packet->stream_index == streamIndex && timestampOf (*packet) != AV_NOPTS_VALUE && packet->duration > 0)
                end = juce::jmax (end, timestampOf (*packet) + (largest > 0 ? juce::jmin ((juce::int64) packet->duration, largest) : (juce::int64) packet->duration));

            av_packet_unref (packet.get());
        }

        return -1;
    }

    /** The most samples a Vorbis packet of the stream gives, half its long block (named in the
        stream's first header); 0 for other codecs. Ogg's demuxer makes the last packet's duration
        reach the last page's position, which may claim hours past the file's last sound. */
    juce::int64 largestVorbisPacket() const
    {
        const auto* parameters = format->streams[streamIndex]->codecpar;
        static constexpr uint8_t identification[] = { 1, 'v', 'o', 'r', 'b', 'i', 's' };

        if (parameters->codec_id != AV_CODEC_ID_VORBIS || parameters->extradata == nullptr)
            return 0;

        for (int i = 0; i + 29 <= parameters->extradata_size; ++i)
        {
            if (std::memcmp (parameters->extradata + i, identification, sizeof (identification)) == 0)
            {
                const auto longBlockBits = parameters->extradata[i + 28] >> 4;
                return longBlockBits >= 6 && longBlockBits <= 13 ? (juce::int64) 1 << (longBlockBits - 1) : 0;
            }
        }

        return 0;
    }

    bool countSamples()
    {
        index.clear();
        nextFrameStart = 0;

        while (decodeNextFrame (true))
        {}

        decodedLength = nextFrameStart;
        return ! index.empty();
    }

    bool rewind()
    {
        return openStream();
    }

    bool moveTo (juce::int64 target)
    {
        if (target == position)
            return true;

        const auto pendingEnd = pendingStart + pending.getNumSamples();

        if (target >= pendingStart && target <= pendingEnd)
        {
            position = target;
            return true;
        }

        // A short way ahead is cheaper to decode through than to seek.
        if (target > pendingEnd && target - pendingEnd < (juce::int64) sampleRate)
            return skipTo (target);

        // Decoders need packets before the target to settle: Opus asks for 80 ms, and after half
        // a second its samples are those of a straight read, bit for bit.
        const auto preroll = (juce::int64) (sampleRate / 2.0);

        if (placedByTimestamps)
        {
            if (! (target - preroll > 0 ? seekToTimestamp (target - preroll) : rewind()) || ! skipTo (target))
                return false;

            // The demuxer landed after the target: from the start, then.
            return pendingStart <= target || (rewind() && skipTo (target));
        }

        auto found = std::upper_bound (index.begin(), index.end(), target - preroll,
                                       [] (juce::int64 t, const IndexEntry& e) { return t < e.position; });
        const auto entry = (size_t) juce::jmax ((std::ptrdiff_t) 0, std::distance (index.begin(), found) - 1);

        if (! (seekToIndexEntry (entry) && skipTo (target)))
            return false;

        // Decoding from there did not reach the target's own samples: from the start, then.
        return pendingStart <= target || (rewind() && skipTo (target));
    }

    /** Decodes forward until the pending frame holds target (or the stream ends) and stands there. */
    bool skipTo (juce::int64 target)
    {
        while (pendingStart + pending.getNumSamples() <= target)
            if (! decodeNextFrame())
                break;

        position = target;
        return true;
    }

    bool seekToIndexEntry (size_t entry)
    {
        if (entry == 0)
            return rewind();

        if (entry >= index.size()
             || av_seek_frame (format.get(), streamIndex, index[entry].timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            return false;

        avcodec_flush_buffers (decoder.get());
        pending.setSize ((int) numChannels, 0, false, false, true);
        pendingStart = position = nextFrameStart = index[entry].position;
        afterSeek = true;
        lastPlaced = -1;
        frameEnd = -1;
        flushed = false;
        return true;
    }

    /** Lets the demuxer find the packet at or before the time, in samples; the frames decoded
        from there place themselves. */
    bool seekToTimestamp (juce::int64 time)
    {
        if (av_seek_frame (format.get(), streamIndex, time, AVSEEK_FLAG_BACKWARD) < 0)
            return false;

        avcodec_flush_buffers (decoder.get());
        pending.setSize ((int) numChannels, 0, false, false, true);
        pendingStart = position = nextFrameStart = time;
        frameEnd = -1;
        flushed = false;
        return true;
    }

    static juce::int64 timestampOf (const AVPacket& p) noexcept
    {
        return p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    }

    /** The index entry of a packet read after a seek, found by its timestamp; -1 for one the
        first pass did not index, or one that would go back before the last placed packet. */
    std::ptrdiff_t entryOf (const AVPacket& p) const
    {
        const auto ts = timestampOf (p);
        const auto found = std::lower_bound (index.begin(), index.end(), ts,
                                             [] (const IndexEntry& e, juce::int64 t) { return e.timestamp < t; });

        if (ts == AV_NOPTS_VALUE || found == index.end() || found->timestamp != ts)
            return -1;

        const auto entry = std::distance (index.begin(), found);
        return entry > lastPlaced ? entry : -1;
    }

    /** Places a packet read after a seek: false when the first one cannot be placed (a demuxer
        landing where the first pass never was). */
    bool placeAfterSeek (const AVPacket& p)
    {
        // The packet before gave no samples: counting goes on from where its samples would end.
        if (frameEnd >= 0)
            nextFrameStart = frameEnd;

        frameEnd = -1;
        const auto entry = entryOf (p);

        if (entry < 0)
            return lastPlaced >= 0;

        lastPlaced = entry;
        frameEnd = index[(size_t) entry].end;
        return true;
    }

    /** Decodes one frame into `pending`. False at the end of the stream or on an error. */
    bool decodeNextFrame (bool buildingIndex = false)
    {
        for (;;)
        {
            const auto received = avcodec_receive_frame (decoder.get(), frame.get());

            if (received == 0)
                return convertFrame();

            // A frame the decoder could not make (a damaged one) is skipped, as players do.
            if (flushed)
                return false;

            const auto read = av_read_frame (format.get(), packet.get());

            if (read < 0)
            {
                flushed = true;
                avcodec_send_packet (decoder.get(), nullptr);
                continue;
            }

            if (packet->stream_index == streamIndex)
            {
                if (placedByTimestamps)
                {
                    // A packet without a position continues where the one before ended.
                    const auto ts = timestampOf (*packet);
                    const bool placed = ts != AV_NOPTS_VALUE && packet->duration > 0;
                    frameEnd = placed ? ts + packet->duration : -1;
                    frameDuration = placed ? packet->duration : 0;
                }
                else if (buildingIndex)
                {
                    const auto ts = timestampOf (*packet);
                    entryBeingIndexed = -1;

                    if (ts != AV_NOPTS_VALUE && (index.empty() || ts > index.back().timestamp))
                    {
                        index.push_back ({ ts, nextFrameStart, nextFrameStart });
                        entryBeingIndexed = (std::ptrdiff_t) index.size() - 1;
                    }
                }
                else if (afterSeek && ! placeAfterSeek (*packet))
                {
                    av_packet_unref (packet.get());
                    return rewind() && decodeNextFrame();
                }

                // A packet the decoder refuses is skipped, as players do.
                avcodec_send_packet (decoder.get(), packet.get());
            }

            av_packet_unref (packet.get());
        }
    }

    bool convertFrame()
    {
        const auto samples = frame->nb_samples;

        if (converter == nullptr)
        {
            SwrContext* made = nullptr;

            if (swr_alloc_set_opts2 (&made, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                     &frame->ch_layout, (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr) < 0)
                return false;

            converter.reset (made);

            if (swr_init (converter.get()) < 0)
                return false;
        }

        if (frame->ch_layout.nb_channels != (int) numChannels)
            return false;

        pending.setSize ((int) numChannels, samples, false, false, true);
        outputPointers.resize (numChannels);

        for (int ch = 0; ch < (int) numChannels; ++ch)
            outputPointers[(size_t) ch] = reinterpret_cast<uint8_t*> (pending.getWritePointer (ch));

        const auto converted = swr_convert (converter.get(), outputPointers.data(), samples, const_cast<const uint8_t**> (frame->extended_data), samples);
        av_frame_unref (frame.get());

        if (converted < 0)
            return false;

        pending.setSize ((int) numChannels, converted, true, false, true);

        if (frameEnd >= 0 && placedByTimestamps)
        {
            // A frame shorter than its packet lacks samples at its start (the decoder's start
            // skip, again after a seek); one longer holds the encoder's padding at its end.
            pendingStart = frameEnd - juce::jmin ((juce::int64) converted, frameDuration);
            nextFrameStart = pendingStart + converted;
            frameEnd = -1;
        }
        else if (frameEnd >= 0)
        {
            // End-aligned: a short first frame after a seek lacks samples at its start.
            pendingStart = frameEnd - converted;
            nextFrameStart = frameEnd;
            frameEnd = -1;
        }
        else
        {
            pendingStart = nextFrameStart;
            nextFrameStart += converted;
        }

        if (entryBeingIndexed >= 0)
            index[(size_t) entryBeingIndexed].end = nextFrameStart;

        return true;
    }
};
} // namespace

//==============================================================================
FFmpegAudioFormat::FFmpegAudioFormat()
    : juce::AudioFormat (ffmpegFormatName, juce::StringArray { ".m4a", ".aac", ".caf", ".mp4", ".webm", ".opus",
                                                              ".flac", ".aif", ".aiff" })
{
    // FFmpeg's own console chatter is of no use to the program; failures come back as values.
    av_log_set_level (AV_LOG_QUIET);
}

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    auto reader = std::make_unique<FFmpegReader> (stream);

    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}

namespace
{
/** ".ogg" files hold Vorbis, which JUCE reads, or Opus, which only FFmpeg does: a file JUCE's
    reader refuses is offered to FFmpeg's. */
class OggAudioFormat final : public juce::OggVorbisAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (auto* reader = juce::OggVorbisAudioFormat::createReaderFor (stream, false))
        {
            std::unique_ptr<juce::AudioFormatReader> vorbis (reader);
            const auto length = lengthPacketsReach (*stream, vorbis->sampleRate);
            return new BoundedReader (std::move (vorbis), length >= 0 ? length : std::numeric_limits<juce::int64>::max());
        }

        return FFmpegAudioFormat().createReaderFor (stream, deleteStreamIfOpeningFails);
    }

private:
    /** How far the stream's packets reach, as FFmpeg's reader finds it; -1 when it can't tell. JUCE's
        reader believes the last page's position, which may claim hours past the file's last sound,
        and gives sound for reads past its end. The stream is left where it was. */
    static juce::int64 lengthPacketsReach (juce::InputStream& stream, double sampleRate)
    {
        const auto position = stream.getPosition();
        FFmpegReader reader (&stream);
        const auto length = reader.lengthPacketsReach();
        reader.input = nullptr;   // the stream is JUCE's reader's
        stream.setPosition (position);
        return reader.sampleRate == sampleRate ? length : -1;
    }
};
} // namespace

void registerAudioFormats (juce::AudioFormatManager& formats)
{
    // JUCE's FLAC reader follows a wild pointer on crafted frames, and its AIFF reader takes each
    // marker chunk's count of markers on trust, reading that many past the chunk's end: a small
    // file of many such chunks keeps it busy for minutes. FFmpeg reads both.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new OggAudioFormat(), false);
    formats.registerFormat (new Mpg123AudioFormat(), false);
    formats.registerFormat (new FFmpegAudioFormat(), false);
}

} // namespace qm::eng
