#include "engine/core/WavChunks.h"
#include "engine/core/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qm::eng::wavChunks
{

namespace
{
    int chunkName (const char* name) noexcept     { return (int) juce::ByteOrder::littleEndianInt (name); }

    /** Where a chunk whose body starts at start and holds size bytes ends, after the pad byte that
        follows an odd size, summed as JUCE's reader sums it; nothing where that sum would pass the
        largest position a stream can have. */
    std::optional<juce::int64> endOf (juce::int64 start, juce::int64 size) noexcept
    {
        constexpr auto largest = std::numeric_limits<juce::int64>::max();

        if (start < 0 || size < 0 || size > largest - start || (size & 1) > largest - start - size)
            return {};

        return start + size + (size & 1);
    }

    /** The type's four letters match the name's whatever their case, as JUCE's reader matches the
        types of text values. */
    bool isTypeIgnoringCase (int type, const char* name) noexcept
    {
        for (int i = 0; i < 4; ++i)
            if (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) ((type >> (i * 8)) & 0xff)) != (juce::juce_wchar) name[i])
                return false;

        return true;
    }

    /** The text values of a 'LIST' of type 'INFO' between start and end: a type, a size, the bytes
        and a pad byte after an odd size each. */
    void readText (juce::InputStream& in, juce::int64 start, juce::int64 end, Header& h)
    {
        end = std::min (end, in.getTotalLength());

        for (auto position = start; position <= end - 8 && in.setPosition (position);)
        {
            const auto type = in.readInt();
            const auto size = (juce::uint32) in.readInt();
            const auto next = endOf (position + 8, size);

            if (in.getPosition() != position + 8 || ! next.has_value())
                return;

            auto* value = isTypeIgnoringCase (type, "INAM") ? &h.title : isTypeIgnoringCase (type, "IART") ? &h.artist : nullptr;

            if (value != nullptr)
            {
                std::vector<char> bytes ((size_t) std::min ({ (juce::int64) size, end - (position + 8), (juce::int64) longestInfoText }));
                const auto got = std::max (0, in.read (bytes.data(), (int) bytes.size()));
                const auto length = std::find (bytes.begin(), bytes.begin() + got, '\0') - bytes.begin();
                *value = utf8Text::decodeOrWindows1252 (bytes.data(), (size_t) length);
            }

            position = *next;
        }
    }
}

bool isHidden (int type, juce::uint32 length) noexcept
{
    if (type == chunkName ("smpl") || type == chunkName ("cue "))
        return true;

    if (type == chunkName ("iXML") || type == chunkName ("axml"))
        return length > 0;

    return type == chunkName ("LIST") && length > 4;
}

juce::int64 framesInFile (const Header& h, juce::int64 fileSize, juce::int64 bytesPerFrame) noexcept
{
    return h.dataStart >= 0 && bytesPerFrame > 0 ? juce::jmax ((juce::int64) 0, fileSize - h.dataStart) / bytesPerFrame : 0;
}

std::optional<Header> read (juce::InputStream& in)
{
    Header h;
    juce::uint64 end = 0;
    juce::int64 rf64DataLength = 0;
    const auto first = in.readInt();

    if (first == chunkName ("RF64"))
    {
        in.skipNextBytes (4);   // the size is in the ds64 chunk
        h.isRF64 = true;
    }
    else if (first == chunkName ("RIFF"))
    {
        end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();
    }
    else
    {
        return {};
    }

    const auto riffStart = in.getPosition();

    if (in.readInt() != chunkName ("WAVE"))
        return {};

    if (h.isRF64 && in.readInt() == chunkName ("ds64"))
    {
        const auto length = (juce::uint32) in.readInt();

        if (length < 28)
            return {};

        const auto chunkEnd = in.getPosition() + length + (length & 1);

        // As JUCE's reader takes them: the RIFF size unsigned (an end past 2^64 wraps round, as
        // there), the data size signed, used only above 0.
        end = (juce::uint64) in.readInt64() + (juce::uint64) riffStart;
        rf64DataLength = in.readInt64();
        in.setPosition (chunkEnd);
    }

    // JUCE's reader reads these chunks and goes on after them whatever their length; after any
    // other chunk of no length it stops.
    const auto isReadByJuce = [] (int type)
    {
        for (auto* name : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn" })
            if (type == chunkName (name))
                return true;

        return false;
    };

    const auto isCopiedWhole = [] (int type)
    {
        for (auto* name : { "bext", "smpl", "inst", "INST", "cue " })
            if (type == chunkName (name))
                return true;

        return false;
    };

    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        const auto typePosition = in.getPosition();
        const auto type = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        auto chunkEnd = endOf (in.getPosition(), length);

        if (type == chunkName ("fmt "))
        {
            h.format = (unsigned short) in.readShort();
            h.numChannels = (unsigned short) in.readShort();
            h.largestChannelCount = std::max (h.largestChannelCount, h.numChannels);
            h.sampleRate = in.readInt();
            in.skipNextBytes (6);
            h.bitsPerSample = (unsigned short) in.readShort();
            h.isFloat = h.format == 3;
            h.isPcm = h.format == 1;

            if (h.format == 0xfffe && length >= 40)
            {
                // The sub-format's GUID: its first four bytes tell PCM (1) from float (3).
                static constexpr unsigned char guidTail[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                unsigned char guid[16] = {};
                in.skipNextBytes (8);

                if (in.read (guid, 16) == 16 && std::memcmp (guid + 4, guidTail, sizeof (guidTail)) == 0)
                {
                    const auto subFormat = juce::ByteOrder::littleEndianInt (guid);
                    h.isFloat = subFormat == 3;
                    h.isPcm = subFormat == 1;
                }
            }
        }
        else if (type == chunkName ("data"))
        {
            h.dataStart = in.getPosition();
            h.dataLength = length;

            // An RF64 file's data chunk says its size in the ds64 chunk.
            if (h.isRF64 && rf64DataLength > 0)
                chunkEnd = endOf (h.dataStart, rf64DataLength);
        }
        else if (isCopiedWhole (type))
        {
            h.largestCopiedChunk = std::max (h.largestCopiedChunk, length);
        }
        else if (! isReadByJuce (type) && chunkEnd.has_value() && *chunkEnd <= in.getPosition())
        {
            break;
        }

        if (! chunkEnd.has_value())
        {
            h.endOverflows = true;
            break;
        }

        const auto listType = type == chunkName ("LIST") && in.setPosition (typePosition + 8) ? in.readInt() : 0;

        if (listType == chunkName ("INFO") || listType == chunkName ("info"))
            readText (in, typePosition + 12, *chunkEnd, h);

        if (h.hiddenChunkTypes.size() <= hiddenChunksAllowed && isHidden (type, length))
            h.hiddenChunkTypes.push_back (typePosition);

        // Only ever forward, so the walk ends: a chunk that would end at or before its start (past
        // the end, where reads give nothing) ends it.
        if (*chunkEnd <= typePosition)
            break;

        in.setPosition (*chunkEnd);
    }

    return h;
}

} // namespace qm::eng::wavChunks
