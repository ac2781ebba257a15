#include <benchmark/benchmark.h>

#include "prep/LyricsListening.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/WhisperModelFile.h"

namespace
{
// A model of the real one's dimensions, written once into the build tree (about 1.6 GB).
juce::File largeModel()
{
    const auto file = juce::File (QM_BENCH_DATA).getChildFile ("ggml-large-v3-turbo-shape.bin");

    if (! file.existsAsFile())
    {
        const auto part = file.getSiblingFile (file.getFileName() + ".part");

        if (qm::test::writeWhisperModel (part, qm::test::WhisperShape::largeV3Turbo()))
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

// Transcription of 60 s with a model of the real one's size and generated weights, loading
// included, with the threads the program uses (half the physical cores). Target: faster than
// real time on 8 cores. Counters: times real time, and the peak heap.
void transcribeOneMinute (benchmark::State& state)
{
    const auto model = largeModel();
    const auto vocal = singing (60.0);

    for (auto _ : state)
    {
        juce::String detected, error;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        qm::test::HeapPeak peak;
        const auto lines = qm::lyrics::transcribe (vocal, 44100.0, model, "en", [] (float) { return true; }, detected, error);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! lines)
            state.SkipWithError (error.toRawUTF8());

        state.counters["timesRealTime"] = 60.0 / seconds;
        state.counters["peakHeapMB"] = (double) peak.bytes() / (1024.0 * 1024.0);
        state.counters["threads"] = qm::lyrics::recognitionSettings ({}, juce::SystemStats::getNumPhysicalCpus()).threads;
    }
}
BENCHMARK (transcribeOneMinute)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
}
