#include <benchmark/benchmark.h>

#include "engine/core/AudioFileManager.h"
#include "engine/core/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/GraphBuilder.h"
#include "engine/playback/PcmWavReader.h"
#include "engine/playback/SincResampler.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/render/Renderer.h"
#include "engine/testing/ManualDevicePump.h"

#include <soxr.h>

#include <immintrin.h>

#include <spawn.h>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ctime>

namespace
{
    using namespace qm::eng;

    constexpr double songSeconds = 180.0;
    constexpr int numSongTracks = 16;

    struct ProgramLimits : public EngineBehaviour
    {
        EditLimits getEditLimits() override     { return { 400, 1500, 12, 32, 24 }; }
    };

    /** A 3-minute song: 16 tracks, each a 44.1 kHz stereo clip of its own file with volume and pan, a
        level meter and sends to both return buses. */
    struct Song
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("qm-playback-bench", {}, false);
        std::unique_ptr<Engine> engine;
        std::unique_ptr<Edit> edit;

        juce::File sources = folder;        // where the tracks' files are

        /** sharedSources: another song's folder, whose track files this song plays rather than writing its own. */
        explicit Song (bool withDevice, int blockSize = 64, const juce::File& sharedSources = {})
        {
            folder.createDirectory();

            if (sharedSources != juce::File())
                sources = sharedSources;

            Engine::Options options;
            options.storageFolder = folder.getChildFile ("storage");
            options.useDefaultDeviceTypes = false;
            engine = std::make_unique<Engine> ("QuillmereBench", nullptr, std::make_unique<ProgramLimits>(), options);

            if (withDevice)
            {
                engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType>());
                manualDevice::open (engine->getDeviceManager().deviceManager, {}, 48000.0, blockSize);
            }

            auto editFile = folder.getChildFile ("Song.quillmereedit");
            Edit::Options editOptions { *engine, createEmptyEditState (*engine), {} };
            editOptions.editFileRetriever = [editFile] { return editFile; };
            editOptions.numAudioTracks = 0;
            edit = std::make_unique<Edit> (editOptions);

            AudioTrack* previous = nullptr;

            for (int t = 0; t < numSongTracks; ++t)
            {
                auto track = edit->insertNewAudioTrack ({ nullptr, previous });
                track->insertWaveClip ("Part", writeSource (t), { { 0.0, songSeconds }, 0.0 }, false);

                for (int bus = 0; bus < 2; ++bus)
                {
                    auto send = track->pluginList.insertPlugin (AuxSendPlugin::create(), -1);
                    dynamic_cast<AuxSendPlugin&> (*send).setBusNumber (bus);
                    dynamic_cast<AuxSendPlugin&> (*send).setGainDb (-12.0f);
                }

                previous = track.get();
            }

            for (int bus = 0; bus < 2; ++bus)
            {
                auto track = edit->insertNewAudioTrack ({ nullptr, previous });
                auto ret = track->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);
                dynamic_cast<AuxReturnPlugin&> (*ret).setBusNumber (bus);
                previous = track.get();
            }
        }

        ~Song()
        {
            edit.reset();
            engine.reset();
            folder.deleteRecursively();
        }

        /** The whole song rendered at 48 kHz into a file in the folder, on every thread a render takes by default. */
        Renderer::Parameters renderParameters() const
        {
            Renderer::Parameters params (*edit);
            params.destFile = folder.getChildFile ("render.wav");
            params.sampleRateForAudio = 48000.0;
            params.time = { 0.0, songSeconds };
            return params;
        }

        juce::File writeSource (int number) const
        {
            auto file = sources.getChildFile ("Audio/part" + juce::String (number) + ".wav");
            return file.existsAsFile() ? file : writeSourceFile (sources, number);
        }

        /** A track's 3-minute 44.1 kHz 24-bit stereo file of quiet noise. */
        static juce::File writeSourceFile (const juce::File& folder, int number)
        {
            auto file = folder.getChildFile ("Audio/part" + juce::String (number) + ".wav");
            file.getParentDirectory().createDirectory();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(),
                                                                                   44100.0, 2, 24, {}, 0));
            juce::AudioBuffer<float> block (2, 44100);
            juce::Random random (number + 1);

            for (int second = 0; second < (int) songSeconds; ++second)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        block.setSample (ch, i, random.nextFloat() * 0.2f - 0.1f);

                writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples());
            }

            return file;
        }
    };
}

// Target: at least 100 times faster than real time on one thread.
static void BM_OfflineRenderOfThreeMinuteSong (benchmark::State& state)
{
    Song song (false);
    auto params = song.renderParameters();
    params.numThreads = 1;      // the figure is for one core

    for (auto _ : state)
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", params));

    state.counters["realtime_factor"] = benchmark::Counter (songSeconds * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK (BM_OfflineRenderOfThreeMinuteSong)->Unit (benchmark::kMillisecond)->Iterations (1);

// The same render on one thread and on the default threads, with the CPU time of every thread
// counted. Target: the threaded render's CPU at most 1.15 times the one-thread CPU.
static void BM_OfflineRenderCpuOnThreads (benchmark::State& state)
{
    Song song (false);
    auto params = song.renderParameters();

    if (state.range (0) > 0)
        params.numThreads = (int) state.range (0);

    for (auto _ : state)
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", params));

    state.counters["threads"] = params.numThreads;
    state.counters["realtime_factor"] = benchmark::Counter (songSeconds * (double) state.iterations(),
                                                            benchmark::Counter::kIsRate);
}
// 0: as many threads as a render takes by default; 4: where the mix on the calling thread, not the
// tracks, starts to bound this song's render, for comparison.
BENCHMARK (BM_OfflineRenderCpuOnThreads)->Arg (1)->Arg (0)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (3)
    ->UseRealTime()->MeasureProcessCPUTime();

namespace
{
    double processCpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Runs a command and returns the CPU seconds it took (user and system), or a negative number
        where it could not be started or failed. */
    double childCpuSeconds (const juce::StringArray& command)
    {
        std::vector<std::string> words;
        for (auto& w : command)
            words.push_back (w.toStdString());

        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        pid_t pid = 0;

        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), ::environ) != 0)
            return -1.0;

        int status = 0;
        rusage usage {};

        if (wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return -1.0;

        auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }
}

// The threaded render's CPU over the one-thread render's, the two rendered one right after the
// other in every iteration, so that a machine whose load drifts charges both alike; the ratios'
// median and least over the iterations. Target: median at most 1.10 on a quiet machine, 1.25 half busy.
static void BM_OfflineRenderThreadedCpuRatio (benchmark::State& state)
{
    Song song (false);
    auto one = song.renderParameters();
    one.numThreads = 1;
    const auto threaded = song.renderParameters();
    std::vector<double> ratios;

    for (auto _ : state)
    {
        auto cpu = processCpuSeconds();
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", one));
        const auto oneCpu = processCpuSeconds() - cpu;

        cpu = processCpuSeconds();
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", threaded));
        ratios.push_back ((processCpuSeconds() - cpu) / oneCpu);
    }

    std::sort (ratios.begin(), ratios.end());
    state.counters["threads"] = threaded.numThreads;
    state.counters["median_cpu_ratio"] = ratios[ratios.size() / 2];
    state.counters["least_cpu_ratio"] = ratios.front();
}
BENCHMARK (BM_OfflineRenderThreadedCpuRatio)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

// What the machine charges for cores working at once, the yardstick for BM_OfflineRenderCpuOnThreads:
// the one-thread render alone, then as many one-thread renders at once, each on its own thread with
// its own song over the same files. Shared caches, memory bandwidth and a host that shares its cores
// make each of those cost more CPU than the one alone, with no worker or wake-up involved.
static void BM_OfflineRenderCpuSeveralAtOnce (benchmark::State& state)
{
    std::vector<std::unique_ptr<Song>> songs;
    songs.push_back (std::make_unique<Song> (false));
    const auto numRenders = state.range (0) > 0 ? (int) state.range (0) : songs.front()->renderParameters().numThreads;

    for (int i = 1; i < numRenders; ++i)
        songs.push_back (std::make_unique<Song> (false, 64, songs.front()->folder));

    std::vector<Renderer::Parameters> params;

    for (auto& song : songs)
    {
        params.push_back (song->renderParameters());
        params.back().numThreads = 1;
    }

    double aloneCpu = 0.0, aloneWall = 0.0, togetherCpu = 0.0, togetherWall = 0.0;

    for (auto _ : state)
    {
        auto cpu = processCpuSeconds();
        auto wall = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", params.front()));
        aloneCpu += processCpuSeconds() - cpu;
        aloneWall += juce::Time::getMillisecondCounterHiRes() - wall;

        cpu = processCpuSeconds();
        wall = juce::Time::getMillisecondCounterHiRes();

        {
            std::vector<std::jthread> renders;

            for (auto& p : params)
                renders.emplace_back ([&p] { benchmark::DoNotOptimize (Renderer::renderToFile ("Render", p)); });
        }

        togetherCpu += processCpuSeconds() - cpu;
        togetherWall += juce::Time::getMillisecondCounterHiRes() - wall;
    }

    const auto n = (double) state.iterations();
    state.counters["renders"] = numRenders;
    state.counters["alone_cpu_ms"] = 1000.0 * aloneCpu / n;
    state.counters["each_at_once_cpu_ms"] = 1000.0 * togetherCpu / n / numRenders;
    state.counters["cpu_ratio"] = togetherCpu / numRenders / aloneCpu;
    state.counters["alone_wall_ms"] = aloneWall / n;
    state.counters["at_once_wall_ms"] = togetherWall / n;
}
// 0: as many renders as a render takes threads by default.
BENCHMARK (BM_OfflineRenderCpuSeveralAtOnce)->Arg (2)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (3)
    ->UseRealTime()->MeasureProcessCPUTime();

// The one-core render beside `sox -m ... rate -v 48k` mixing the same 16 files into a 48 kHz file,
// both measured in the same minutes. Target: the render at most 0.35 of sox's CPU.
static void BM_OfflineRenderAgainstSox (benchmark::State& state)
{
    Song song (false);
    auto params = song.renderParameters();
    params.numThreads = 1;

    juce::StringArray sox { "sox", "-m" };
    for (int t = 0; t < numSongTracks; ++t)
        sox.add (song.folder.getChildFile ("Audio/part" + juce::String (t) + ".wav").getFullPathName());
    sox.addArray ({ song.folder.getChildFile ("sox.wav").getFullPathName(), "rate", "-v", "48k" });

    double ours = 0.0, theirs = 0.0;

    for (auto _ : state)
    {
        const auto before = processCpuSeconds();
        benchmark::DoNotOptimize (Renderer::renderToFile ("Render", params));
        ours += processCpuSeconds() - before;

        const auto soxSeconds = childCpuSeconds (sox);

        if (soxSeconds < 0.0)
        {
            state.SkipWithError ("sox could not be run");
            return;
        }

        theirs += soxSeconds;
    }

    const auto n = (double) state.iterations();
    state.counters["render_cpu_ms"] = 1000.0 * ours / n;
    state.counters["sox_cpu_ms"] = 1000.0 * theirs / n;
    state.counters["cpu_ratio"] = ours / theirs;
}
BENCHMARK (BM_OfflineRenderAgainstSox)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

// One track's file read as an offline render reads it, a block after another, with JUCE's WAV reader
// (as offline pools used to) and with the reader they use now, at each vector width. The file is in
// the page cache; the render's 16 files are not all in the processor's cache as this one may be.
static void readTrackFile (benchmark::State& state, int maxVectorBits)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qm-read-bench", {}, false);
    auto file = Song::writeSourceFile (folder, 0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader = AudioFileManager::createReaderFor (formats, file, 1 << 16);

    if (maxVectorBits >= 0)
        reader = PcmWavReader::create (file, *reader, maxVectorBits);

    constexpr int blockFrames = 470;    // what a 512-sample block at 48 kHz reads of 44.1 kHz
    juce::AudioBuffer<float> block (2, blockFrames);

    for (auto _ : state)
    {
        for (juce::int64 at = 0; at < reader->lengthInSamples; at += blockFrames)
        {
            reader->read (&block, 0, blockFrames, at, true, true);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
    }

    state.counters["frames_per_second"] = benchmark::Counter ((double) reader->lengthInSamples * (double) state.iterations(),
                                                              benchmark::Counter::kIsRate);
    reader.reset();
    folder.deleteRecursively();
}
BENCHMARK_CAPTURE (readTrackFile, JuceReader, -1)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readTrackFile, PcmWavReaderAvx2, 256)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readTrackFile, PcmWavReaderSsse3, 128)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (readTrackFile, PcmWavReaderScalar, 0)->Unit (benchmark::kMillisecond);

// Target: under 20 % of a 64-sample block's duration (1.333 ms at 48 kHz).
static void BM_LiveBlockOf64Samples (benchmark::State& state)
{
    Song song (true, 64);
    auto& transport = song.edit->getTransport();
    transport.play (false);
    auto& dm = song.engine->getDeviceManager().deviceManager;
    manualDevice::pump (dm, 10);
    juce::Thread::sleep (500);      // the buffering readers fill

    for (auto _ : state)
        manualDevice::pump (dm, 1);

    state.counters["block_share"] = benchmark::Counter ((double) state.iterations() * 64.0 / 48000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_LiveBlockOf64Samples)->Unit (benchmark::kMicrosecond)->Iterations (2000);

// Target: under 5 ms (the cost a clip drag pays).
static void BM_GraphRebuild (benchmark::State& state)
{
    Song song (false);
    ReaderPool readers (song.engine->getAudioFileManager().formatManager, ReaderPool::Mode::buffering);
    GraphBuilder::Options options;
    options.blockSize = 64;
    auto graph = GraphBuilder::build (*song.edit, options, readers);

    for (auto _ : state)
    {
        auto next = GraphBuilder::build (*song.edit, options, readers);
        benchmark::DoNotOptimize (next.get());
        std::swap (graph, next);
    }
}
BENCHMARK (BM_GraphRebuild)->Unit (benchmark::kMillisecond);

// The kernel the render spends most of its time in: one second of stereo 44.1 kHz read at 48 kHz,
// with the widest vectors the processor has, with at most 256-bit ones and with the SSE2 baseline
// every x86-64 has.
static void resampleOneSecondOfStereo (benchmark::State& state, int vectorBits)
{
    const SincResampler kernel (44100.0 / 48000.0, vectorBits > 128, vectorBits);
    const SincResampler::Mapping mapping { 0.0, 44100.0 / 48000.0, 64.0 };
    std::vector<float> left (48000), right (48000), outLeft (512), outRight (512);
    juce::Random random (1);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() - 0.5f;
        right[i] = random.nextFloat() - 0.5f;
    }

    for (auto _ : state)
    {
        for (juce::int64 done = 0; done < 48000; done += 512)
        {
            kernel.process ({ left.data(), right.data(), 0 }, mapping, done, outLeft.data(), outRight.data(),
                            (int) juce::jmin ((juce::int64) 512, 48000 - done));
            benchmark::DoNotOptimize (outLeft.data());
        }
    }

    state.counters["frames_per_second"] = benchmark::Counter (48000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    // Two channels times the taps per output frame: compare with the processor's peak multiply-add rate.
    state.counters["multiply_adds_per_second"] = benchmark::Counter (48000.0 * 2.0 * 2.0 * kernel.getHalfWidth() * (double) state.iterations(),
                                                                     benchmark::Counter::kIsRate);
}

// The reference: libsoxr resampling the render's 16 three-minute stereo files from 44.1 to 48 kHz, at
// its high and very high quality settings. Compare with BM_ResampleSixteenFilesOurs.
static void resampleSixteenFilesWithSoxr (benchmark::State& state, unsigned long recipe)
{
    constexpr size_t chunk = 44100;
    std::vector<float> in (chunk * 2), out (chunk * 2 + 4096);
    juce::Random random (1);

    for (auto& s : in)
        s = random.nextFloat() * 0.2f - 0.1f;

    for (auto _ : state)
    {
        for (int file = 0; file < numSongTracks; ++file)
        {
            const auto quality = soxr_quality_spec (recipe, 0);
            soxr_error_t error = nullptr;
            auto* soxr = soxr_create (44100.0, 48000.0, 2, &error, nullptr, &quality, nullptr);

            for (int second = 0; second < (int) songSeconds; ++second)
            {
                size_t done = 0, made = 0;
                soxr_process (soxr, in.data(), chunk, &done, out.data(), out.size() / 2, &made);
                benchmark::DoNotOptimize (out.data());
            }

            soxr_delete (soxr);
        }
    }

    state.counters["realtime_factor"] = benchmark::Counter (songSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

static void BM_ResampleSixteenFilesSoxrHigh (benchmark::State& state)       { resampleSixteenFilesWithSoxr (state, SOXR_HQ); }
static void BM_ResampleSixteenFilesSoxrVeryHigh (benchmark::State& state)   { resampleSixteenFilesWithSoxr (state, SOXR_VHQ); }
BENCHMARK (BM_ResampleSixteenFilesSoxrHigh)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ResampleSixteenFilesSoxrVeryHigh)->Unit (benchmark::kMillisecond)->Iterations (1);

static void BM_ResampleSixteenFilesOurs (benchmark::State& state)
{
    const SincResampler kernel (44100.0 / 48000.0);
    const SincResampler::Mapping mapping { 0.0, 44100.0 / 48000.0, 0.0 };
    const auto halfWidth = kernel.getHalfWidth();
    std::vector<float> left ((size_t) (44100 + 2 * halfWidth + 512)), right (left.size()), outLeft (512), outRight (512);
    juce::Random random (1);

    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = random.nextFloat() * 0.2f - 0.1f;
        right[i] = random.nextFloat() * 0.2f - 0.1f;
    }

    for (auto _ : state)
    {
        for (int file = 0; file < numSongTracks; ++file)
        {
            for (int second = 0; second < (int) songSeconds; ++second)
            {
                // The same second of source each time; positions stay inside it.
                for (juce::int64 done = 0; done < 48000; done += 512)
                {
                    kernel.process ({ left.data(), right.data(), -halfWidth }, mapping, done, outLeft.data(), outRight.data(),
                                    (int) juce::jmin ((juce::int64) 512, 48000 - done));
                    benchmark::DoNotOptimize (outLeft.data());
                }
            }
        }
    }

    state.counters["realtime_factor"] = benchmark::Counter (songSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (BM_ResampleSixteenFilesOurs)->Unit (benchmark::kMillisecond)->Iterations (1);

static void BM_ResampleOneSecondOfStereo (benchmark::State& state)            { resampleOneSecondOfStereo (state, 512); }
static void BM_ResampleOneSecondOfStereoAvx2 (benchmark::State& state)        { resampleOneSecondOfStereo (state, 256); }
static void BM_ResampleOneSecondOfStereoBaseline (benchmark::State& state)    { resampleOneSecondOfStereo (state, 128); }
BENCHMARK (BM_ResampleOneSecondOfStereo)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResampleOneSecondOfStereoAvx2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResampleOneSecondOfStereoBaseline)->Unit (benchmark::kMicrosecond);

#if defined (__x86_64__) && (defined (__GNUC__) || defined (__clang__))
// The yardstick for the kernel's multiply_adds_per_second: the processor's AVX2 multiply-add peak,
// twelve independent sums of eight lanes each (enough to cover the instruction's latency).
__attribute__ ((target ("avx2,fma")))
static void BM_MultiplyAddPeakAvx2 (benchmark::State& state)
{
    __m256 sums[12];
    const auto x = _mm256_set1_ps (0.999f), y = _mm256_set1_ps (1.0e-4f);

    for (int i = 0; i < 12; ++i)
        sums[i] = _mm256_set1_ps ((float) i);

    constexpr int rounds = 1 << 16;

    for (auto _ : state)
    {
        for (int n = 0; n < rounds; ++n)
            for (int i = 0; i < 12; ++i)
                sums[i] = _mm256_fmadd_ps (sums[i], x, y);

        benchmark::DoNotOptimize (sums);
    }

    state.counters["multiply_adds_per_second"] = benchmark::Counter (12.0 * 8.0 * rounds * (double) state.iterations(),
                                                                     benchmark::Counter::kIsRate);
}
BENCHMARK (BM_MultiplyAddPeakAvx2)->Unit (benchmark::kMicrosecond);
#endif
