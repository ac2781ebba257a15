#include "song/RenderExport.h"

#include "export/ExportNames.h"
#include "export/ExportShaping.h"
#include "song/Session.h"

namespace qm
{

bool renderExport (Session& session, const ExportSettings& settings, ExportJob& job,
                   const std::function<void (float)>& progress)
{
    job = ExportJob();
    job.settings = settings;
    job.sampleRate = settings.sampleRate;

    const auto report = [&progress] (float value)
    {
        if (progress)
            progress (value);
    };

    const auto fail = [&job] (const juce::String& message)
    {
        job.result.error = message;
        return false;
    };

    if (settings.file == juce::File())
        return fail ("Choose where to save the export first.");

    if (session.isRecording())
        return fail ("Stop recording before exporting.");

    if (session.isPlaying())
        session.stop();

    const auto songLength = session.length();

    if (! (songLength > 0.0))
        return fail ("There's nothing to export yet. Record or import something first.");

    const auto range = settings.loopRegionOnly ? session.loopRange() : eng::TimeRange (0.0, songLength + 4.0);

    // A loop set to 0.01 s can come out a hair longer in floating point; it is still too short.
    if (settings.loopRegionOnly && range.getLength() <= 0.01 + 1e-9)
        return fail ("Set a loop region first (drag along the strip under the ruler).");

    const auto songTracks = settings.stems ? session.tracks() : juce::Array<eng::AudioTrack*>();
    const auto steps = (float) (songTracks.size() + 1);
    report (0.02f);

    if (! session.renderToBuffer (range, settings.sampleRate, job.mix, nullptr, true))
        return fail ("The song couldn't be rendered.");

    const auto renderedLength = job.mix.getNumSamples();

    if (settings.loopRegionOnly)
        exportShaping::fadeOutLoopEnd (job.mix, settings.sampleRate);
    else
        exportShaping::trimTail (job.mix, songLength, settings.sampleRate);

    report (0.5f / steps);

    if (! songTracks.isEmpty())
    {
        // Each stem carries the reverb and delay returns of its own sends, without the master chain.
        juce::Array<eng::Track*> buses;

        for (int bus = 0; bus < 2; ++bus)
            if (auto* busTrack = session.returnBusTrack (bus))
                buses.add (busTrack);

        const auto names = stemNames (session);

        for (int i = 0; i < songTracks.size(); ++i)
        {
            auto toRender = buses;
            toRender.add (songTracks[i]);

            // Each stem stays in its file until it is written, so stems of any length fit in memory.
            std::shared_ptr<const juce::TemporaryFile> rendered = session.renderToTemporaryFile (range, settings.sampleRate, &toRender, false);

            if (rendered == nullptr)
                return fail ("The track \"" + songTracks[i]->getName() + "\" couldn't be rendered.");

            ExportStem stem { names[i], {}, std::move (rendered) };
            stem.length = exportShaping::matchedLength (renderedLength, job.mix.getNumSamples());
            job.stems.push_back (std::move (stem));
            report ((float) (i + 2) * 0.5f / steps);
        }
    }

    // Rendering ran the master's loudness meter: the reading starts again without the export in it.
    session.resetLoudness();
    return true;
}

ExportSettings defaultExportSettings (const Session& session)
{
    return defaultExportSettings (session.folder.folder);
}

juce::StringArray stemNames (const Session& session)
{
    juce::StringArray trackNames;

    for (auto* t : session.tracks())
        trackNames.add (t->getName());

    return stemNames (trackNames);
}

} // namespace qm
