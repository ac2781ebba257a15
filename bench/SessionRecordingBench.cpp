/*
 * Times two session jobs around recorded takes: the clean-up of duplicate clips and unused takes,
 * and the check that runs during a recording. The first needs real files in the song's audio
 * folder, with ages set against the saved song. The second records from a simulated device, whose
 * samples are pushed in by hand, and gives the session its own clock. Both start from a fixture
 * that holds an engine and a song without tracks, and open their session after it so that the
 * session closes first.
 */
#include <benchmark/benchmark.h>

#include "drums/DrumKitPlugin.h"
#include "effects/EffectRegistration.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/PluginManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "export/LoudnessMeterPlugin.h"
#include "song/Session.h"
#include "song/SongFolder.h"

namespace
{
    using namespace qm;

    struct ProgramBehaviour : public eng::EngineBehaviour
    {
        EditLimits getEditLimits() override             { return { 400, 1500, 12, 32, 24 }; }
        juce::String recordingFilePattern() override    { return "%projectdir%/Audio/%track%_Take_%take%"; }
    };

    /** An engine with the program's plug-in types and a song folder in a temp folder. */
    struct Fixture
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("qm-session-recording-bench", {}, false);
        std::unique_ptr<eng::Engine> engine;
        ProjectFolder song;

        Fixture()
        {
            root.createDirectory();
            eng::Engine::Options options;
            options.storageFolder = root.getChildFile ("storage");
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<eng::Engine> ("QuillmereBench", nullptr, std::make_unique<ProgramBehaviour>(), options);
            effects::registerBuiltInEffects (*engine);
            engine->getPluginManager().createBuiltInType<LoudnessMeterPlugin>();
            engine->getPluginManager().createBuiltInType<DrumKitPlugin>();
            songFolder::create (root, "Bench", song);
        }

        ~Fixture()
        {
            // The engine must be gone before the folder it stores into is deleted, and as a member
            // it would otherwise outlive this body.
            engine.reset();
            root.deleteRecursively();
        }
    };

    // Writes a silent mono take of 4800 samples, which is 0.1 s at 48 kHz.
    void writeTake (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));

        if (writer != nullptr)
        {
            // The writer deletes the stream once it exists, so ownership is given up only here. If
            // no writer could be made, the stream is still ours and its pointer frees it.
            stream.release();
            juce::AudioBuffer<float> buffer (1, 4800);
            buffer.clear();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
    }
}

// Target: under 100 ms together, on a song of 200 tracks of 50 clips with 200 takes in "Audio" that
// the song does not use and that are older than the song file (so each pass places nothing).
static void BM_RemoveDuplicatesAndRecoverTakes200x50 (benchmark::State& state)
{
    Fixture f;
    const auto audio = f.song.folder.getChildFile (songFolder::audioFolderName);

    for (int i = 0; i < 200; ++i)
        writeTake (audio.getChildFile ("Old_Take_" + juce::String (i + 1) + ".wav"));

    auto s = openSession (*f.engine, f.song);

    // Adds 200 x 50 = 10000 clips. Each names a file of its own, and none of those names matches
    // an "Old_Take_" file, so the takes on disk stay unused and no two clips share a source.
    for (int t = 0; t < 200; ++t)
    {
        auto* track = s->addTrack ("Track " + juce::String (t + 1), false);

        for (int c = 0; c < 50; ++c)
            track->insertWaveClip ("Take", audio.getChildFile ("Track" + juce::String (t) + "_Take_" + juce::String (c + 1) + ".wav"),
                                   { eng::TimeRange::withLength (c * 4.0, 3.5), 0.25 }, false);
    }

    // The save has to come first, because the file time read next is the one it leaves. A song
    // saved at 12:00 gives takes stamped 11:00.
    s->save();
    const auto older = f.song.folder.getChildFile (songFolder::editFileName).getLastModificationTime() - juce::RelativeTime::hours (1);

    for (auto& file : audio.findChildFiles (juce::File::findFiles, false, "*.wav"))
        file.setLastModificationTime (older);

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (s->removeDuplicateClips (false));
        benchmark::DoNotOptimize (s->recoverTakes());
    }
}

// Target: one watchdog step under 1 ms with 16 tracks recording.
static void BM_WatchdogStepSixteenTracks (benchmark::State& state)
{
    Fixture f;
    eng::ManualDeviceLayout layout;
    // Drops any inputs the layout starts with, so that it ends up with exactly the 16 named below.
    layout.inputNames.clear();

    for (int i = 0; i < 16; ++i)
        layout.inputNames.add ("In " + juce::String (i + 1));

    f.engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<eng::ManualAudioIODeviceType> (std::vector<eng::ManualDeviceLayout> { layout }));
    auto& dm = f.engine->getDeviceManager().deviceManager;
    eng::manualDevice::open (dm, layout);
    auto* device = eng::manualDevice::current (dm);

    // Dispatches messages until the 16 inputs are listed, for at most 100 turns of 10 ms, or about
    // one second.
    for (int i = 0; i < 100 && f.engine->getDeviceManager().getNumWaveInDevices() < 16; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    auto s = openSession (*f.engine, f.song);

    for (int t = 0; t < 16; ++t)
    {
        s->addTrack ("Voice " + juce::String (t + 1), true);
        s->setArmed (t, true);
    }

    for (int ch = 0; ch < 16; ++ch)
        device->setInputSignal (ch, eng::testSignals::ramp());

    // The session reads this local through a reference. It stays at 1000, so time stands still on
    // this clock however long the run takes.
    double now = 1000.0;
    s->watchdogClock = [&now] { return now; };
    s->toggleRecord();
    // Gives the recording some audio before the first timed check.
    device->pumpSamples (4800);

    for (auto _ : state)
    {
        s->checkRecording();
        state.PauseTiming();
        // New samples arrive between checks, outside the timing, so each check finds a recording
        // that has moved on.
        device->pumpSamples (480);
        state.ResumeTiming();
    }

    // Checks made after a recording had ended would give a meaningless figure, so such a run is
    // reported as an error.
    if (! s->isRecording())
        state.SkipWithError ("the recording stopped");

    s->toggleRecord();
}

BENCHMARK (BM_RemoveDuplicatesAndRecoverTakes200x50)->Unit (benchmark::kMillisecond);
// The fixed count bounds the audio recorded: 4800 + 400 x 480 = 196800 samples for each input.
BENCHMARK (BM_WatchdogStepSixteenTracks)->Unit (benchmark::kMicrosecond)->Iterations (400);
