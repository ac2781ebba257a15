#include "engine/core/Mp3StreamExtent.h"

#include <cstring>

namespace qm::eng
{

namespace
{
    bool readAt (juce::InputStream& in, juce::int64 position, void* dest, int size)
    {
        return position >= 0 && in.setPosition (position) && in.read (dest, size) == size;
    }

    /** The bytes of the ID3v2 tag these ten bytes start, its footer too; 0 when they start none. */
    juce::int64 id3v2Size (const juce::uint8* b) noexcept
    {
        if (std::memcmp (b, "ID3", 3) != 0 || b[3] == 0xff || b[4] == 0xff || ((b[6] | b[7] | b[8] | b[9]) & 0x80) != 0)
            return 0;

        const auto size = (b[6] << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
        return 10 + (juce::int64) size + ((b[5] & 0x10) != 0 ? 10 : 0);
    }
}

Mp3StreamExtent Mp3StreamExtent::read (juce::InputStream& in)
{
    Mp3StreamExtent extent;
    extent.end = juce::jmax ((juce::int64) 0, in.getTotalLength());

    // Tags in front follow one another; a file has one, now and then two.
    for (int i = 0; i < 4; ++i)
    {
        juce::uint8 header[10];
        const auto size = readAt (in, extent.start, header, sizeof (header)) ? id3v2Size (header) : 0;

        if (size == 0 || size > extent.bytesHeld())
            break;

        extent.start += size;
    }

    // An ID3v1 tag is the last 128 bytes; an APE tag before it ends in a footer of 32 that gives its
    // size (without a header of 32 in front, which a flag tells).
    if (char id[3]; extent.bytesHeld() >= 128 && readAt (in, extent.end - 128, id, sizeof (id)) && std::memcmp (id, "TAG", 3) == 0)
        extent.end -= 128;

    if (juce::uint8 footer[32]; extent.bytesHeld() >= 32 && readAt (in, extent.end - 32, footer, sizeof (footer))
                                 && std::memcmp (footer, "APETAGEX", 8) == 0)
    {
        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt (footer + 12);
        const auto tagBytes = size + ((juce::ByteOrder::littleEndianInt (footer + 20) & 0x80000000u) != 0 ? 32 : 0);

        if (size >= 32 && tagBytes <= extent.bytesHeld())
            extent.end -= tagBytes;
    }

    // The first frame's header, its side information, then an Info or Xing header: its flags say
    // which counts follow (1: frames, 2: bytes). Only layer III frames carry one.
    juce::uint8 frame[4 + 32 + 16];

    if (! readAt (in, extent.start, frame, sizeof (frame)) || frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0)
        return extent;

    const auto version = (frame[1] >> 3) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const auto layer = (frame[1] >> 1) & 3;     // 1: layer III
    const auto mono = (frame[3] >> 6) == 3;

    if (layer != 1 || version == 1)
        return extent;

    const auto* header = frame + 4 + (version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const auto isInfo = std::memcmp (header, "Info", 4) == 0;

    if (! isInfo && std::memcmp (header, "Xing", 4) != 0)
        return extent;

    extent.statesConstantBitRate = isInfo;
    const auto flags = juce::ByteOrder::bigEndianInt (header + 4);

    if ((flags & 2) != 0)
        extent.statedBytes = (juce::int64) juce::ByteOrder::bigEndianInt (header + ((flags & 1) != 0 ? 12 : 8));

    return extent;
}

} // namespace qm::eng
