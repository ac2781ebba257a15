#include "export/Mp3SegmentEncoder.h"

#include "export/LameEncoder.h"
#include "export/ParallelJobs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>

namespace qm
{

namespace
{
    constexpr int samplesPerFrame = 1152;     // MPEG-1 Layer III
    constexpr int headerAndSideInfo = 4 + 32;  // two channels, no CRC
    constexpr int maxMainDataBegin = 511;      // 9 bits
    constexpr int minFramesPerSegment = 256;
    constexpr int maxSegments = 16;

    //==============================================================================
    class BitReader
    {
    public:
        explicit BitReader (const unsigned char* d) : data (d) {}

        int read (int bits)
        {
            int value = 0;

            for (int i = 0; i < bits; ++i, ++position)
                value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7))) & 1);

            return value;
        }

    private:
        const unsigned char* data;
        int position = 0;
    };

    /** One Layer III frame of an encoder's output. */
    struct Frame
    {
        int position = 0;        // of its header in the encoder's bytes
        int size = 0;            // header, side info and payload
        int payloadPosition = 0; // in the encoder's payload (all frames' payloads back to back)
        int mainDataBegin = 0;   // bytes before its own payload where its main data starts
        int mainDataBytes = 0;
        std::array<int, 4> windows {};  // per granule and channel: 0 long, else block type + 4 when mixed
        int kbps = 0;

        int payloadSize() const  { return size - headerAndSideInfo; }
        int mainDataStart() const  { return payloadPosition - mainDataBegin; }
    };

    /** One encoder's output: its frames (the dummy tag frame left out) and its payload bytes. */
    struct Source
    {
        int firstFrame = 0;  // the frame of the whole stream that its first frame stands for
        int delay = 0;       // the encoder's delay in samples
        std::vector<unsigned char> bytes, payload, tag;
        std::vector<Frame> frames;
        juce::String error;
        bool encoded = false, parsed = false;

        const Frame* frame (int index) const
        {
            const auto i = index - firstFrame;
            return i >= 0 && i < (int) frames.size() ? &frames[(size_t) i] : nullptr;
        }

        int endFrame() const  { return firstFrame + (int) frames.size(); }
    };

    int frameSizeOf (const unsigned char* h, int& kbps)
    {
        static constexpr int rates[] = { 44100, 48000, 32000 };
        static constexpr int bitRates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };

        // MPEG-1, Layer III, no CRC, not mono.
        if (h[0] != 0xff || (h[1] & 0xfe) != 0xfa || (h[1] & 1) == 0 || (h[3] >> 6) == 3)
            return 0;

        const auto bitRateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;

        if (bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3)
            return 0;

        kbps = bitRates[bitRateIndex];
        return 144000 * kbps / rates[rateIndex] + ((h[2] >> 1) & 1);
    }

    /** Splits an encoder's bytes into frames; frames cut off at the end are left out. */
    bool parse (Source& source)
    {
        const auto& bytes = source.bytes;
        const auto total = (int) bytes.size();
        source.payload.reserve (bytes.size());
        bool first = true;

        for (int pos = 0; pos + headerAndSideInfo <= total;)
        {
            Frame f;
            f.position = pos;
            f.size = frameSizeOf (bytes.data() + pos, f.kbps);

            if (f.size <= headerAndSideInfo)
                return false;

            if (pos + f.size > total)
                break;

            if (first)  // the encoder's place holder for its info tag
            {
                first = false;
                pos += f.size;
                continue;
            }

            BitReader side (bytes.data() + pos + 4);
            f.mainDataBegin = side.read (9);
            side.read (3 + 8);  // private bits, scale factor selection
            int bits = 0;

            for (auto& window : f.windows)
            {
                bits += side.read (12);
                side.read (9 + 8 + 4);

                if (side.read (1) == 1)
                {
                    const auto blockType = side.read (2);
                    window = blockType + 4 * side.read (1);
                    side.read (10 + 9);
                }
                else
                {
                    window = 0;
                    side.read (15 + 4 + 3);
                }

                side.read (3);
            }

            f.payloadPosition = (int) source.payload.size();
            f.mainDataBytes = (bits + 7) / 8;

            if (f.mainDataBegin > f.payloadPosition || f.mainDataBytes > f.mainDataBegin + f.payloadSize())
                return false;

            source.payload.insert (source.payload.end(), bytes.begin() + pos + headerAndSideInfo, bytes.begin() + pos + f.size);
            source.frames.push_back (f);
            pos += f.size;
        }

        return ! first;
    }

    //==============================================================================
    /** Where main data goes in the joined stream: each frame's data starts where its own encoder
        put it, unless the frame before still occupies those bytes; then right after it. */
    struct Packing
    {
        int payloadEnd = 0;  // payload bytes of the frames placed so far
        int dataEnd = 0;     // end of the last frame's main data

        /** The start of the frame's main data, or nothing when it would not end inside its frame. */
        std::optional<int> place (const Frame& f)
        {
            const auto start = std::max (dataEnd, payloadEnd - f.mainDataBegin);

            if (start + f.mainDataBytes > payloadEnd + f.payloadSize())
                return {};

            dataEnd = start + f.mainDataBytes;
            payloadEnd += f.payloadSize();
            return start;
        }
    };

    struct Placed
    {
        const Source* source;
        const Frame* frame;
        int dataStart;
    };

    class Joiner
    {
    public:
        /** Places the source's frames [from, to); false when one does not fit. */
        static bool placeAll (Packing& packing, const Source& s, int from, int to, std::vector<Placed>* placed)
        {
            for (int i = from; i < to; ++i)
            {
                const auto* f = s.frame (i);
                const auto start = f != nullptr ? packing.place (*f) : std::nullopt;

                if (! start)
                    return false;

                if (placed != nullptr)
                    placed->push_back ({ &s, f, *start });
            }

            return true;
        }

        /** Whether both encoders made the same frame: side info and main data. */
        static bool sameFrame (const Source& a, const Source& b, int index)
        {
            const auto *fa = a.frame (index), *fb = b.frame (index);

            return fa != nullptr && fb != nullptr && fa->size == fb->size && fa->mainDataBytes == fb->mainDataBytes
                && std::memcmp (a.bytes.data() + fa->position, b.bytes.data() + fb->position, headerAndSideInfo) == 0
                && std::memcmp (a.payload.data() + fa->mainDataStart(), b.payload.data() + fb->mainDataStart(),
                                (size_t) fa->mainDataBytes) == 0;
        }

        /** Whether b can follow a at frame k: the granules on both sides of the seam use the same
            windows in both streams (so the overlap of the transforms matches), a's frames up to k
            fit, and b's frames fit until they are back where b's own encoder put them. */
        static bool canJoin (Packing packing, const Source& a, int from, const Source& b, int k, bool bIsLast)
        {
            const auto *aBefore = a.frame (k - 1), *aAt = a.frame (k), *bBefore = b.frame (k - 1), *bAt = b.frame (k);

            if (aBefore == nullptr || aAt == nullptr || bBefore == nullptr || bAt == nullptr)
                return false;

            for (int ch = 0; ch < 2; ++ch)
                if (aBefore->windows[(size_t) (2 + ch)] != bBefore->windows[(size_t) (2 + ch)]
                     || aAt->windows[(size_t) ch] != bAt->windows[(size_t) ch])
                    return false;

            if (! placeAll (packing, a, from, k, nullptr))
                return false;

            for (int i = k; i < b.endFrame(); ++i)
            {
                const auto& f = *b.frame (i);
                const auto ownStart = packing.payloadEnd - f.mainDataBegin;
                const auto start = packing.place (f);

                if (! start)
                    return false;

                if (*start == ownStart)
                    return true;  // from here on b's own packing holds
            }

            return bIsLast;
        }
    };

    //==============================================================================
    void writeBigEndian (unsigned char* p, juce::uint32 value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            p[i] = (unsigned char) (value & 0xff);
    }

    /** The info tag's CRC-16 (polynomial 0x8005, bits reflected, starting at 0). */
    juce::uint16 crc16 (const unsigned char* data, size_t size)
    {
        static const auto table = []
        {
            std::array<juce::uint16, 256> t {};

            for (unsigned i = 0; i < 256; ++i)
            {
                auto crc = i;

                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xa001 : crc >> 1;

                t[i] = (juce::uint16) crc;
            }

            return t;
        }();

        juce::uint16 crc = 0;

        for (size_t i = 0; i < size; ++i)
            crc = (juce::uint16) ((crc >> 8) ^ table[(crc ^ data[i]) & 0xff]);

        return crc;
    }

    /** The tag's table of contents as the encoder builds it: running bit-rate sums kept in 400
        slots, thinned by half whenever they fill. */
    std::array<unsigned char, 100> tableOfContents (const std::vector<Placed>& frames)
    {
        constexpr int size = 400;
        std::array<int, size> bag {};
        int sum = 0, seen = 0, want = 1, pos = 0;

        for (const auto& p : frames)
        {
            sum += p.frame->kbps;

            if (++seen < want)
                continue;

            if (pos < size)
            {
                bag[(size_t) pos++] = sum;
                seen = 0;
            }

            if (pos == size)
            {
                for (int i = 1; i < size; i += 2)
                    bag[(size_t) (i / 2)] = bag[(size_t) i];

                want *= 2;
                pos /= 2;
            }
        }

        std::array<unsigned char, 100> toc {};

        for (int i = 1; pos > 0 && i < 100; ++i)
        {
            const float j = (float) i / 100.0f;
            const auto index = std::min ((int) std::floor (j * (float) pos), pos - 1);
            const float act = (float) bag[(size_t) index], total = (float) sum;
            toc[(size_t) i] = (unsigned char) std::min (255, (int) (256.0 * act / total));
        }

        return toc;
    }

    /** Rewrites the info tag (Xing "Info" header and LAME extension) for the joined stream. */
    bool fixTag (std::vector<unsigned char>& file, size_t tagSize, const std::vector<Placed>& frames,
                 int delay, int numSamples)
    {
        constexpr size_t xing = headerAndSideInfo, lame = xing + 120, tagCrcAt = lame + 34;
        auto* t = file.data();

        if (tagSize < tagCrcAt + 2 || std::memcmp (t + xing, "Info", 4) != 0 || std::memcmp (t + xing + 4, "\0\0\0\x0f", 4) != 0
             || std::memcmp (t + lame, "LAME", 4) != 0)
            return false;

        const auto numFrames = (int) frames.size();
        const auto padding = numFrames * samplesPerFrame - delay - numSamples;

        if (padding < 0 || padding > 4095 || delay < 0 || delay > 4095)
            return false;

        writeBigEndian (t + xing + 8, (juce::uint32) numFrames, 4);
        writeBigEndian (t + xing + 12, (juce::uint32) file.size(), 4);
        const auto toc = tableOfContents (frames);
        std::copy (toc.begin(), toc.end(), t + xing + 16);

        writeBigEndian (t + lame + 21, (juce::uint32) ((delay << 12) | padding), 3);
        writeBigEndian (t + lame + 28, (juce::uint32) file.size(), 4);
        writeBigEndian (t + lame + 32, crc16 (t + tagSize, file.size() - tagSize), 2);
        writeBigEndian (t + tagCrcAt, crc16 (t, tagCrcAt), 2);
        return true;
    }

    /** The joined file: the tag, then every frame's header and side info (its main data begin set
        anew) and its share of the packed payload. Bytes between main data come from the source
        of the frame that follows them, so a stream of one encoder comes out as it went in. */
    std::vector<unsigned char> assemble (const std::vector<unsigned char>& tag, const std::vector<Placed>& frames)
    {
        // Where each frame's payload starts, in the packed payload and in the file.
        std::vector<int> payloadStarts, fileStarts;
        payloadStarts.reserve (frames.size() + 1);
        fileStarts.reserve (frames.size());
        int payloadSize = 0, fileSize = (int) tag.size();

        for (const auto& p : frames)
        {
            payloadStarts.push_back (payloadSize);
            fileStarts.push_back (fileSize + headerAndSideInfo);
            payloadSize += p.frame->payloadSize();
            fileSize += p.frame->size;
        }

        payloadStarts.push_back (payloadSize);

        // Every byte is written below, once, straight into its place in the file.
        std::vector<unsigned char> file ((size_t) fileSize);
        std::copy (tag.begin(), tag.end(), file.begin());
        size_t container = 0;

        auto write = [&] (int from, int to, const unsigned char* source)
        {
            while (from < to)
            {
                while (payloadStarts[container + 1] <= from)
                    ++container;

                const auto n = std::min (to, payloadStarts[container + 1]) - from;
                auto* dest = file.data() + fileStarts[container] + (from - payloadStarts[container]);

                if (source != nullptr)
                    std::memcpy (dest, source, (size_t) n);
                else
                    std::memset (dest, 0, (size_t) n);

                from += n;

                if (source != nullptr)
                    source += n;
            }
        };

        auto copyFrom = [&write] (const Source& s, int from, int to, int sourceFrom)
        {
            const auto skip = std::clamp (-sourceFrom, 0, to - from);
            write (from, from + skip, nullptr);
            from += skip;
            sourceFrom += skip;
            const auto n = std::clamp (std::min (to - from, (int) s.payload.size() - sourceFrom), 0, to - from);
            write (from, from + n, n > 0 ? s.payload.data() + sourceFrom : nullptr);
            write (from + n, to, nullptr);
        };

        int dataEnd = 0;

        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto& p = frames[i];
            auto* header = file.data() + fileStarts[i] - headerAndSideInfo;
            std::memcpy (header, p.source->bytes.data() + p.frame->position, headerAndSideInfo);
            const auto begin = payloadStarts[i] - p.dataStart;
            header[4] = (unsigned char) (begin >> 1);
            header[5] = (unsigned char) ((header[5] & 0x7f) | ((begin & 1) << 7));

            const auto ownStart = p.frame->mainDataStart();
            copyFrom (*p.source, dataEnd, p.dataStart, ownStart - (p.dataStart - dataEnd));
            copyFrom (*p.source, p.dataStart, p.dataStart + p.frame->mainDataBytes, ownStart);
            dataEnd = p.dataStart + p.frame->mainDataBytes;
        }

        if (! frames.empty())
        {
            const auto& last = frames.back();
            copyFrom (*last.source, dataEnd, payloadSize, last.frame->mainDataStart() + last.frame->mainDataBytes);
        }

        return file;
    }
}

//==============================================================================
Mp3SegmentEncoder::Mp3SegmentEncoder (double rate, int bitRate) : sampleRate (rate), kbps (bitRate) {}

bool Mp3SegmentEncoder::isWorthSplitting (int numSamples)
{
    return numSamples / samplesPerFrame >= 2 * minFramesPerSegment;
}

Mp3SegmentEncoder::Outcome Mp3SegmentEncoder::encode (const juce::AudioBuffer<float>& buffer, juce::String& message) const
{
    const auto numSamples = buffer.getNumSamples();
    const auto numFrames = numSamples / samplesPerFrame + 1;
    const auto preRoll = std::max (0, layout.preRollFrames), overlap = std::max (0, layout.overlapFrames);

    // Frames are padded by a byte in a pattern that repeats every `period` frames (44.1 kHz: 49).
    // An encoder that starts on a multiple of it pads its frames as one encoder for the whole
    // buffer does, and so settles on the same frames.
    const auto rateInHz = std::max (1, (int) sampleRate);
    const auto period = (int) (rateInHz / std::gcd ((juce::int64) 144000 * kbps, (juce::int64) rateInHz));
    const auto framesPerSegment = std::max (period, layout.framesPerSegment > 0
                                                        ? layout.framesPerSegment
                                                        : std::max (minFramesPerSegment, (numFrames + maxSegments - 1) / maxSegments));
    const auto numSegments = std::max (1, numFrames / framesPerSegment);

    // Segment i stands for the frames from about i * framesPerSegment to the next segment's first and
    // encodes the samples from its pre-roll to a few frames past the overlap; the last one to the end.
    auto boundary = [&] (int i)
    {
        return i == 0 ? 0 : (std::max (0, i * framesPerSegment - preRoll) + period - 1) / period * period + preRoll;
    };
    auto firstSample = [&] (int i) { return i == 0 ? 0 : (boundary (i) - preRoll) * samplesPerFrame; };
    auto endSample = [&] (int i)
    {
        return i == numSegments - 1 ? numSamples
                                    : std::min (numSamples, (boundary (i + 1) + overlap + 4) * samplesPerFrame);
    };

    auto encodeStretch = [&] (Source& s, int from, int to)
    {
        LameEncoder encoder;
        juce::MemoryOutputStream out;
        const auto isLast = to == numSamples;

        if (! encoder.open (sampleRate, kbps, s.error)
             || ! encoder.encode (buffer, from, to, out, s.error) || (isLast && ! encoder.flush (out)))
            return;

        s.firstFrame = from / samplesPerFrame;
        s.delay = encoder.encoderDelay();
        s.bytes.assign (static_cast<const unsigned char*> (out.getData()),
                        static_cast<const unsigned char*> (out.getData()) + out.getDataSize());

        if (isLast)
            s.tag = encoder.infoTag();

        s.encoded = true;
        s.parsed = parse (s);
    };

    std::vector<Source> sources ((size_t) numSegments);
    parallelJobs::run (numSegments, [&] (int i)
    {
        encodeStretch (sources[(size_t) i], firstSample (i), endSample (i));
    });

    auto encodeWhole = [&] (Outcome o)
    {
        Source whole;
        encodeStretch (whole, 0, numSamples);
        message = whole.error;
        o.bytes = std::move (whole.bytes);
        o.seams.clear();
        o.oneEncoder = true;

        // At a bit rate too low for the tag the encoder writes none, and the stream stands as it is.
        if (! whole.encoded)
            o.bytes.clear();
        else if (! whole.tag.empty())
            std::copy (whole.tag.begin(), whole.tag.end(), o.bytes.begin());

        return o;
    };

    for (const auto& s : sources)
    {
        if (s.error.isNotEmpty())
        {
            message = s.error;
            return {};
        }

        if (! s.encoded || ! s.parsed)
            return encodeWhole ({});
    }

    Outcome outcome;
    bool merged = false;
    std::vector<Placed> placed;
    Packing packing;
    size_t current = 0;
    int cursor = 0;

    for (int i = 1; i < numSegments; ++i)
    {
        const auto& a = sources[current];
        const auto& b = sources[(size_t) i];
        const auto bIsLast = i == numSegments - 1;
        bool joined = false;

        // Best is a frame where b has settled on a's very frames; else any frame that joins.
        for (const auto exact : { true, false })
        {
            for (int k = boundary (i); k < boundary (i) + overlap && ! joined; ++k)
            {
                if ((! exact || Joiner::sameFrame (a, b, k - 1)) && Joiner::canJoin (packing, a, cursor, b, k, bIsLast))
                {
                    Joiner::placeAll (packing, a, cursor, k, &placed);
                    outcome.seams.push_back (k);
                    outcome.exactSeams += exact ? 1 : 0;
                    current = (size_t) i;
                    cursor = k;
                    joined = true;
                }
            }
        }

        if (! joined)
        {
            // One encoder for a's stretch and b's: its frames up to a's end are a's own. A second
            // failure in a row would encode the merged stretch again, so then one encoder does all.
            ++outcome.fallbacks;

            if (merged)
                return encodeWhole (std::move (outcome));

            Source stretch;
            encodeStretch (stretch, firstSample ((int) current), endSample (i));

            if (stretch.error.isNotEmpty())
            {
                message = stretch.error;
                return {};
            }

            if (! stretch.parsed)
                return encodeWhole (std::move (outcome));

            sources[current] = std::move (stretch);
        }

        merged = ! joined;
    }

    const auto& last = sources[current];

    if (! Joiner::placeAll (packing, last, cursor, last.endFrame(), &placed) || last.tag.empty())
        return encodeWhole (std::move (outcome));

    auto file = assemble (last.tag, placed);

    if (! fixTag (file, last.tag.size(), placed, last.delay, numSamples))
        return encodeWhole (std::move (outcome));

    outcome.bytes = std::move (file);
    return outcome;
}

} // namespace qm
