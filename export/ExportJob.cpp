/*
 * Takes an export from rendered audio to finished files: it clears bad samples, settles the
 * loudness of the mix, writes the mix and each stem into a part, then swaps the parts in. The work
 * is split this way so that a stop or a failed write during the long stage can't leave a
 * half-written target. The local list of parts owns the writers, and dropping a writer deletes its
 * part file. The count of replaced samples grows through both the clean-up and the writing.
 */
#include "export/ExportJob.h"

#include "engine/core/FileNameSanitiser.h"
#include "engine/core/SafeFileWriter.h"
#include "export/AudioFileWriting.h"
#include "export/ExportNames.h"
#include "export/Loudness.h"

namespace qm
{

void ExportJob::finish (const std::function<void (float)>& progress, const std::function<bool()>& shouldStop)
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

    // A faulty plug-in can render NaN or infinity: such samples are written as silence, and said so.
    auto replaced = zeroNonFinite (mix);

    // This reaches only audio held in memory. A stem in a file is cleaned while it is copied into
    // its part, which adds to the same count.
    for (auto& stem : stems)
        replaced += zeroNonFinite (stem.audio);

    if (settings.normalise)
    {
        mix = normaliseLoudness (std::move (mix), sampleRate, settings.targetLufs, settings.ceilingDbtp, &result.loudness);
        report (0.7f);
    }
    else
    {
        // Clip protection measures what it limited; that reading serves when nothing changed after it.
        std::optional<LoudnessStats> measured;

        // A 32-bit float WAV can hold samples over full scale, so it is left unlimited; every
        // other choice would clip them.
        if (! (settings.format == ExportFormat::wav && settings.bitDepth == 32))
            result.note = protectFromClipping (mix, sampleRate, &measured);

        report (0.7f);
        // The reading is empty when nothing was limited, or when a gain followed the limiter and
        // made it stale; the mix is then measured afresh.
        result.loudness = measured.has_value() ? *measured : measureLoudness (mix, sampleRate);
    }

    const auto folder = settings.file.getParentDirectory();
    const auto base = safeFileName (settings.file.getFileNameWithoutExtension());
    const auto stemsFolder = folder.getChildFile (fileNames::fitName (base, " stems", fileNames::longestNameIn (folder)));

    std::vector<std::unique_ptr<eng::SafeFileWriter>> parts;

    // In order, up to the first that fails; the parts after it go, so the files in place are
    // always the mix and the stems before the failure.
    auto putInPlace = [this, &parts, &replaced]
    {
        // The note is built this late because stems read from files add to the count while their
        // parts are written.
        if (replaced > 0)
        {
            const auto replacedNote = juce::String (replaced) + (replaced == 1 ? " sample was" : " samples were")
                                    + " not a number (a plug-in may have failed) and became silence in the export.";
            result.note = result.note.isEmpty() ? replacedNote : result.note + " " + replacedNote;
        }

        for (auto& part : parts)
        {
            juce::String message;

            if (! replaceWithPart (*part, message))
            {
                // After a failed write the error already holds the first cause, which a failed
                // replace must not hide.
                if (result.error.isEmpty())
                    result.error = message;

                break;
            }

            result.files.add (part->getTargetFile());
        }

        parts.clear();
    };

    // Clearing the list is what deletes the part files. The result's ok flag is still false at
    // this point, so the caller sees a failed export.
    auto stopped = [this, &shouldStop, &parts]
    {
        if (! shouldStop || ! shouldStop())
            return false;

        parts.clear();
        result.error = "The export was stopped.";
        return true;
    };

    // A rendered stem goes from its file into its part a piece at a time.
    const auto writeRenderedPart = [this, &replaced] (const ExportStem& stem, const juce::File& target)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stem.rendered->getFile().createInputStream().release(), true));

        if (reader == nullptr)
        {
            result.error = "Couldn't write " + target.getFileName() + ".";
            return std::unique_ptr<eng::SafeFileWriter>();
        }

        return writeAudioPart (*reader, stem.length, sampleRate, settings, target, result.error, replaced);
    };

    const auto total = stems.size() + 1;

    // Index 0 is the mix and index i is stem i - 1: with two stems, total is 3 and the last pass
    // takes stems[1].
    for (size_t i = 0; i < total; ++i)
    {
        if (stopped())
            return;

        const auto* stem = i == 0 ? nullptr : &stems[i - 1];
        const auto target = stem == nullptr ? folder.getChildFile (base + extension)
                                            : stemsFolder.getChildFile (stem->name + extension);
        auto part = stem == nullptr || stem->rendered == nullptr
                        ? writeAudioPart (stem == nullptr ? mix : stem->audio, sampleRate, settings, target, result.error)
                        : writeRenderedPart (*stem, target);

        if (part == nullptr)
        {
            putInPlace();
            return;
        }

        parts.push_back (std::move (part));

        // Four stems report 0.8125, 0.875, 0.9375 and 1. Without stems this never runs, so there
        // is no division by zero.
        if (i > 0)
            report (0.75f + 0.25f * (float) i / (float) stems.size());
    }

    // The last point at which a stop is heard: the replacing that follows runs without asking.
    if (stopped())
        return;

    putInPlace();
    result.ok = result.error.isEmpty();

    if (result.ok)
        report (1.0f);
}

} // namespace qm
