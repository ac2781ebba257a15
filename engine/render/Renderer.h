#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/TimeRange.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace qm::eng
{

class Edit;

/** Renders part of an edit offline into an audio file, through the same graph that plays it. */
class Renderer
{
public:
    struct Parameters
    {
        explicit Parameters (Edit& e) : edit (&e) {}

        Edit* edit;
        juce::File destFile;
        juce::AudioFormat* audioFormat = nullptr;   // null: WAV
        int bitDepth = 32;                          // 32: floating point; 16 and 24: integer
        double sampleRateForAudio = 48000.0;
        int blockSizeForAudio = 512;
        TimeRange time;
        juce::Array<EditItemID> tracksToDo;         // empty: every audio track
        bool usePlugins = true;
        bool useMasterPlugins = true;
        /** Threads that process tracks, the calling one among them; 1 renders on the calling thread alone. */
        int numThreads = juce::jlimit (1, 16, juce::SystemStats::getNumCpus());
    };

    /** Runs the render through the engine's UI behaviour on the calling (message) thread, with the
        edit's live playback suspended meanwhile. The file is written through a SafeFileWriter: an
        existing file is replaced only by a complete render, and stays byte for byte otherwise.
        Returns the file once it is in place at its full length, or an empty one on failure. */
    static juce::File renderToFile (const juce::String& taskName, const Parameters&);
};

} // namespace qm::eng
