#pragma once

#include <juce_core/juce_core.h>

/** The program's log file, kept before each start's first line. */
namespace qm::logFile
{
/** Cuts the log to its last maxBytes, whatever they hold (a tail of zero bytes that a crash left
    included), starting at a whole line when one begins in them. A link in the log's place is never
    written through: the link goes, what it named is left as it is, and the log starts afresh as a
    file of its own. */
void keepTail (const juce::File& log, juce::int64 maxBytes);
} // namespace qm::logFile
