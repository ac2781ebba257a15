#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace qm
{
/** The number of passages in a take where the input hit full scale: two or more consecutive
    full-scale samples, with hits less than 100 ms apart counted as one passage. 0 when the file
    cannot be read. Only reads the file, so any thread may call it; shouldStop, when given, is asked
    between blocks and ends the count early (with what it has counted). */
int countClippedRuns (const juce::File& file, const std::function<bool()>& shouldStop = {});

/** The notice shown after a take that clipped; empty for a count of 0 or less. */
juce::String clipWarningText (int count);
} // namespace qm
