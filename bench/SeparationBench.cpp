#include <benchmark/benchmark.h>

#include "prep/VocalSeparator.h"
#include "prep/VoiceMatch.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

namespace
{
// A generated song: two tones and a little noise, different left and right, as 16-bit WAV.
juce::File writeSong (const qm::test::TempFolder& temp, double rate, int minutes)
{
    const auto file = temp.getChildFile ("song " + juce::String (minutes) + ".wav");
    juce::AudioBuffer<float> buffer (2, (int) (minutes * 60.0 * rate));
    juce::Random random (5);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        buffer.setSample (0, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.02 * random.nextFloat()));
        buffer.setSample (1, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) + 0.02 * random.nextFloat()));
    }

    qm::test::writeWav (file, buffer, rate, 16);
    return file;
}

// File to two stems on the stand-in model: the pipeline around the model (reading, resampling,
// segmenting, blending, writing). Counters: how many times faster than real time, and the peak heap
// above where it stood with the model loaded; the CPU column counts every thread of the process.
void songSeparation (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto minutes = (int) state.range (1);

    qm::test::TempFolder temp;
    const auto song = writeSong (temp, rate, minutes);
    const auto model = temp.getChildFile ("model.onnx");
    qm::test::writeStandInModel (model);
    juce::String error;
    const auto separator = qm::VocalSeparator::loadModel (model, error);

    if (! separator)
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    // The process's first separation also pays the runtime's first run and fresh pages, whichever
    // rate comes first: one untimed run puts both rates on the same footing.
    qm::VocalSeparator::separate (song, temp.getChildFile ("backing.wav"), temp.getChildFile ("vocal.wav"),
                                  separator, [] (float) { return true; });

    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        qm::test::HeapPeak peak;
        const auto result = qm::VocalSeparator::separate (song, temp.getChildFile ("backing.wav"), temp.getChildFile ("vocal.wav"),
                                                          separator, [] (float) { return true; });
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        if (! result.ok)
            state.SkipWithError (result.error.toRawUTF8());

        state.counters["timesRealTime"] = minutes * 60.0 / seconds;
        state.counters["peakHeapMB"] = (double) peak.bytes() / (1024.0 * 1024.0);
    }
}
BENCHMARK (songSeparation)->ArgsProduct ({ { 48000, 44100 }, { 1, 10 } })->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime()
    ->MeasureProcessCPUTime();

// A sung line of phrases with rests, and a quiet backing, at 44.1 kHz.
juce::AudioBuffer<float> sungLine (double seconds, double rate, float gain)
{
    juce::AudioBuffer<float> buffer (1, (int) (seconds * rate));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto t = i / rate;
        const auto inPhrase = std::fmod (t, 3.0);
        const auto envelope = inPhrase < 2.0 ? juce::jmin (1.0, inPhrase / 0.02, (2.0 - inPhrase) / 0.01) : 0.0;
        double sample = 0.0;

        for (int h = 1; h <= 8; ++h)
            sample += std::sin (juce::MathConstants<double>::twoPi * 220.0 * h * t) / h;

        buffer.setSample (0, i, (float) (gain * envelope * sample));
    }

    return buffer;
}

// The voice match on a full 90-second window at 44.1 kHz (target: under 15 s).
void voiceMatchOn90Seconds (benchmark::State& state)
{
    constexpr double rate = 44100.0;
    const auto take = sungLine (95.0, rate, 0.2f);
    const auto record = qm::vocalmatch::renderEffect ("reverb", { { "decay", 1.6f }, { "mix", 22.0f } }, sungLine (95.0, rate, 0.3f), rate);
    juce::AudioBuffer<float> backing (1, record.getNumSamples());
    juce::Random random (3);

    for (int i = 0; i < backing.getNumSamples(); ++i)
        backing.setSample (0, i, 0.01f * (random.nextFloat() - 0.5f));

    for (auto _ : state)
    {
        const auto match = qm::vocalmatch::matchVoice (take, record, backing, rate, [] (float) { return true; });
        benchmark::DoNotOptimize (match);
    }
}
BENCHMARK (voiceMatchOn90Seconds)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
