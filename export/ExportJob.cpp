#include "export/ExportJob.h"

#include "export/AudioFileWriting.h"
#include "export/ExportNames.h"
#include "export/Loudness.h"

namespace qm
{

void ExportJob::finish (const std::function<void (float)>& progress)
{
    const auto report = [&progress] (float value)
    {
        if (progress)
            progress (value);
    };

    if (settings.file == juce::File())
    {
        result.error = "Choose where to save the export first.";
        return;
    }

    const auto extension = exportExtension (settings.format);

    if (settings.normalise)
    {
        mix = normaliseLoudness (std::move (mix), sampleRate, settings.targetLufs, settings.ceilingDbtp, &result.loudness);
        report (0.7f);
    }
    else
    {
        if (! (settings.format == ExportFormat::wav && settings.bitDepth == 32))
            result.note = protectFromClipping (mix, sampleRate);

        report (0.7f);
        result.loudness = measureLoudness (mix, sampleRate);
    }

    const auto folder = settings.file.getParentDirectory();
    const auto base = safeFileName (settings.file.getFileNameWithoutExtension());
    const auto mixFile = folder.getChildFile (base + extension);

    if (! writeAudioFile (mix, sampleRate, settings, mixFile, result.error))
        return;

    result.files.add (mixFile);

    const auto stemsFolder = folder.getChildFile (base + " stems");

    for (size_t i = 0; i < stems.size(); ++i)
    {
        const auto stemFile = stemsFolder.getChildFile (stems[i].name + extension);

        if (! writeAudioFile (stems[i].audio, sampleRate, settings, stemFile, result.error))
            return;

        result.files.add (stemFile);
        report (0.75f + 0.25f * (float) (i + 1) / (float) stems.size());
    }

    report (1.0f);
    result.ok = true;
}

} // namespace qm
