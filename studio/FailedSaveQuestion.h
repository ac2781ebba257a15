#pragma once

#include "engine/core/FileError.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What both windows say when a song could not be saved: the notice, and the question before it closes
    or the program quits. */
namespace qm::failedSave
{
/** The notice for a save of the song (or what is named) that failed with this cause: a full disk,
    or no cause known, keeps the sentence that names the disk; any other cause is named. */
juce::String sentence (const eng::FileError&, const juce::String& what = "the song");

/** Asks, asynchronously and beside the component, whether to go on without the song's unsaved
    changes; onDiscard runs only when the user chose the discard button, never for Cancel. The
    message says why: the song's folder went, or else the cause the save met. */
void ask (const juce::File& songFolder, const eng::FileError& cause, const juce::String& discardButtonText,
          juce::Component& associated, std::function<void()> onDiscard);
} // namespace qm::failedSave
