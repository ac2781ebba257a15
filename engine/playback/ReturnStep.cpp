/*
 * Mixes an aux bus into the chain's stereo buffer, each passing through its own delay first.
 */
#include "engine/playback/ReturnStep.h"

namespace qm::eng
{

ReturnStep::ReturnStep (Plugin::Ptr p, int busNumber, int ownDelaySamples, int busDelaySamples, int blockSize)
    : ChainStep (std::move (p)), bus (busNumber), ownDelay (ownDelaySamples), busDelay (busDelaySamples)
{
    scratch.setSize (2, blockSize);
}

void ReturnStep::process (Context& c) noexcept
{
    auto n = c.block.numSamples;
    ownDelay.process (c.buffer, n);

    // The delay changes its buffer in place, so it works on a copy and the shared bus stays
    // undelayed for other readers.
    for (int ch = 0; ch < 2; ++ch)
        scratch.copyFrom (ch, 0, c.buses[bus], ch, 0, n);

    busDelay.process (scratch, n);

    for (int ch = 0; ch < 2; ++ch)
        c.buffer.addFrom (ch, 0, scratch, ch, 0, n);
}

void ReturnStep::reset() noexcept
{
    ChainStep::reset();
    ownDelay.clear();
    busDelay.clear();
}

} // namespace qm::eng
