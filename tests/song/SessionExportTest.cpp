/*
 * Runs song exports against a live session and checks the files they write. A job goes through two
 * stages, rendering into memory and then finishing to disk, and the fixture joins both and
 * collects their progress. Expected audio comes from a second path, either the engine's own
 * renderer or the session's render into a buffer, so exports are compared sample by sample with an
 * independent result. Other tests cover refusals, tails, stems, loop fades, loudness targets and
 * what remains on disk after a failed write. Sources are generated into the test's temporary
 * folder.
 */
#include "tests/song/SessionTestKit.h"

#include "effects/Effect.h"
#include "engine/render/Renderer.h"
#include "export/ExportNames.h"
#include "export/ExportPreset.h"
#include "song/RenderExport.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"

namespace qm::test
{

namespace
{
// Sources, their WAV files and the default reference renders share this rate, so both sides of a
// comparison hold the same sample grid. Literal counts below such as 4 * 48000 assume it and must
// change with it.
constexpr double rate = 48000.0;
// 10^(-90 / 20) = 3.1623e-5. Samples at or below this level count as silence when the tail's cut
// is checked.
constexpr float audible = 3.1623e-5f;   // -90 dBFS

/** A real song on the real engine, filled with generated audio. */
class SessionExportTest : public SessionTest
{
protected:
    // The base class is fully constructed before this initialiser runs, so open() can already use
    // the song and temp folder. Tests that need another song replace the pointer.
    std::unique_ptr<Session> s = open();
    juce::File out = temp.getChildFile ("Exports");
    // Cleared at the start of exportSong, so it describes the latest export alone.
    std::vector<float> progress;

    /** Puts the audio on the track as a clip starting at the given second. */
    eng::Clip* place (int track, const juce::AudioBuffer<float>& audio, double start = 0.0)
    {
        // The counter goes up before use, so each source gets a file of its own and a later clip
        // cannot overwrite audio that an earlier clip still plays.
        const auto source = temp.getChildFile ("sources/" + juce::String (++sources) + ".wav");
        source.getParentDirectory().createDirectory();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // method has to return a clip.
        EXPECT_TRUE (qm::test::writeWav (source, audio, rate, 32));
        return s->importAudio (track, source, start);
    }

    /** The mix and its stems exactly as rendered: 32-bit float WAV, loudness untouched. */
    ExportSettings asRendered (const juce::String& name, bool stems = false) const
    {
        ExportSettings settings;
        settings.bitDepth = 32;
        settings.normalise = false;
        settings.stems = stems;
        settings.file = out.getChildFile (name + ".wav");
        return settings;
    }

    /** renderExport, then finish; the progress of both lands in progress. */
    ExportJob exportSong (const ExportSettings& settings)
    {
        // The job is returned even when rendering was refused, so a test can print
        // job.result.error. In that case finish is skipped and nothing from an earlier export is
        // left in progress.
        ExportJob job;
        progress.clear();
        // One callback serves both stages, so their reports form a single sequence whose order can
        // be checked.
        const auto note = [this] (float p) { progress.push_back (p); };

        if (renderExport (*s, settings, job, note))
            job.finish (note);

        return job;
    }

    /** An independent render of [start, end) straight through the engine's renderer. */
    juce::AudioBuffer<float> engineRender (double start, double end, std::function<void (eng::Renderer::Parameters&)> adjust = {})
    {
        // The defaults are filled in first and adjust runs last, so a caller can override any of
        // them, for example the sample rate.
        eng::Renderer::Parameters params (*s->edit);
        params.destFile = temp.getChildFile ("reference-" + juce::String (++sources) + ".wav");
        params.sampleRateForAudio = rate;
        params.time = { start, end };

        if (adjust)
            adjust (params);

        // A successful render returns the destination it was given; any other returned file marks
        // the reference as failed.
        EXPECT_EQ (eng::Renderer::renderToFile ("Export", params), params.destFile);
        return readAudio (params.destFile);
    }

    static void setParameters (eng::Plugin* plugin, std::initializer_list<std::pair<const char*, float>> values)
    {
        // A fatal assertion leaves this helper only, not the test that called it. It also catches
        // a failed addEffect or a missing delay, whose null pointer is passed straight in.
        ASSERT_NE (plugin, nullptr);

        // Values are written straight into the plugin's state. The null undo manager keeps these
        // edits out of the undo history.
        for (const auto& [id, value] : values)
            plugin->state.setProperty (id, value, nullptr);
    }

    juce::Array<juce::File> filesIn (const juce::File& folder) const
    {
        // The search is recursive, so files inside stem folders count too. A folder that does not
        // exist gives an empty list, which is what a refused export should leave.
        return folder.findChildFiles (juce::File::findFiles, true, "*");
    }

    eng::Plugin* delayOnTheBus() const
    {
        // Bus 1 may hold plugins that are not an Effect; the cast skips those before the id is
        // read. Without a delay the result is null, which setParameters reports.
        for (auto* p : s->returnBusTrack (1)->pluginList)
            if (auto* effect = dynamic_cast<Effect*> (p); effect != nullptr && effect->definition->id == "delay")
                return effect;

        return nullptr;
    }

    // Shared by place and engineRender, so the numbers in their file names run on across both and
    // do not repeat within a test.
    int sources = 0;
};

/** The first samples of a buffer, as a buffer of their own. */
juce::AudioBuffer<float> firstSamples (const juce::AudioBuffer<float>& buffer, int count)
{
    // The count must not exceed the buffer's length, as copyFrom does not shorten the range.
    // Callers assert the lengths first.
    juce::AudioBuffer<float> part (buffer.getNumChannels(), count);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, buffer, ch, 0, count);

    return part;
}

float largestAfter (const juce::AudioBuffer<float>& buffer, int start)
{
    // The sample at start is included. A start at or past the end leaves 0, so an export that kept
    // the whole reference passes the silence check: with 288000 samples and start 288000 there is
    // nothing left to measure.
    float largest = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (start < buffer.getNumSamples())
            largest = juce::jmax (largest, buffer.getMagnitude (ch, start, buffer.getNumSamples() - start));

    return largest;
}
} // namespace

// The refusals are tried in an order that satisfies one condition after another: first audio, then
// a file, then a loop region, a writable disk and a stopped recorder. Each message therefore comes
// from the condition under test.
TEST_F (SessionExportTest, RefusalsSayWhyAndWriteNothing)
{
    const auto refused = [this] (const ExportSettings& settings, const juce::String& expected)
    {
        ExportJob job;
        job.mix.setSize (2, 10);   // a used job is reset first
        // An empty progress callback is passed on purpose; rendering has to work without a
        // listener.
        EXPECT_FALSE (renderExport (*s, settings, job, {}));
        EXPECT_EQ (job.result.error, expected);
        EXPECT_EQ (job.mix.getNumSamples(), 0);
        EXPECT_TRUE (job.stems.empty());
        EXPECT_TRUE (filesIn (out).isEmpty());
    };

    s->addTrack ("Vocal", true);
    refused (asRendered ("Song"), "There's nothing to export yet. Record or import something first.");

    place (0, sine (1.0, rate, -12.0));
    // The song has audio by now, so default settings fail for their missing file and not for an
    // empty song.
    refused ({}, "Choose where to save the export first.");

    // The region lasts 0.26 - 0.25 = 0.01 s. It is set, yet it gets the message that asks for a
    // region, so a minimum length is part of the rule.
    s->setLoopRange ({ 0.25, 0.26 });
    auto loop = asRendered ("Loop");
    loop.loopRegionOnly = true;
    refused (loop, "Set a loop region first (drag along the strip under the ruler).");

    {
        // One second of audio needs far more than 4096 bytes, so the render runs into the limit.
        // The block ends the object's life before later steps write files again.
        FileSizeLimit disk (4096);   // the render's own file cannot be written
        refused (asRendered ("Song"), "The song couldn't be rendered.");
    }

    // The callback clears itself when the recording is done, and that empty callback is the signal
    // waited for below. It has to be in place before recording starts.
    s->onRecordingFinished = [this] { s->onRecordingFinished = nullptr; };
    s->setArmed (0, true);
    s->toggleRecord();
    ASSERT_TRUE (s->isRecording());
    // The refusal must leave the recording running, which the next check proves; the test then
    // stops it itself.
    refused (asRendered ("Song"), "Stop recording before exporting.");
    EXPECT_TRUE (s->isRecording());
    s->toggleRecord();
    // Finishing a recording is reported through the callback, so messages are pumped until it has
    // fired. Otherwise the next export could still meet an unfinished recording.
    ASSERT_TRUE (pumpUntil ([this] { return s->onRecordingFinished == nullptr; }));

    // Playback, unlike recording, does not block an export: the render goes ahead and the
    // transport is stopped.
    s->play();
    ASSERT_TRUE (s->isPlaying());
    ExportJob job;
    EXPECT_TRUE (renderExport (*s, asRendered ("Song"), job, {})) << job.result.error;
    EXPECT_FALSE (s->isPlaying());
}

// The mix is the engine's render of the song plus 4 s, cut after the song's length or its last
// audible sample, whichever comes later.
TEST_F (SessionExportTest, TheMixIsTheEngineRenderCutByTheTail)
{
    // The three ways an export can end: the tail falls silent within the extra 4 s, it is still
    // sounding when they run out, or nothing sounds after the song and its length decides.
    enum class Tail { fadesEarly, staysAudible, none };

    struct Case
    {
        const char* name;
        Tail tail;
    };

    const Case cases[] = { { "echo that fades", Tail::fadesEarly },
                           { "sends to both buses, long feedback", Tail::staysAudible },
                           { "audio that stops before the clip ends", Tail::none } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The old session is closed before the next song is opened, so each case starts from an
        // empty song and only one session is alive at a time.
        s = nullptr;
        song = makeSongFolder (c.name);
        s = open();
        ASSERT_NE (s, nullptr);
        s->addTrack ("Voice", false);
        s->addTrack ("Noise", false);

        // 2 s of song on both tracks.
        place (0, sine (2.0, rate, -12.0));
        auto noise = pinkNoise (2.0, rate, -30.0);

        // The second half goes silent: 96000 / 2 = 48000 samples cleared from sample 48000 on. The
        // clip itself still lasts 2 s, so the song's length stays the same.
        if (c.tail == Tail::none)
            noise.clear (noise.getNumSamples() / 2, noise.getNumSamples() / 2);

        place (1, noise);

        // The sine would otherwise sound to the end of the song. Cut to 0.5 s, it leaves the noise
        // clip alone to hold the length at 2 s.
        if (c.tail == Tail::none)
            ASSERT_TRUE (s->trimEnd (*s->track (0)->getClips().getFirst(), 0.5));

        // Without feedback there is a single echo, 0.7 s after its source, so the sound ends near
        // 2.7 s. The wide filter range keeps the echo from being dulled, and the length checks
        // below bracket that time.
        if (c.tail == Tail::fadesEarly)
            setParameters (s->addEffect ({ 0 }, "delay", -1), { { "sync", 0.0f }, { "time", 700.0f }, { "feedback", 0.0f },
                                                               { "lowcut", 20.0f }, { "highcut", 20000.0f }, { "mix", 50.0f } });

        if (c.tail == Tail::staysAudible)
        {
            // Feedback of 95 makes the echoes die away so slowly that they are still audible 4 s
            // after the song, so the tail reaches its limit.
            ASSERT_TRUE (s->setSendLevel (0, 0, -6.0f));
            ASSERT_TRUE (s->setSendLevel (1, 1, -3.0f));
            setParameters (delayOnTheBus(), { { "feedback", 95.0f } });
        }

        const auto songSamples = (int) (s->length() * rate);
        ASSERT_EQ (songSamples, 96000);

        const auto job = exportSong (asRendered ("Song"));
        ASSERT_TRUE (job.result.ok) << job.result.error;
        ASSERT_EQ (job.result.files, juce::Array<juce::File> { out.getChildFile ("Song.wav") });

        // Rendering fed the master's loudness meter; the reading starts again without it.
        // Read before the reference render below, which passes through the meter too.
        const auto reading = s->loudness();
        EXPECT_TRUE (std::isinf (reading.integratedLufs) && std::isinf (reading.shortTermLufs)
                     && std::isinf (reading.momentaryLufs)) << reading.integratedLufs;
        const auto written = readAudio (job.result.files[0]);
        const auto length = written.getNumSamples();

        const auto reference = engineRender (0.0, s->length() + 4.0);
        ASSERT_EQ (reference.getNumSamples(), songSamples + 4 * 48000);
        // This has to hold before firstSamples copies length samples out of the reference.
        ASSERT_LE (length, reference.getNumSamples());
        // The match is exact, without tolerance: cutting the end is the only change the export may
        // make to the engine's render.
        EXPECT_TRUE (identical (written, firstSamples (reference, length)));
        EXPECT_LE (largestAfter (reference, length), audible) << "only silence was cut";

        switch (c.tail)
        {
            case Tail::fadesEarly:
                // The lower bound is 96000 + 28800 = 124800 samples and the upper one 288000, so
                // the echo was kept and the silence after it dropped.
                EXPECT_GT (length, songSamples + 0.6 * rate);
                EXPECT_LT (length, songSamples + 4 * 48000);
                // Starting at length - 1 includes the last kept sample. Together with the silence
                // check above, this pins the cut to one exact sample.
                EXPECT_GT (largestAfter (reference, length - 1), audible) << "the last sample kept is audible";
                break;
            case Tail::staysAudible:
                // 96000 + 192000 = 288000 samples, the whole render, as no silent end was found
                // within it.
                EXPECT_EQ (length, songSamples + 4 * 48000);
                break;
            case Tail::none:
                // Silence inside the song is not trimmed: the last audible sample lies before 1 s,
                // yet the full 2 s are written.
                EXPECT_EQ (length, songSamples);
                EXPECT_EQ (largestAfter (reference, 48000), 0.0f) << "silent from 1 s on";
                break;
        }

    }
}

TEST_F (SessionExportTest, StemsAddUpToTheMixAndAreNamedAfterTheirTracks)
{
    // The first two names differ only in case, which would clash on a file system that ignores it,
    // so the second stem gets a number. The slash cannot stand in a file name and turns into a
    // dash.
    for (const auto* name : { "Drums", "drums", "a/b" })
        s->addTrack (name, false);

    place (0, pinkNoise (2.0, rate, -24.0, 2, 3));
    place (1, sine (1.5, rate, -18.0), 0.25);
    place (2, pinkNoise (1.0, rate, -30.0, 2, 9), 1.0);
    // Two tracks share bus 0, one of them also feeds bus 1, and the third sends nothing. The sum
    // below thus covers shared, separate and unused returns.
    ASSERT_TRUE (s->setSendLevel (0, 0, -6.0f));
    ASSERT_TRUE (s->setSendLevel (1, 0, -10.0f));
    ASSERT_TRUE (s->setSendLevel (1, 1, -6.0f));
    s->addEffect ({ 2 }, "eq", -1);

    const auto job = exportSong (asRendered ("Song", true));
    ASSERT_TRUE (job.result.ok) << job.result.error;

    const auto stems = out.getChildFile ("Song stems");
    const juce::Array<juce::File> expected { out.getChildFile ("Song.wav"), stems.getChildFile ("Drums.wav"),
                                             stems.getChildFile ("drums 2.wav"), stems.getChildFile ("a-b.wav") };
    EXPECT_EQ (job.result.files, expected);
    EXPECT_EQ (stemNames (*s), juce::StringArray ({ "Drums", "drums 2", "a-b" }));

    // Rendering reports up to 0.5, then finishing from 0.7.
    const std::vector<float> rendering (progress.begin(), progress.begin() + 5);
    // After the starting value come four equal steps of 0.5 / 4 = 0.125, matching the mix and its
    // three stems.
    EXPECT_EQ (rendering, (std::vector<float> { 0.02f, 0.125f, 0.25f, 0.375f, 0.5f }));
    EXPECT_EQ (progress[5], 0.7f);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (progress.back(), 1.0f);

    // The master chain is transparent: mix = sum of the stems, each with its own sends' returns.
    const auto mix = readAudio (expected[0]);
    juce::AudioBuffer<float> sum (2, mix.getNumSamples());
    sum.clear();

    // Entry 0 is the mix itself, so adding starts at 1.
    for (int i = 1; i < expected.size(); ++i)
    {
        const auto stem = readAudio (expected[i]);
        // Stems share the mix's length even where their own track ends sooner. The addition below
        // relies on it, as it reads that many samples from each stem.
        ASSERT_EQ (stem.getNumSamples(), mix.getNumSamples()) << i;

        for (int ch = 0; ch < 2; ++ch)
            sum.addFrom (ch, 0, stem, ch, 0, mix.getNumSamples());
    }

    EXPECT_GT (mix.getNumSamples(), 2 * 48000) << "the reverb's tail is kept";
    // Floats added in a different order round differently, so a small difference is allowed. The
    // next check makes sure that two silent signals cannot pass as equal.
    EXPECT_LE (largestDifference (sum, mix), 1e-5f);
    EXPECT_GT (mix.getMagnitude (0, 0, mix.getNumSamples()), 0.01f);

    // A failure at the second stem keeps the mix and the first stem.
    auto blocked = job;
    blocked.result = {};
    blocked.settings.file = temp.getChildFile ("Blocked/Song.wav");
    // A folder sits where the second stem's file should go, so that write fails. Creating it also
    // creates the stems folder around it.
    ASSERT_TRUE (temp.getChildFile ("Blocked/Song stems/drums 2.wav").createDirectory());
    blocked.finish ({});
    EXPECT_FALSE (blocked.result.ok);
    EXPECT_TRUE (blocked.result.error.startsWith ("Couldn't save ")) << blocked.result.error;
    // The files are listed in the order written, and the third stem is missing because finishing
    // stops at the first failure.
    EXPECT_EQ (blocked.result.files, (juce::Array<juce::File> { temp.getChildFile ("Blocked/Song.wav"),
                                                                 temp.getChildFile ("Blocked/Song stems/Drums.wav") }));
}

// A stem is its track rendered with both returns beside it, to the last sample, whether or not the
// track sends to them: a return that sounds on its own (here a clip on the reverb's track) stays in
// every stem, and one that is silent alone may be left out of the stems that send nothing to it.
TEST_F (SessionExportTest, EachStemIsItsTrackRenderedWithBothReturns)
{
    for (const auto* name : { "Reverb only", "Delay only", "No sends" })
        s->addTrack (name, false);

    place (0, pinkNoise (1.0, rate, -24.0, 2, 3));
    place (1, sine (0.5, rate, -18.0), 0.25);
    place (2, pinkNoise (1.0, rate, -30.0, 2, 9), 0.5);
    // One track per situation: a send to the reverb, a send to the delay, and no send at all.
    ASSERT_TRUE (s->setSendLevel (0, 0, -6.0f));
    ASSERT_TRUE (s->setSendLevel (1, 1, -6.0f));
    s->addEffect ({ 2 }, "compressor", -1);

    // The silent pass must come first, because the clip added to the return track in the second
    // pass stays in the song.
    for (const bool reverbSoundsAlone : { false, true })
    {
        SCOPED_TRACE (reverbSoundsAlone ? "a clip on the reverb's track" : "silent returns");

        if (reverbSoundsAlone)
        {
            const auto source = temp.getChildFile ("sources/on the return.wav");
            ASSERT_TRUE (qm::test::writeWav (source, sine (0.5, rate, -20.0), rate, 32));
            // The clip goes straight onto the bus track and starts at 2 s, after the tracks' own
            // clips, the last of which ends at 0.5 + 1.0 = 1.5 s.
            ASSERT_NE (s->returnBusTrack (0)->insertWaveClip ("On the return", source, { { 2.0, 2.5 }, 0.0 }, false), nullptr);
        }

        const auto job = exportSong (asRendered (reverbSoundsAlone ? "Sounding" : "Silent", true));
        ASSERT_TRUE (job.result.ok) << job.result.error;
        ASSERT_EQ (job.result.files.size(), 4);

        const juce::Array<eng::Track*> returns { s->returnBusTrack (0), s->returnBusTrack (1) };

        for (int t = 0; t < 3; ++t)
        {
            const auto stem = readAudio (job.result.files[t + 1]);
            // A fresh copy for each stem; adding to the shared list would let earlier tracks pile
            // up in later renders.
            auto withReturns = returns;
            withReturns.add (s->tracks()[t]);
            juce::AudioBuffer<float> expected;
            // The range reaches 4 s past the song, as far as an export's tail can go. The final
            // false leaves out the master, which stems do not pass through.
            ASSERT_TRUE (s->renderToBuffer ({ 0.0, s->length() + 4.0 }, rate, expected, &withReturns, false));
            ASSERT_LE (stem.getNumSamples(), expected.getNumSamples());
            // Zero difference is required, so a return left out of a stem must have had no effect
            // on even one sample.
            EXPECT_EQ (largestDifference (stem, firstSamples (expected, stem.getNumSamples())), 0.0f) << t;
            EXPECT_GT (stem.getMagnitude (0, stem.getNumSamples()), 0.001f) << t;

            // The reverb's own clip sounds even in the stem of the track that sends nothing.
            if (t == 2)
                EXPECT_EQ (largestAfter (stem, (int) (2.0 * rate)) > 0.001f, reverbSoundsAlone);
        }
    }
}

TEST_F (SessionExportTest, ALoopExportFadesTheMixButNotTheStems)
{
    s->addTrack ("One", false);
    s->addTrack ("Two", false);
    // Both clips run past the loop's end at 2 s, so there is still sound to fade there, and the
    // unfaded stems end on a non-zero sample.
    place (0, sine (3.0, rate, -12.0));
    place (1, pinkNoise (3.0, rate, -24.0));
    ASSERT_TRUE (s->setSendLevel (1, 0, -6.0f));
    s->setLoopRange ({ 1.0, 2.0 });

    auto settings = asRendered ("Loop", true);
    settings.loopRegionOnly = true;
    const auto job = exportSong (settings);
    ASSERT_TRUE (job.result.ok) << job.result.error;
    ASSERT_EQ (job.result.files.size(), 3);

    const auto mix = readAudio (job.result.files[0]);
    // A loop export is exactly the region, (2.0 - 1.0) * 48000 samples, with no tail added even
    // though the reverb is still ringing.
    ASSERT_EQ (mix.getNumSamples(), 48000);
    juce::AudioBuffer<float> sum (2, 48000);
    sum.clear();

    for (int i = 1; i < 3; ++i)
    {
        const auto stem = readAudio (job.result.files[i]);
        ASSERT_EQ (stem.getNumSamples(), 48000);

        for (int ch = 0; ch < 2; ++ch)
            sum.addFrom (ch, 0, stem, ch, 0, 48000);
    }

    // 10 ms fade: u = 480 samples, sample k of them scaled by (u - k) / u.
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 48000; ++i)
        {
            // k is negative up to sample 47519, where the gain stays 1. Sample 47520 gives k = 0
            // and still gain 1; the last, 47999, gives k = 479 and gain 1 / 480, so the fade ends
            // just above zero.
            const auto k = i - (48000 - 480);
            const auto gain = k < 0 ? 1.0f : (float) (480 - k) / 480.0f;
            ASSERT_NEAR (mix.getSample (ch, i), sum.getSample (ch, i) * gain, 1e-5f) << ch << " " << i;
        }
    }

    EXPECT_GT (std::abs (sum.getSample (0, 47999)), 0.01f) << "the stems end unfaded";
}

TEST_F (SessionExportTest, NormalisedExportsMeetTheTargetOnTheFile)
{
    s->addTrack ("Band", false);
    s->addTrack ("Hits", false);
    // Noise kept well under the MP3 encoder's low-pass, which would take some loudness away.
    auto band = pinkNoise (6.0, rate, -30.0);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Two passes give a steeper slope than one. Each pass builds a new filter, so no state
        // carries over between passes or channels.
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::IIRFilter lowPass;
            lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 8000.0));
            lowPass.processSamples (band.getWritePointer (ch), band.getNumSamples());
        }
    }

    place (0, band);
    auto hits = sine (6.0, rate, -40.0);

    // Single-sample spikes of 0.9 every half second, 12 in all from sample 4000 to 268000. They
    // add little loudness but high peaks, so raising the song to the target brings the true-peak
    // ceiling into play.
    for (int i = 4000; i < hits.getNumSamples(); i += 24000)
        for (int ch = 0; ch < 2; ++ch)
            hits.setSample (ch, i, 0.9f);

    place (1, hits);

    for (const auto& preset : exportPresets())
    {
        SCOPED_TRACE (preset.name.toStdString());
        // A copy, as the file and the target are changed here. One target for all presets lets a
        // single number be checked below.
        auto settings = preset.settings;
        settings.file = out.getChildFile (preset.name + exportExtension (settings.format));
        settings.targetLufs = -16.0;
        const auto job = exportSong (settings);
        ASSERT_TRUE (job.result.ok) << job.result.error;

        // The loudness is measured on the audio read back from the file, so losses from encoding
        // are part of the result.
        const auto measured = referenceLoudness (readAudio (job.result.files[0]), rate);

        if (settings.normalise)
        {
            EXPECT_NEAR (measured.integrated, -16.0, 0.2);
            EXPECT_LE (measured.truePeakDb, settings.ceilingDbtp);
        }
        else
        {
            // More than 4 LU under the target, which shows that a preset without normalising
            // ignores targetLufs.
            EXPECT_LT (measured.integrated, -20.0) << "the master as mixed";
        }
    }
}

TEST_F (SessionExportTest, RenderToBufferGivesTwoChannelsOfTheRangeFromTheTracksAsked)
{
    s->addTrack ("Mono", false);
    s->addTrack ("Stereo", false);
    juce::AudioBuffer<float> mono (1, 48000);

    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, 0.25f * std::sin ((float) i * 0.05f));

    place (0, mono);
    place (1, sine (1.0, rate, -6.0, true, false));

    // The wrong shape is deliberate: the call has to resize the buffer to two channels and (0.75 -
    // 0.25) * 48000 = 24000 samples.
    juce::AudioBuffer<float> buffer (1, 7);
    const juce::Array<eng::Track*> monoOnly { s->track (0) };
    ASSERT_TRUE (s->renderToBuffer ({ 0.25, 0.75 }, rate, buffer, &monoOnly, false));
    ASSERT_EQ (buffer.getNumChannels(), 2);
    ASSERT_EQ (buffer.getNumSamples(), 24000);
    EXPECT_GT (buffer.getMagnitude (0, 0, 24000), 0.05f);

    for (int i = 0; i < 24000; i += 101)
        ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "one channel in, the same on both out";

    // Against the renderer itself, every track with the master.
    juce::AudioBuffer<float> all;
    // A null track list means every track. The range runs past the 1 s clips and the rate differs
    // from theirs: 1.5 * 44100 = 66150 samples, silence at the end included.
    ASSERT_TRUE (s->renderToBuffer ({ 0.0, 1.5 }, 44100.0, all, nullptr, true));
    ASSERT_EQ (all.getNumSamples(), 66150);
    const auto reference = engineRender (0.0, 1.5, [] (eng::Renderer::Parameters& p) { p.sampleRateForAudio = 44100.0; });
    EXPECT_TRUE (identical (all, reference));

    const juce::Array<eng::Track*> none;
    // An empty range, a zero rate and an empty track list are each refused. The empty list is not
    // the same as null: it asks for no track, not for all of them.
    EXPECT_FALSE (s->renderToBuffer ({ 0.5, 0.5 }, rate, buffer, nullptr, true));
    EXPECT_FALSE (s->renderToBuffer ({ 0.0, 1.0 }, 0.0, buffer, nullptr, true));
    EXPECT_FALSE (s->renderToBuffer ({ 0.0, 1.0 }, rate, buffer, &none, true));
}

TEST_F (SessionExportTest, RenderToFileReplacesTheOldFileOnlyWithACompleteRender)
{
    const auto target = temp.getChildFile ("Renders/Song.wav");
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    // Plain text stands in for the old render, so the slightest write to the file would show.
    ASSERT_TRUE (target.replaceWithText ("an older render"));

    s->addTrack ("Voice", false);
    EXPECT_FALSE (s->renderToFile (target, rate, 1.0)) << "nothing to render";
    EXPECT_EQ (target.loadFileAsString(), "an older render");

    place (0, sine (1.0, rate, -6.0));

    {
        // The full render needs at least 2 * 48000 * 3 = 288000 bytes per channel, so the
        // 65536-byte limit strikes after part of it has been written.
        FileSizeLimit disk (64 * 1024);   // the disk fills up partway
        EXPECT_FALSE (s->renderToFile (target, rate, 1.0));
    }

    EXPECT_EQ (target.loadFileAsString(), "an older render");
    EXPECT_EQ (filesIn (target.getParentDirectory()), juce::Array<juce::File> { target }) << "no part left behind";

    // The last argument is the extra time after the song: 1.0 + 0.5 = 1.5 s, which gives 66150
    // samples at 44100.
    ASSERT_TRUE (s->renderToFile (target, 44100.0, 0.5));
    double fileRate = 0.0;
    const auto rendered = readAudio (target, &fileRate);
    EXPECT_EQ (fileRate, 44100.0);
    EXPECT_EQ (rendered.getNumSamples(), 66150);
    const auto reference = engineRender (0.0, 1.5, [] (eng::Renderer::Parameters& p) { p.sampleRateForAudio = 44100.0; });
    // 8388608 is 2^23, so the tolerance is two steps of a 24-bit sample, room for the rounding
    // when the file is written.
    EXPECT_LE (largestDifference (rendered, reference), 2.0f / 8388608.0f) << "24-bit";
}

TEST_F (SessionExportTest, DefaultSettingsAimAtTheExportsFolderUnderTheSongsName)
{
    // A song folder with a known name, from which the expected file name is built; the session has
    // to be reopened to take it up.
    song = makeSongFolder ("Night take 2");
    s = open();
    ASSERT_NE (s, nullptr);
    const auto settings = defaultExportSettings (*s);
    EXPECT_EQ (settings.file, exportFolder().getChildFile (safeFileName (song.folder.getFileNameWithoutExtension()) + ".wav"));
    EXPECT_EQ (settings.format, exportPresets().front().settings.format);
}

} // namespace qm::test
