#pragma once

#include "export/ExportJob.h"

#include <functional>

namespace qm
{

class Session;

/** The first step of an export, on the message thread: checks the request, stops playback and renders
    the mix (and one stem per song track when asked) into the job, which is reset first. A whole-song
    mix keeps as much of a 4 s tail as stays audible; a loop mix ends with a 10 ms fade. progress (may
    be empty) is called with values from 0.02 to 0.5. False leaves one sentence for the user in the
    job's result.error; nothing is written to disk here. */
bool renderExport (Session&, const ExportSettings&, ExportJob&, const std::function<void (float)>& progress);

/** The first preset's settings, aimed at the exports folder under the name of the song's folder. */
ExportSettings defaultExportSettings (const Session&);

/** One unique file-safe name per song track, in track order. */
juce::StringArray stemNames (const Session&);

} // namespace qm
