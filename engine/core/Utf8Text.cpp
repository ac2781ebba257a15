#include "engine/core/Utf8Text.h"

#include "engine/core/RegularFileInputStream.h"

#include <cstring>
#include <string>

namespace qm::eng::utf8Text
{

juce::String decode (const void* data, size_t numBytes)
{
    const auto* in = static_cast<const unsigned char*> (data);
    std::string out;
    out.reserve (numBytes);

    const auto continuation = [&] (size_t at, unsigned char low = 0x80, unsigned char high = 0xbf)
    {
        return at < numBytes && in[at] >= low && in[at] <= high;
    };

    for (size_t i = 0; i < numBytes;)
    {
        const auto c = in[i];
        size_t length = 0;

        if (c >= 0x01 && c <= 0x7f)
            length = 1;
        else if (c >= 0xc2 && c <= 0xdf)
            length = continuation (i + 1) ? 2 : 0;
        else if (c >= 0xe0 && c <= 0xef)
            length = continuation (i + 1, c == 0xe0 ? 0xa0 : 0x80, c == 0xed ? 0x9f : 0xbf) && continuation (i + 2) ? 3 : 0;
        else if (c >= 0xf0 && c <= 0xf4)
            length = continuation (i + 1, c == 0xf0 ? 0x90 : 0x80, c == 0xf4 ? 0x8f : 0xbf) && continuation (i + 2)
                          && continuation (i + 3) ? 4 : 0;

        if (length == 0)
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
