#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** Names an opened song folder. Only songFolder::create, songFolder::open and the operations that end
    in songFolder::open fill it; a default-made one holds an empty file. */
struct ProjectFolder
{
    juce::File folder;
};
} // namespace qm
