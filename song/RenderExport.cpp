#include "song/RenderExport.h"

#include "engine/plugins/AuxSendPlugin.h"
#include "export/ExportNames.h"
#include "export/ExportShaping.h"
#include "song/Session.h"

#include <algorithm>

namespace qm
{

namespace
{
    /** Whether the track has a send to the bus, at any level and enabled or not. */
    bool sendsTo (const eng::AudioTrack& track, int bus)
    {
        for (auto* p : track.pluginList)
            if (auto* send = dynamic_cast<eng::AuxSendPlugin*> (p))
                if (send->getBusNumber() == bus)
                    return true;

        return false;
    }

    /** Whether every sample of the rendered file is zero; false when it can't be read. */
    bool isSilent (const juce::TemporaryFile& rendered)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (rendered.getFile().createInputStream().release(), true));

        if (reader == nullptr)
            return false;

        constexpr int pieceLength = 1 << 16;
        juce::AudioBuffer<float> piece ((int) reader->numChannels, pieceLength);

        for (juce::int64 start = 0; start < reader->lengthInSamples; start += pieceLength)
        {
            const auto num = (int) juce::jmin ((juce::int64) pieceLength, reader->lengthInSamples - start);

            if (! reader->read (&piece, 0, num, start, true, true))
                return false;

            for (int ch = 0; ch < piece.getNumChannels(); ++ch)
            {
                const auto* data = piece.getReadPointer (ch);

                // Written so that a NaN, which compares false, counts as sound.
                for (int i = 0; i < num; ++i)
                    if (! (data[i] == 0.0f))
                        return false;
            }
        }

        return true;
    }
}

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
        // A return that none of the stem's sends feeds adds what it puts out on silence alone, which
        // for the usual effects is nothing at all: each such return is rendered alone once, and when
        // that is silent to the last sample the stems without a send to it leave it out. A stem's
        // track comes first in its sum, so adding those zeros would not change a sample of it.
        struct Return
        {
            eng::Track* track;
            int bus;
            bool silentAlone;
        };

        std::vector<Return> returns;

        for (int bus = 0; bus < 2; ++bus)
        {
            auto* busTrack = session.returnBusTrack (bus);

            if (busTrack == nullptr)
                continue;

            bool silent = false;

            if (std::any_of (songTracks.begin(), songTracks.end(), [bus] (auto* t) { return ! sendsTo (*t, bus); }))
            {
                const juce::Array<eng::Track*> alone { busTrack };
                const auto rendered = session.renderToTemporaryFile (range, settings.sampleRate, &alone, false);
                silent = rendered != nullptr && isSilent (*rendered);
            }

            returns.push_back ({ busTrack, bus, silent });
        }

        const auto names = stemNames (session);

        for (int i = 0; i < songTracks.size(); ++i)
        {
            juce::Array<eng::Track*> toRender { songTracks[i] };

            for (const auto& r : returns)
                if (! r.silentAlone || sendsTo (*songTracks[i], r.bus))
                    toRender.add (r.track);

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
