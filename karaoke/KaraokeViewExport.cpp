/*
 * Renders the open song to a file in the export folder. The render is started here and finished
 * inside a job, whose last step remembers and reveals the file or tells what went wrong. A weak
 * pointer to that job keeps a second export from starting.
 */
#include "karaoke/KaraokeView.h"

#include "export/ExportNames.h"
#include "export/ExportPreset.h"
#include "song/RenderExport.h"
#include "song/Session.h"

namespace qm
{
void KaraokeView::exportSong()
{
    if (session == nullptr || session->isRecording())
        return;

    // A second export of the same song would write the same file.
    if (! runningExport.expired())
        return showNotice ("Exporting...");

    session->stop();

    auto settings = exportPresets()[1].settings;
    // The name comes from the song alone, so exporting a song again aims at the same file.
    settings.file = exportFolder().getChildFile (safeFileName (songName + " (karaoke)") + exportExtension (settings.format));
    settings.file.getParentDirectory().createDirectory();

    auto job = std::make_shared<Job>();
    showNotice ("Exporting...");

    if (! renderExport (*session, settings, job->exportJob, {}))
        return showNotice (session->length() > 0.0 ? "Couldn't export: " + job->exportJob.result.error
                                                   : juce::String ("Nothing to export yet."));

    // Set once the render has started, so a failed start doesn't block the next try. It expires
    // when the job's last owner lets go.
    runningExport = job;
    // The cancel flag is handed over as a function, so it can be read again while the render is
    // finishing.
    runJob (job,
            [] (Job& j) { j.exportJob.finish ({}, [&j] { return j.cancel.load(); }); },
            [this, file = settings.file] (Job& j)
            {
                const auto& result = j.exportJob.result;

                if (result.ok)
                {
                    lastExport = file;
                    showNotice ("Saved to Music > Quillmere Exports > " + file.getFileName() + ".");
                    revealFile (file);
                }
                else
                {
                    showNotice ("Couldn't export: " + (result.error.isNotEmpty() ? result.error : j.error));
                }
            });
}
} // namespace qm
