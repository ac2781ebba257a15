#pragma once

#include <juce_core/juce_core.h>

namespace qm
{

enum class ExportFormat
{
    wav = 0,
    mp3 = 1,
    flac = 2
};

/** What an export writes and how loud. */
struct ExportSettings
{
    ExportFormat format = ExportFormat::wav;
    int bitDepth = 24;             // 16, 24 or 32 (32-bit float WAV); FLAC uses 16..24; MP3 ignores it
    int mp3Kbps = 320;             // constant MP3 bit rate
    double sampleRate = 48000.0;   // of the render and of every written file
    bool loopRegionOnly = false;
    bool stems = false;            // also one file per song track
    bool normalise = true;
    double targetLufs = -14.0;
    double ceilingDbtp = -1.0;
    juce::File file;               // only its folder and its name without extension are used
};

/** ".mp3", ".flac" or ".wav". */
juce::String exportExtension (ExportFormat format);

/** "Quillmere Exports" in the user's Music folder; not created here. */
juce::File exportFolder();

/** The first preset's settings, aimed at the exports folder under the name of the song folder. */
ExportSettings defaultExportSettings (const juce::File& songFolder);

} // namespace qm
