#pragma once

#include "export/ExportSettings.h"
#include "export/LoudnessStats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace qm
{

/** One rendered track of an export: its audio, or the file it was rendered into. */
struct ExportStem
{
    juce::String name;                 // file-safe, from stemNames
    juce::AudioBuffer<float> audio;
    /** A 32-bit float WAV of the stem, read a piece at a time as it is written (so a long stem is
        never held whole); deleted with the last job that holds it. Null: audio is the stem. */
    std::shared_ptr<const juce::TemporaryFile> rendered;
    juce::int64 length = 0;            // how much of rendered to write (silence past its end)
};

/** Outcome of an export. */
struct ExportResult
{
    bool ok = false;                   // false until every file is written
    juce::String error;                // one sentence for the user
    juce::String note;                 // the clip-protection notice, and how many samples were not numbers
    juce::Array<juce::File> files;     // the mix first, then the stems in track order
    LoudnessStats loudness;            // of the final mix
};

/** One export: rendered audio in, files out. Finished on a background thread. */
struct ExportJob
{
    ExportSettings settings;
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> mix;
    std::vector<ExportStem> stems;
    ExportResult result;

    /** Loudness processing and writing of the mix and stems; the outcome lands in result.
        progress (may be empty) is called on the calling thread with values from 0.7 to 1.
        A stem rendered into a file goes into its part a piece at a time.
        Every file is written as a ".part" first and checked on disk; the parts replace their targets
        in order only once the last one is complete, up to the first replace that fails. shouldStop
        (may be empty) is asked between files: a stop deletes the parts and leaves every older file
        as it was. A write failure still puts the parts finished before it in place. */
    void finish (const std::function<void (float)>& progress, const std::function<bool()>& shouldStop = {});
};

} // namespace qm
