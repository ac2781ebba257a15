#include "engine/core/Utf8Text.h"

#include "engine/core/RegularFileInputStream.h"

#include <cstring>
#include <string>

namespace qm::eng::utf8Text
{

namespace
{
    /** The bytes of the well-formed sequence that starts at i; 0 where none does (a NUL neither). */
    size_t sequenceLength (const unsigned char* in, size_t i, size_t numBytes) noexcept
    {
        const auto continuation = [&] (size_t at, unsigned char low = 0x80, unsigned char high = 0xbf)
        {
            return at < numBytes && in[at] >= low && in[at] <= high;
        };

        const auto c = in[i];

        if (c >= 0x01 && c <= 0x7f)
            return 1;

        if (c >= 0xc2 && c <= 0xdf)
            return continuation (i + 1) ? 2 : 0;

        if (c >= 0xe0 && c <= 0xef)
            return continuation (i + 1, c == 0xe0 ? 0xa0 : 0x80, c == 0xed ? 0x9f : 0xbf) && continuation (i + 2) ? 3 : 0;

        if (c >= 0xf0 && c <= 0xf4)
            return continuation (i + 1, c == 0xf0 ? 0x90 : 0x80, c == 0xf4 ? 0x8f : 0xbf) && continuation (i + 2)
                       && continuation (i + 3) ? 4 : 0;

        return 0;
    }
}

juce::String decode (const void* data, size_t numBytes)
{
    const auto* in = static_cast<const unsigned char*> (data);
    std::string out;
    out.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        if (const auto length = sequenceLength (in, i, numBytes); length == 0)
        {
            out += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            out.append (reinterpret_cast<const char*> (in + i), length);
            i += length;
        }
    }

    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String decodeOrWindows1252 (const void* data, size_t numBytes)
{
    const auto* in = static_cast<const unsigned char*> (data);
    size_t i = 0;

    for (size_t length = 0; i < numBytes && (length = sequenceLength (in, i, numBytes)) > 0; i += length) {}

    if (i == numBytes)
        return decode (data, numBytes);

    // Its letters from 0x80 to 0x9f; the five it leaves out stand for themselves, as elsewhere.
    static constexpr juce::juce_wchar high[32] = {
        0x20ac, 0x81, 0x201a, 0x192, 0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160, 0x2039, 0x152, 0x8d, 0x17d, 0x8f,
        0x90, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x2dc, 0x2122, 0x161, 0x203a, 0x153, 0x9d, 0x17e, 0x178,
    };

    juce::String text;
    text.preallocateBytes (numBytes * 3);

    for (size_t j = 0; j < numBytes; ++j)
        text += in[j] == 0 ? (juce::juce_wchar) 0xfffd : in[j] >= 0x80 && in[j] < 0xa0 ? high[in[j] - 0x80] : (juce::juce_wchar) in[j];

    return text;
}

juce::String decode (const juce::String& madeOfOutsideBytes)
{
    // Such a string holds the bytes unchanged up to its terminating NUL. Its own count of them
    // can't be used: it re-encodes each character as it reads it, and comes out short.
    const auto* bytes = madeOfOutsideBytes.toRawUTF8();
    return decode (bytes, std::strlen (bytes));
}

juce::String readFile (const juce::File& file, juce::int64 maximumBytes)
{
    // A named pipe (or a folder) in the file's place would block the read for good, and a huge
    // file would be held whole.
    auto in = RegularFileInputStream::open (file);

    if (in == nullptr || in->getTotalLength() > maximumBytes)
        return {};

    juce::MemoryBlock bytes;
    in->readIntoMemoryBlock (bytes, (size_t) maximumBytes);

    const auto* data = static_cast<const char*> (bytes.getData());
    const size_t bom = bytes.getSize() >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    return decode (data + bom, bytes.getSize() - bom);
}

} // namespace qm::eng::utf8Text
