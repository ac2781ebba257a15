#include "engine/core/ChunkHidingInputStream.h"

namespace qm::eng
{

ChunkHidingInputStream::ChunkHidingInputStream (std::unique_ptr<juce::InputStream> s, std::vector<juce::int64> typePositions)
    : source (std::move (s)), positions (std::move (typePositions))
{
}

int ChunkHidingInputStream::read (void* destBuffer, int maxBytesToRead)
{
    const auto start = source->getPosition();
    const auto got = source->read (destBuffer, maxBytesToRead);

    if (got <= 0)
        return got;

    static constexpr char junk[] = { 'J', 'U', 'N', 'K' };
    auto* bytes = static_cast<char*> (destBuffer);

    // A type may be read a byte or two at a time: each of its bytes read here is replaced.
    for (const auto p : positions)
        for (juce::int64 i = juce::jmax (p, start); i < juce::jmin (p + 4, start + got); ++i)
            bytes[i - start] = junk[i - p];

    return got;
}

} // namespace qm::eng
