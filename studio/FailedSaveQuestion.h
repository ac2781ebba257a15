#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The question both windows ask when a song could not be saved before it closes or the program quits. */
namespace qm::failedSave
{
/** Asks, asynchronously and beside the component, whether to go on without the song's unsaved
    changes; onDiscard runs only when the user chose the discard button, never for Cancel. The
    message says why: the song's folder went, or else (most likely) the disk is full. */
void ask (const juce::File& songFolder, const juce::String& discardButtonText, juce::Component& associated,
          std::function<void()> onDiscard);
} // namespace qm::failedSave
