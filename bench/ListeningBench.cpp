#include <benchmark/benchmark.h>

#include "prep/LyricsListening.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/WhisperModelFile.h"

#include <sys/resource.h>

namespace
{
// A model of the real one's dimensions, written once into the build tree (about 1.6 GB). Its
// decoder says 80 words per 30 s window, about as many as a sung verse has.
juce::File largeModel()
{
    const auto file = juce::File (QM_BENCH_DATA).getChildFile ("ggml-large-v3-turbo-shape-80-words.bin");

    if (! file.existsAsFile())
    {
        const auto part = file.getSiblingFile (file.getFileName() + ".part");

        auto shape = qm::test::WhisperShape::largeV3Turbo();
        shape.scriptedWords = 80;

        if (qm::test::writeWhisperModel (part, shape))
            part.moveFileTo (file);

        part.deleteFile();
    }

    return file;
}

// Sung notes with short rests, at 44.1 kHz.
juce::AudioBuffer<float> singing (double seconds)
{
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> vocal (1, (int) (seconds * rate));

    for (int i = 0; i < vocal.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto pitch = 220.0 * (1.0 + std::fmod (std::floor (t * 2.0), 4.0) / 4.0);
        vocal.setSample (0, i, std::fmod (t, 0.5) < 0.4 ? (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * pitch * t)) : 0.0f);
    }

    return vocal;
}

// User and system CPU of the whole process, every thread included, in seconds.
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
         + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

// Transcription of 60 s with a model of the real one's size and generated weights, loading
// included, with as many threads as the argument says: the program's own (half the physical cores) and
// all of them. Target: 60 s in under 30 s on 8 cores, and no worse than twice that with half the
// machine busy. Counters: times real time, wall and CPU seconds of the whole process (spinning
// workers show as CPU well above wall x threads' share of the work), the model's loading and the
// encoder's and the decoder's seconds by the recogniser's own clock, peak heap, and the lines heard (one per window when the
// decoder keeps to its script).
void transcribeOneMinute (benchmark::State& state)
{
    const auto model = largeModel();
    const auto vocal = singing (60.0);
    auto settings = qm::lyrics::recognitionSettings ("en", juce::SystemStats::getNumPhysicalCpus());
    settings.threads = (int) state.range (0);

    for (auto _ : state)
    {
        juce::String detected, error;
        qm::lyrics::RecognitionTimes times;
        const auto cpuStarted = processCpuSeconds();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        qm::test::HeapPeak peak;
        const auto lines = qm::lyrics::transcribeWith (vocal, 44100.0, model, settings, [] (float) { return true; },
                                                       detected, error, &times);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! lines)
            state.SkipWithError (error.toRawUTF8());

        state.counters["timesRealTime"] = 60.0 / seconds;
        state.counters["wallSeconds"] = seconds;
        state.counters["cpuSeconds"] = processCpuSeconds() - cpuStarted;
        state.counters["loadSeconds"] = times.load;
        state.counters["encoderSeconds"] = times.encoder;
        state.counters["decoderSeconds"] = times.decoder;
        state.counters["peakHeapMB"] = (double) peak.bytes() / (1024.0 * 1024.0);
        state.counters["lines"] = lines ? (double) lines->size() : 0.0;
    }
}
BENCHMARK (transcribeOneMinute)
    ->ArgName ("threads")
    ->Arg (qm::lyrics::recognitionSettings ({}, juce::SystemStats::getNumPhysicalCpus()).threads)
    ->Arg (juce::SystemStats::getNumPhysicalCpus())
    ->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
}
