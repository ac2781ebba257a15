/*
 * Allocates the stereo buses on construction, so clearing them for a block only zeroes existing
 * samples.
 */
#include "engine/playback/AuxBuses.h"

namespace qm::eng
{

AuxBuses::AuxBuses (int numBuses, int blockSize) : buses ((size_t) juce::jmax (0, numBuses))
{
    for (auto& bus : buses)
        bus.setSize (2, blockSize);
}

void AuxBuses::clear (int numSamples) noexcept
{
    // numSamples must not exceed the blockSize given to the constructor.
    for (auto& bus : buses)
        bus.clear (0, numSamples);
}

} // namespace qm::eng
