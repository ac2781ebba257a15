#pragma once

#include "export/ExportJob.h"
#include "prep/Lrc.h"
#include "prep/VocalSeparator.h"
#include "prep/VoiceMatch.h"

#include <atomic>
#include <optional>

namespace qm
{
/** The record one background job of the karaoke view shares with its thread, always held through a
    std::shared_ptr. The thread writes progress and the results, then sets done; the message thread
    reads the results only after it has seen done, and asks the work to stop through cancel. */
struct KaraokeJob
{
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> cancel { false };
    std::atomic<bool> done { false };
    /** The completion, run once on the message thread. */
    std::function<void (KaraokeJob&)> onDone;
    /** The work's own error text, or the text of an exception that left it. */
    juce::String error;
    SeparationResult separation;
    std::optional<VoiceMatch> voiceMatch;
    std::vector<LyricLine> lines;
    /** A downloaded file's path, or the announcement of lyrics found. */
    juce::String text;
    ExportJob exportJob;

    /** For a long operation: stores each fraction and answers false once cancel is set. Valid while
        the job lives (the work's thread keeps it alive). */
    std::function<bool (float)> progressFunction();
};
} // namespace qm
