/*
 * Times three tools that work on takes and songs on disk: counting clipped runs, repairing a take
 * whose header claims no audio, and listing a library folder. Each benchmark generates its input
 * in a scratch folder before the timed loop starts. The repair changes its input, so that
 * benchmark damages the take again before each pass.
 */
#include <benchmark/benchmark.h>

#include "audio/ClipCheck.h"
#include "audio/TakeRepair.h"
#include "song/SongLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>

namespace
{
// A folder under the temp root that goes away with the benchmark.
struct ScratchFolder
{
    ScratchFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("qm-bench")
                     .getNonexistentChildFile ("take-tools", {});
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// A 24-bit stereo take at 48 kHz, loud enough to clip now and then.
void writeTake (const juce::File& file, double seconds)
{
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    juce::Random random (42);

    // The sine reaches 1.2 and is cut at 1.0, so it flattens around each peak, about every 3142
    // samples. The fixed seed repeats the same noise on every run.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, juce::jlimit (-1.0f, 1.0f, 1.2f * std::sin ((float) i * 0.001f) + 0.01f * random.nextFloat()));

    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the header when it is destroyed, so the take can be
    // read once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

void bmCountClippedRunsThreeMinuteTake (benchmark::State& state)
{
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("take.wav");
    writeTake (take, 180.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (qm::countClippedRuns (take));
}

void bmRepairInterruptedThreeMinuteTake (benchmark::State& state)
{
    ScratchFolder scratch;
    const auto take = scratch.folder.getChildFile ("take.wav");
    writeTake (take, 180.0);

    char header[256] {};
    take.createInputStream()->read (header, sizeof (header));
    const auto dataTag = std::search (std::begin (header), std::end (header), "data", "data" + 4);
    // In a WAV file the chunk's size follows its four-letter tag: a tag at byte 36 would put the
    // field at byte 40.
    const auto dataSizeField = (juce::int64) (dataTag - std::begin (header)) + 4;

    for (auto _ : state)
    {
        state.PauseTiming();
        {
            // Opening an existing file this way keeps its content, so only the four size bytes
            // change. The inner scope closes the stream before the repair opens the take.
            juce::FileOutputStream out (take);
            out.setPosition (dataSizeField);
            out.writeInt (0); // the crash: no audio counted yet
        }
        state.ResumeTiming();

        if (qm::repairTakeFile (take) != qm::takeRepaired)
            state.SkipWithError ("the take was not repaired");
    }
}

void bmListLibraryOfFiftySongs (benchmark::State& state)
{
    ScratchFolder scratch;

    for (int i = 0; i < 50; ++i)
    {
        const auto song = scratch.folder.getChildFile ("Song " + juce::String (i) + ".quillmere");
        // This also creates the song's own folder, which the next two files need.
        song.getChildFile ("Audio").createDirectory();
        song.getChildFile ("Song.quillmereedit").replaceWithText ("<EDIT/>");
        writeTake (song.getChildFile ("Audio/Song (backing).wav"), 0.1);
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (qm::songLibrary::list (scratch.folder));
}
} // namespace

BENCHMARK (bmCountClippedRunsThreeMinuteTake)->Unit (benchmark::kMillisecond);
BENCHMARK (bmRepairInterruptedThreeMinuteTake)->Unit (benchmark::kMicrosecond);
BENCHMARK (bmListLibraryOfFiftySongs)->Unit (benchmark::kMillisecond);
