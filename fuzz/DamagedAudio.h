#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace qm::damaged
{
/** An AIFF with `chunks` ten-byte marker chunks before its sound, each counting 65535 markers it
    doesn't hold: a reader that believes the count reads far past each chunk. `aiff` is a whole
    AIFF whose COMM chunk directly follows the FORM header, as JUCE's writer makes it. */
inline juce::MemoryBlock aiffWithMarkerChunks (const juce::MemoryBlock& aiff, int chunks)
{
    const auto* data = static_cast<const char*> (aiff.getData());
    constexpr size_t afterComm = 12 + 8 + 18;   // FORM header, then COMM's header and body

    juce::MemoryOutputStream out;
    out.write (data, afterComm);

    for (int i = 0; i < chunks; ++i)
    {
        out.write ("MARK", 4);
        out.writeIntBigEndian (2);
        out.writeShortBigEndian ((short) 0xffff);
    }

    out.write (data + afterComm, aiff.getSize() - afterComm);
    auto bytes = out.getMemoryBlock();
    const auto formSize = (juce::uint32) bytes.getSize() - 8;
    auto* size = static_cast<juce::uint8*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        size[i] = (juce::uint8) (formSize >> (24 - 8 * i));

    return bytes;
}

/** A WAV with one more chunk after all of its own, its size field saying `claimedSize` whatever
    `body` holds; the RIFF size counts the whole file. With an empty `wav`, the chunk follows the
    RIFF and WAVE headers alone. */
inline juce::MemoryBlock wavWithChunk (const juce::MemoryBlock& wav, const char* type, const juce::MemoryBlock& body,
                                       juce::uint32 claimedSize)
{
    juce::MemoryOutputStream out;

    if (wav.isEmpty())
        out.write ("RIFF\0\0\0\0WAVE", 12);
    else
        out << wav;

    out.write (type, 4);
    out.writeInt ((int) claimedSize);
    out << body;

    auto bytes = out.getMemoryBlock();
    const auto riffSize = (juce::uint32) bytes.getSize() - 8;
    auto* size = static_cast<juce::uint8*> (bytes.getData()) + 4;

    for (int i = 0; i < 4; ++i)
        size[i] = (juce::uint8) (riffSize >> (8 * i));

    return bytes;
}

/** A WAV's 'fmt ' chunk for 16-bit mono PCM at 48 kHz. */
inline juce::MemoryBlock monoPcmFormatChunk()
{
    juce::MemoryOutputStream out;
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1);                 // PCM
    out.writeShort (1);                 // mono
    out.writeInt (48000);
    out.writeInt (48000 * 2);
    out.writeShort (2);
    out.writeShort (16);
    return out.getMemoryBlock();
}

/** An RF64 WAV of 16-bit mono PCM holding `frames` frames of a ramp, whose ds64 chunk states
    `dataSize` as its data chunk's size (the data chunk's own 32-bit size field holds the true one,
    as a writer that fills both would leave it), then `after`'s bytes (whole chunks). */
inline juce::MemoryBlock rf64WithDataSize (juce::int64 dataSize, int frames, const juce::MemoryBlock& after = {})
{
    juce::MemoryOutputStream chunks;
    chunks << monoPcmFormatChunk();
    chunks.write ("data", 4);
    chunks.writeInt (frames * 2);

    for (int i = 0; i < frames; ++i)
        chunks.writeShort ((short) (i * 7));

    chunks << after;

    const auto riffSize = (juce::int64) chunks.getDataSize() + 4 + 36;
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    out.writeInt64 (riffSize);
    out.writeInt64 (dataSize);
    out.writeInt64 (frames);
    out.writeInt (0);                   // no table of other sizes
    out << chunks.getMemoryBlock();
    return out.getMemoryBlock();
}

/** RF64 files of `frames` frames whose ds64 data sizes are -8, 2^63 - 2, and -1000 with an iXML
    chunk of thirty thousand nested elements after the data; named for files. */
inline std::vector<std::pair<juce::String, juce::MemoryBlock>> rf64sWithLyingDataSizes (int frames)
{
    juce::MemoryOutputStream nested;

    for (int i = 0; i < 30000; ++i)
        nested << "<a>";

    const auto ixml = wavWithChunk ({}, "iXML", nested.getMemoryBlock(), (juce::uint32) nested.getDataSize());
    return { { "minus 8", rf64WithDataSize (-8, frames) },
             { "2^63 minus 2", rf64WithDataSize (std::numeric_limits<juce::int64>::max() - 1, frames) },
             { "minus 1000 then nested iXML", rf64WithDataSize (-1000, frames, juce::MemoryBlock (ixml.begin() + 12, ixml.getSize() - 12)) } };
}

/** The body of a WAV's 'LIST' chunk of text ('INFO') holding the values in order, each as most
    writers write it: its size counts the NUL after the text, and a pad byte follows an odd size. */
inline juce::MemoryBlock infoList (std::initializer_list<std::pair<const char*, juce::String>> values)
{
    juce::MemoryOutputStream out;
    out.write ("INFO", 4);

    for (const auto& [type, text] : values)
    {
        const auto size = (int) text.getNumBytesAsUTF8() + 1;
        out.write (type, 4);
        out.writeInt (size);
        out.write (text.toRawUTF8(), (size_t) size);

        if ((size & 1) != 0)
            out.writeByte (0);
    }

    return out.getMemoryBlock();
}

/** An APE tag (header, one binary item of `itemBytes` bytes, footer) put before the ID3v1 tag that
    ends an MP3, or at its end when it has none: what tag editors add. */
inline juce::MemoryBlock mp3WithApeTag (const juce::MemoryBlock& mp3, int itemBytes)
{
    const auto* data = static_cast<const char*> (mp3.getData());
    const auto size = mp3.getSize();
    const auto before = size >= 128 && std::memcmp (data + size - 128, "TAG", 3) == 0 ? size - 128 : size;

    juce::MemoryOutputStream item;
    item.writeInt (itemBytes);
    item.writeInt (2);                  // binary
    item.write ("Cover Art (Front)", 18);
    item.writeRepeatedByte (0x5a, (size_t) itemBytes);

    const auto headerOrFooter = [&item] (juce::MemoryOutputStream& out, bool isHeader)
    {
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt ((int) item.getDataSize() + 32);
        out.writeInt (1);
        out.writeInt ((int) (0x80000000u | (isHeader ? 0x20000000u : 0u)));
        out.writeInt64 (0);
    };

    juce::MemoryOutputStream out;
    out.write (data, before);
    headerOrFooter (out, true);
    out << item.getMemoryBlock();
    headerOrFooter (out, false);
    out.write (data + before, size - before);
    return out.getMemoryBlock();
}

/** An Ogg file whose last page's position (its granule) says `granule`, checksum set again: what
    the page states as the stream's length, whatever its packets hold. */
inline juce::MemoryBlock oggWithLastGranule (const juce::MemoryBlock& ogg, juce::int64 granule)
{
    auto bytes = ogg;
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t last = size;

    for (size_t i = 0; i + 27 <= size; ++i)
        if (std::memcmp (data + i, "OggS", 4) == 0)
            last = i;

    if (last == size)
        return bytes;

    auto* page = data + last;

    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));

    // The checksum covers the whole page with its own field zeroed: CRC-32, polynomial 0x04c11db7,
    // unreflected, starting from zero.
    size_t pageSize = 27 + page[26];

    for (int i = 0; i < page[26]; ++i)
        pageSize += page[27 + i];

    std::fill (page + 22, page + 26, (juce::uint8) 0);
    juce::uint32 crc = 0;

    for (size_t i = 0; i < juce::jmin (pageSize, size - last); ++i)
    {
        crc ^= (juce::uint32) page[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));

    return bytes;
}
} // namespace qm::damaged
