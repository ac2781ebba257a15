/*
 * Works out where an export goes by default and which extension it gets, taking everything but the
 * file from the first preset.
 */
#include "export/ExportSettings.h"

#include "export/ExportNames.h"
#include "export/ExportPreset.h"

namespace qm
{

juce::String exportExtension (ExportFormat format)
{
    switch (format)
    {
        case ExportFormat::mp3:  return ".mp3";
        case ExportFormat::flac: return ".flac";
        case ExportFormat::wav:  break;
    }

    // WAV leaves the switch to end here, so a value outside the enum also gets an extension.
    return ".wav";
}

juce::File exportFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quillmere Exports");
}

ExportSettings defaultExportSettings (const juce::File& songFolder)
{
    auto settings = exportPresets().front().settings;
    settings.file = exportFolder().getChildFile (safeFileName (songFolder.getFileNameWithoutExtension())
                                                 + exportExtension (settings.format));
    return settings;
}

} // namespace qm
