/*
 * Times how long the thumbnail engine takes to read the peaks of one long WAV file, first through
 * an empty cache, then as a repeat thumbnail of a file already loaded. Both benchmarks share one
 * generated take, built on the first call to longTake() and outside the timed loops. Loading
 * finishes in the background, so the code polls until it is done before an iteration ends or the
 * cached run begins.
 */
#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "engine/thumbnails/SmartThumbnail.h"
#include "engine/thumbnails/ThumbnailCache.h"

namespace
{
    using namespace qm::eng;

    /** A 3-minute 48 kHz stereo 24-bit take (about 52 MB), written once and read from the page cache. */
    struct LongTake
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("qm-thumbnail-bench", {}, false);
        juce::File file = folder.getChildFile ("take.wav");

        LongTake()
        {
            folder.createDirectory();
            constexpr int rate = 48000, block = 48000;
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
            juce::AudioBuffer<float> buffer (2, block);
            juce::Random random (1);

            for (int second = 0; second < 180; ++second)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 1.6f - 0.8f);

                writer->writeFromAudioSampleBuffer (buffer, 0, block);
            }

            // Destroying the writer completes the WAV header and closes the file, so this must
            // come before the file is read back.
            writer.reset();
            file.loadFileAsData (*std::make_unique<juce::MemoryBlock>());   // into the page cache
        }

        ~LongTake()     { folder.deleteRecursively(); }
    };

    LongTake& longTake()
    {
        // Destroyed at program exit, which deletes the folder and whatever was stored below it.
        static LongTake take;
        return take;
    }

    void waitUntilFinished (const PeakStore& store)
    {
        while (! store.isFinished())
            juce::Thread::sleep (1);
    }
}

/** Peaks of the whole take read into a cache that has never seen it. */
static void BM_ThumbnailFirstLoad (benchmark::State& state)
{
    auto& take = longTake();
    AudioFileManager files;

    for (auto _ : state)
    {
        ThumbnailCache cache (files);
        auto peaks = cache.getPeaks (take.file);
        waitUntilFinished (*peaks);
        benchmark::DoNotOptimize (peaks->getNumSamples());
    }

    // Each iteration covers 180 s of audio, so 10 iterations in 2 s of wall time report 900.
    state.counters["realTimeFactor"] = benchmark::Counter (180.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
// The benchmark thread sleeps while it waits, so CPU time alone would leave out the loading.
BENCHMARK (BM_ThumbnailFirstLoad)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A second thumbnail of the unchanged take, served by the engine's cache. */
static void BM_ThumbnailFromCache (benchmark::State& state)
{
    auto& take = longTake();
    Engine::Options options;
    options.storageFolder = take.folder.getChildFile ("storage");
    options.useDefaultDeviceTypes = false;
    Engine engine ("QuillmereBench", nullptr, nullptr, options);
    juce::Component component;

    // Stays alive for the whole loop and is fully loaded first, which keeps the initial load out
    // of the timing.
    SmartThumbnail first (engine, AudioFile (engine, take.file), component, nullptr);
    while (! first.isFullyLoaded())
        juce::Thread::sleep (1);

    for (auto _ : state)
    {
        SmartThumbnail again (engine, AudioFile (engine, take.file), component, nullptr);
        benchmark::DoNotOptimize (again.isFullyLoaded());
    }
}
BENCHMARK (BM_ThumbnailFromCache)->Unit (benchmark::kMillisecond);
