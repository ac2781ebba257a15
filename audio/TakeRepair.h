#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qm
{
/** What repairTakeFile found. */
enum TakeRepairResult : int
{
    takeWasConsistent = 0,
    takeRepaired = 1,
    takeNotUsable = 2,  // not a WAV we understand; left unchanged
    takeFileError = 3   // reading or writing failed
};

/** Rewrites the RIFF and data sizes of a WAV take that a crash left with the sizes it had when
    recording began, so readers see all of its audio. Returns a TakeRepairResult. Never run it on a
    file that is still being written. */
int repairTakeFile (const juce::File& file);
} // namespace qm
