/*
 * Times saving, loading and undoing on a song of 200 tracks with 50 clips each, 10,000 clips in
 * all. The Fixture owns a temporary folder and the engine, and both new and loaded edits are made
 * through makeEdit. Every edit refers to the Fixture's engine, so it must be destroyed first; the
 * benchmarks ensure this by declaring the edit after the Fixture.
 */
#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/EditFileOperations.h"

namespace
{
    using namespace qm::eng;

    // Handed to the engine when it is made, so the large edit is built and loaded under these
    // limits.
    struct LargeLimits : public EngineBehaviour
    {
        EditLimits getEditLimits() override     { return { 400, 1500, 12, 32, 24 }; }
    };

    struct Fixture
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("qm-edit-bench", {}, false);
        juce::File editFile = folder.getChildFile ("Song.quillmereedit");
        std::unique_ptr<Engine> engine;

        Fixture()
        {
            folder.createDirectory();
            Engine::Options options;
            options.storageFolder = folder.getChildFile ("storage");
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<Engine> ("QuillmereBench", nullptr, std::make_unique<LargeLimits>(), options);
        }

        ~Fixture()
        {
            // The engine's storage lies inside the folder, so the engine goes before the folder is
            // deleted.
            engine.reset();
            folder.deleteRecursively();
        }

        std::unique_ptr<Edit> makeEdit (juce::ValueTree state)
        {
            Edit::Options options { *engine, state, {} };
            // The lambda keeps its own copy of the file, so it doesn't depend on the Fixture's
            // member.
            options.editFileRetriever = [f = editFile] { return f; };
            // No tracks are asked for here: a new edit gets exactly those makeLargeEdit inserts, a
            // loaded one those in its state.
            options.numAudioTracks = 0;
            return std::make_unique<Edit> (options);
        }

        /** 200 tracks of 50 wave clips each, every track with its default plug-ins. */
        std::unique_ptr<Edit> makeLargeEdit()
        {
            auto edit = makeEdit (createEmptyEditState (*engine));
            AudioTrack* previous = nullptr;

            for (int t = 0; t < 200; ++t)
            {
                // Each track is placed after the one before it; the first has no predecessor, so
                // previous is null.
                auto track = edit->insertNewAudioTrack ({ nullptr, previous });
                previous = track.get();

                for (int c = 0; c < 50; ++c)
                {
                    // The audio files are only named, not created, since the benchmarks work on
                    // the document and not on sound.
                    auto file = folder.getChildFile ("Audio/Track" + juce::String (t) + "_Take_" + juce::String (c + 1) + ".wav");
                    // Clips start every 4 s and last 3.5 s, so they don't overlap: the last one on
                    // a track runs from 196 to 199.5 s.
                    auto clip = track->insertWaveClip ("Take " + juce::String (c + 1), file, { TimeRange::withLength (c * 4.0, 3.5), 0.25 }, false);
                    clip->setGainDB (-3.0f);
                    clip->setFadeIn (0.01);
                }
            }

            // Drops the steps of building the song, so an undo in a benchmark can't reach back
            // into them.
            edit->getUndoManager().clearUndoHistory();
            return edit;
        }
    };

    void editSave200x50 (benchmark::State& state)
    {
        Fixture f;
        auto edit = f.makeLargeEdit();

        for (auto _ : state)
            benchmark::DoNotOptimize (EditFileOperations (*edit).writeToFile (f.editFile, false));

        state.counters["fileMB"] = (double) f.editFile.getSize() / 1.0e6;
    }

    void editLoad200x50 (benchmark::State& state)
    {
        Fixture f;
        // The large edit is a temporary that ends with this statement, so it isn't alive while
        // loads are timed.
        EditFileOperations (*f.makeLargeEdit()).writeToFile (f.editFile, false);
        int clips = 0;

        for (auto _ : state)
        {
            // The edit dies at the end of each pass, so the time covers loading, counting the
            // clips and tearing the edit down.
            auto edit = f.makeEdit (loadEditFromFile (*f.engine, f.editFile));
            clips = 0;

            for (auto* t : getAudioTracks (*edit))
                clips += t->getClips().size();
        }

        state.counters["clips"] = clips;
    }

    // One transaction of 1,000 property changes (clip gains), undone and redone.
    void editUndoRedo1000Changes (benchmark::State& state)
    {
        Fixture f;
        auto edit = f.makeLargeEdit();
        auto& um = edit->getUndoManager();
        juce::Array<AudioClipBase*> clips;

        // With 50 clips a track, the first 20 tracks supply the 1,000 clips.
        for (auto* t : getAudioTracks (*edit))
            for (auto* c : t->getClips())
                if (clips.size() < 1000)
                    clips.add (dynamic_cast<AudioClipBase*> (c));

        float gain = -6.0f;
        // All the gains fall into this one transaction, so a single undo reverts them together.
        // The -6 dB differs from the -3 dB that makeLargeEdit set, so each call is a real change.
        um.beginNewTransaction ("Gains");

        for (auto* c : clips)
            c->setGainDB (gain);

        // Undo followed by redo returns to the same state, so every pass starts alike.
        for (auto _ : state)
        {
            um.undo();
            um.redo();
        }

        benchmark::DoNotOptimize (clips.getFirst()->getGainDB());
    }
}

// A single pass is slow, so at least two seconds are spent to average over more of them.
BENCHMARK (editSave200x50)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (editLoad200x50)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (editUndoRedo1000Changes)->Unit (benchmark::kMillisecond);
