/*
 * Times how long a song session takes to open, to save and to undo one grouped move. Each
 * benchmark builds a fixture, which makes an engine and a song folder under one temporary root,
 * fills the song through a session of its own, saves it and lets that session go. The benchmark
 * then opens the song again from disk. Sessions are declared after the fixture, so they close
 * before its engine and files go.
 */
#include <benchmark/benchmark.h>

#include "drums/DrumKitPlugin.h"
#include "effects/EffectRegistration.h"
#include "engine/core/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "export/LoudnessMeterPlugin.h"
#include "song/Session.h"
#include "song/SongFolder.h"

namespace
{
    using namespace qm;

    struct ProgramLimits : public eng::EngineBehaviour
    {
        EditLimits getEditLimits() override     { return { 400, 1500, 12, 32, 24 }; }
    };

    /** A song of 50 tracks of 40 clips each, saved, on an engine with the program's plug-in types. */
    struct Fixture
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("qm-session-bench", {}, false);
        std::unique_ptr<eng::Engine> engine;
        ProjectFolder song;

        // The defaults give 50 x 40 = 2000 clips; the undo benchmark passes 10 and 10 to get its
        // 100.
        explicit Fixture (int numTracks = 50, int clipsPerTrack = 40)
        {
            root.createDirectory();
            eng::Engine::Options options;
            options.storageFolder = root.getChildFile ("storage");
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<eng::Engine> ("QuillmereBench", nullptr, std::make_unique<ProgramLimits>(), options);
            effects::registerBuiltInEffects (*engine);
            engine->getPluginManager().createBuiltInType<LoudnessMeterPlugin>();
            engine->getPluginManager().createBuiltInType<DrumKitPlugin>();

            songFolder::create (root, "Bench", song);
            auto s = openSession (*engine, song);

            for (int t = 0; t < numTracks; ++t)
            {
                auto* track = s->addTrack ("Track " + juce::String (t + 1), false);
                s->setSendLevel (t, 0, -12.0f);

                for (int c = 0; c < clipsPerTrack; ++c)
                {
                    // Nothing is written at these paths, so the clips name files that the fixture
                    // does not create.
                    const auto file = song.folder.getChildFile ("Audio/Track" + juce::String (t) + "_Take_" + juce::String (c + 1) + ".wav");
                    track->insertWaveClip ("Take " + juce::String (c + 1), file, { eng::TimeRange::withLength (c * 4.0, 3.5), 0.25 }, false);
                }
            }

            s->save();
        }

        ~Fixture()
        {
            // Members are destroyed only after this body has run, so the engine is freed by hand
            // to be gone before its storage folder is deleted.
            engine.reset();
            root.deleteRecursively();
        }
    };

    void sessionOpen50x40 (benchmark::State& state)
    {
        Fixture f;

        for (auto _ : state)
        {
            auto s = openSession (*f.engine, f.song);
            benchmark::DoNotOptimize (s.get());
            // Closing the session is kept out of the figure; left to the end of the loop body, it
            // would be timed as part of opening.
            state.PauseTiming();
            s.reset();
            state.ResumeTiming();
        }
    }

    void sessionSave50x40 (benchmark::State& state)
    {
        Fixture f;
        auto s = openSession (*f.engine, f.song);

        for (auto _ : state)
            benchmark::DoNotOptimize (s->save());
    }

    /** Undo of one gesture that moved 100 clips. */
    void sessionUndoGesture100Moves (benchmark::State& state)
    {
        Fixture f (10, 10);
        auto s = openSession (*f.engine, f.song);

        for (auto _ : state)
        {
            state.PauseTiming();
            // The gesture groups all the moves, so the single undo below takes back every one and
            // the next pass starts from the same positions.
            s->beginGesture ("Move");

            for (auto* track : s->tracks())
                for (auto* clip : track->getClips())
                    s->nudge (*clip, 1.0);

            s->endGesture();
            state.ResumeTiming();

            s->undo();
        }
    }
}

BENCHMARK (sessionOpen50x40)->Unit (benchmark::kMillisecond);
BENCHMARK (sessionSave50x40)->Unit (benchmark::kMillisecond);
BENCHMARK (sessionUndoGesture100Moves)->Unit (benchmark::kMillisecond);
