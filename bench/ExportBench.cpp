#include <benchmark/benchmark.h>

#include "export/AudioFileWriting.h"
#include "export/Loudness.h"
#include "export/TruePeak.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double mixSeconds = 240.0;

// Four minutes of pink noise at about -35 LUFS. With hits, normalising to -14 LUFS needs the limiter
// (two passes here); without, a -23 LUFS target is reached by gain alone.
juce::AudioBuffer<float> makeFourMinuteMix (bool withHits)
{
    juce::AudioBuffer<float> buffer (2, (int) (mixSeconds * rate));
    juce::Random random (11);

    for (int ch = 0; ch < 2; ++ch)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            data[i] = (float) (0.03 * (b0 + b1 + b2 + white * 0.1848));

            if (withHits && i % 24000 == 100)
                data[i] = 0.95f;
        }
    }

    return buffer;
}

const juce::AudioBuffer<float>& fourMinuteMix (bool withHits)
{
    static const auto peaky = makeFourMinuteMix (true);
    static const auto clean = makeFourMinuteMix (false);
    return withHits ? peaky : clean;
}

void setRealTimeFactor (benchmark::State& state)
{
    // Seconds of audio per second of work.
    state.counters["xRealTime"] = benchmark::Counter (mixSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// As an export does it: normalise, and know the loudness of the result.
static void normaliseAndMeasure (benchmark::State& state, bool withHits, double targetLufs)
{
    const auto& mix = fourMinuteMix (withHits);

    for (auto _ : state)
    {
        qm::LoudnessStats stats;
        auto out = qm::normaliseLoudness (mix, rate, targetLufs, -1.0, &stats);
        benchmark::DoNotOptimize (stats);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    setRealTimeFactor (state);
}
BENCHMARK_CAPTURE (normaliseAndMeasure, limitedMix, true, -14.0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
BENCHMARK_CAPTURE (normaliseAndMeasure, gainOnlyMix, false, -23.0)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

// The finer true-peak reading alone, on a mix as normalisation leaves it (limited near the ceiling).
static void fineTruePeakReading (benchmark::State& state)
{
    static const auto limited = qm::normaliseLoudness (fourMinuteMix (true), rate, -14.0, -1.0);

    for (auto _ : state)
        for (int ch = 0; ch < limited.getNumChannels(); ++ch)
            benchmark::DoNotOptimize (qm::truePeak::fineReading (limited.getReadPointer (ch), limited.getNumSamples()));

    setRealTimeFactor (state);
}
BENCHMARK (fineTruePeakReading)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (1.0);

static void encodeMixAsMp3 (benchmark::State& state)
{
    const auto& mix = fourMinuteMix (true);
    const auto file = juce::File::createTempFile (".mp3");
    juce::String message;

    for (auto _ : state)
        if (! qm::writeMp3 (mix, rate, 320, file, message))
            state.SkipWithError (message.toRawUTF8());

    file.deleteFile();
    setRealTimeFactor (state);
}
BENCHMARK (encodeMixAsMp3)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
