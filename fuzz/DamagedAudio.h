#pragma once

#include <juce_core/juce_core.h>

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
} // namespace qm::damaged
