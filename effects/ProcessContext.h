#pragma once

namespace qm
{

/** What a processor needs to know about the block it is given. */
struct ProcessContext
{
    double sampleRate = 48000.0;
    double bpm = 120.0;   // song tempo in beats per minute; tempo-synced effects follow it
};

} // namespace qm
