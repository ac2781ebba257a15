#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginList.h"
#include "engine/plugins/PluginManager.h"

namespace
{
    using namespace qm;

    /** An engine with no device and a song whose one track holds the test plug-in, its glide on and its
        gain moved, as a song saved with a plug-in that smooths its values holds it. */
    struct SongWithThePlugin
    {
        juce::File storage = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getNonexistentChildFile ("qm-plugin-rest-bench", {}, false);
        std::unique_ptr<eng::Engine> engine;
        std::unique_ptr<eng::Edit> edit;
        eng::ExternalPlugin* plugin = nullptr;

        SongWithThePlugin()
        {
            eng::Engine::Options options;
            options.storageFolder = storage;
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<eng::Engine> ("QuillmereBench", nullptr, std::make_unique<eng::EngineBehaviour>(), options);

            auto& manager = engine->getPluginManager();
            juce::OwnedArray<juce::PluginDescription> found;
            manager.knownPluginList.scanAndAddFile (QM_FIXTURE_VST3_BUNDLE, false, found, *manager.pluginFormatManager.getFormat (0));

            auto state = eng::createEmptyEditState (*engine);
            eng::Edit::Options editOptions { *engine, state, eng::ProjectItemID::fromProperty (state, eng::IDs::projectID) };
            editOptions.numAudioTracks = 0;
            edit = std::make_unique<eng::Edit> (editOptions);

            if (found.isEmpty())
                return;

            auto track = edit->insertNewAudioTrack ({ nullptr, nullptr }, false);
            auto added = track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (eng::ExternalPlugin::xmlTypeName, *found[0]), -1);
            plugin = dynamic_cast<eng::ExternalPlugin*> (added.get());

            if (plugin == nullptr || plugin->getAudioPluginInstance() == nullptr)
            {
                plugin = nullptr;
                return;
            }

            for (auto* parameter : plugin->getAudioPluginInstance()->getParameters())
                parameter->setValueNotifyingHost (parameter->getName (64) == "Glide" ? 1.0f : 0.8f);

            plugin->flushPluginStateToValueTree();
        }

        ~SongWithThePlugin()
        {
            plugin = nullptr;
            edit.reset();
            engine.reset();
            storage.deleteRecursively();
        }
    };
}

/** One plug-in of a song being opened with no device running: its instance made from the saved element,
    its state restored and run over silence until its values are at rest. */
static void BM_PluginRestoredWhenASongOpens (benchmark::State& state)
{
    SongWithThePlugin song;

    if (song.plugin == nullptr)
    {
        state.SkipWithError ("the test plug-in did not load");
        return;
    }

    const auto element = song.plugin->state;

    for (auto _ : state)
    {
        auto restored = song.engine->getPluginManager().createPlugin ({ *song.edit, element.createCopy(), false });
        benchmark::DoNotOptimize (restored.get());
        state.PauseTiming();
        restored = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PluginRestoredWhenASongOpens)->Unit (benchmark::kMicrosecond)->UseRealTime();

/** The same plug-in's state read for a save while no device runs it: what it was given is handed over
    by the same silence first. */
static void BM_PluginStateFlushedWithNoDevice (benchmark::State& state)
{
    SongWithThePlugin song;

    if (song.plugin == nullptr)
    {
        state.SkipWithError ("the test plug-in did not load");
        return;
    }

    for (auto _ : state)
        song.plugin->flushPluginStateToValueTree();
}
BENCHMARK (BM_PluginStateFlushedWithNoDevice)->Unit (benchmark::kMicrosecond)->UseRealTime();
