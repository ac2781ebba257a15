/*
 * Builds the fixed list of named export choices, which differ only in name, description, format
 * and whether loudness is normalised. The first entry also supplies the default export settings,
 * so reordering the list changes those.
 */
#include "export/ExportPreset.h"

namespace qm
{

namespace
{
    ExportPreset makePreset (const char* name, const char* description, ExportFormat format, bool normalise)
    {
        ExportPreset preset;
        preset.name = name;
        preset.description = description;
        preset.settings.format = format;
        preset.settings.sampleRate = 48000.0;
        preset.settings.bitDepth = 24;
        preset.settings.mp3Kbps = 320;
        // The loudness target and ceiling below are filled in even when this is false; the export
        // job reads them only when it is true.
        preset.settings.normalise = normalise;
        preset.settings.targetLufs = -14.0;
        preset.settings.ceilingDbtp = -1.0;
        return preset;
    }
}

const std::vector<ExportPreset>& exportPresets()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference.
    static const std::vector<ExportPreset> presets {
        makePreset ("For video and Instagram",
                    "WAV, 48 kHz, 24-bit, at -14 LUFS: drop it into your video editor", ExportFormat::wav, true),
        makePreset ("To send to people",
                    "MP3, 320 kbps, at -14 LUFS: small enough for messages and email", ExportFormat::mp3, true),
        makePreset ("Master",
                    "WAV, 48 kHz, 24-bit, exactly as you mixed it (no loudness change)", ExportFormat::wav, false),
        makePreset ("Lossless",
                    "FLAC, 48 kHz, 24-bit, at -14 LUFS: full quality in a smaller file", ExportFormat::flac, true),
    };

    return presets;
}

} // namespace qm
