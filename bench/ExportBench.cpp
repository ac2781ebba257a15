#include <benchmark/benchmark.h>

#include "export/AudioFileWriting.h"
#include "export/Loudness.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr double mixSeconds = 240.0;

// Four minutes of a song-like mix: pink-ish noise at about -20 dBFS RMS with a few loud hits.
const juce::AudioBuffer<float>& fourMinuteMix()
{
    static const auto mix = []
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

                if (i % 24000 == 100)
                    data[i] = 0.95f;
            }
        }

        return buffer;
    }();

    return mix;
}

void setRealTimeFactor (benchmark::State& state)
{
    // Seconds of audio per second of work.
    state.counters["xRealTime"] = benchmark::Counter (mixSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

static void measureAndNormaliseMix (benchmark::State& state)
{
    const auto& mix = fourMinuteMix();

    // As an export does it: normalise, and know the loudness of the result.
    for (auto _ : state)
    {
        qm::LoudnessStats stats;
        auto out = qm::normaliseLoudness (mix, rate, -14.0, -1.0, &stats);
        benchmark::DoNotOptimize (stats);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    setRealTimeFactor (state);
}
BENCHMARK (measureAndNormaliseMix)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

static void encodeMixAsMp3 (benchmark::State& state)
{
    const auto& mix = fourMinuteMix();
    const auto file = juce::File::createTempFile (".mp3");
    juce::String message;

    for (auto _ : state)
        if (! qm::writeMp3 (mix, rate, 320, file, message))
            state.SkipWithError (message.toRawUTF8());

    file.deleteFile();
    setRealTimeFactor (state);
}
BENCHMARK (encodeMixAsMp3)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);
