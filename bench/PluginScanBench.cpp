#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "engine/plugins/PluginManager.h"
#include "plugins/PluginCatalogue.h"

#include <thread>

namespace
{
    using namespace qm;

    /** Scans in the built program as its worker, as the program does. */
    struct ProgramWorkerBehaviour : public eng::EngineBehaviour
    {
        bool scansPluginsOutOfProcess() override            { return true; }
        juce::File getPluginScanWorkerExecutable() override { return juce::File (QM_PROGRAM); }
    };

    /** Twenty copies of the test plug-in, each in a folder of its own (a copy keeps its bundle name). */
    struct TwentyCopies
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("qm-plugin-scan-bench", {}, false);

        TwentyCopies()
        {
            const juce::File bundle (QM_FIXTURE_VST3_BUNDLE);

            for (int i = 0; i < 20; ++i)
                bundle.copyDirectoryTo (folder.getChildFile ("Copy" + juce::String (i)).getChildFile (bundle.getFileName()));
        }

        ~TwentyCopies()     { folder.deleteRecursively(); }
    };

    TwentyCopies& copies()
    {
        static TwentyCopies c;
        return c;
    }

    /** An engine and a catalogue on fresh settings that search the copies and nothing else. */
    struct Program
    {
        juce::File storage = copies().folder.getSiblingFile ("qm-plugin-scan-bench-storage").getNonexistentSibling();
        std::unique_ptr<eng::Engine> engine;
        std::unique_ptr<PluginCatalogue> catalogue;

        Program()
        {
            eng::Engine::Options options;
            options.storageFolder = storage;
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<eng::Engine> ("QuillmereBench", nullptr, std::make_unique<ProgramWorkerBehaviour>(), options);
            catalogue = std::make_unique<PluginCatalogue> (*engine, storage.getChildFile ("Plugins.settings"));
            catalogue->setDefaultLocationsForTesting ([] (auto&) { return juce::FileSearchPath(); });
            catalogue->addFolder (copies().folder);
        }

        ~Program()
        {
            catalogue.reset();
            engine.reset();
            storage.deleteRecursively();
        }

        /** On a thread of its own, as the scan job runs it. */
        PluginCatalogue::ScanResult scan()
        {
            PluginCatalogue::ScanResult result;
            std::thread t ([&] { result = catalogue->scan (false, {}, {}); });
            t.join();
            return result;
        }
    };
}

/** A first scan of twenty plug-in files, each opened in the worker process. Target: under 10 s. */
static void BM_PluginScanTwentyCopies (benchmark::State& state)
{
    copies();

    for (auto _ : state)
    {
        state.PauseTiming();
        auto program = std::make_unique<Program>();
        state.ResumeTiming();

        auto result = program->scan();

        state.PauseTiming();
        if (program->engine->getPluginManager().knownPluginList.getNumTypes() != 20 || ! result.skipped.isEmpty())
            state.SkipWithError ("the copies were not all listed");
        program.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_PluginScanTwentyCopies)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

/** A rescan of the same twenty files when nothing changed: no worker is started. Target: under 200 ms. */
static void BM_PluginRescanNothingChanged (benchmark::State& state)
{
    Program program;
    program.scan();

    for (auto _ : state)
    {
        auto result = program.scan();
        benchmark::DoNotOptimize (result.numEffects);
    }
}
BENCHMARK (BM_PluginRescanNothingChanged)->Unit (benchmark::kMillisecond)->UseRealTime();
