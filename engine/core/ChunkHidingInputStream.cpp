#include "engine/core/ChunkHidingInputStream.h"

#include <algorithm>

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

    // A type may be read a byte or two at a time: each of its bytes read here is replaced. The
    // positions are in file order, so only those that can touch this read are looked at.
    for (auto p = std::lower_bound (positions.begin(), positions.end(), start - 3); p != positions.end() && *p < start + got; ++p)
        for (juce::int64 i = juce::jmax (*p, start); i < juce::jmin (*p + 4, start + got); ++i)
            bytes[i - start] = junk[i - *p];

    return got;
}

} // namespace qm::eng
