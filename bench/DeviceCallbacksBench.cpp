#include <benchmark/benchmark.h>

#include "audio/LatencyProbe.h"
#include "audio/PitchReading.h"

#include <cmath>
#include <vector>

namespace
{
    // One tuner tick: 4096 samples at 48 kHz, the largest read the tuner makes.
    void detectPitchTunerTick (benchmark::State& state)
    {
        std::vector<float> x (4096);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * (double) i / 48000.0);

        for (auto _ : state)
            benchmark::DoNotOptimize (qm::detectPitch (x.data(), (int) x.size(), 48000.0));
    }

    // The probe's whole analysis at 48 kHz: five chirp searches over windows of one spacing each, with a
    // noise floor so that no offset is skipped as silent.
    void latencyProbeAnalysis (benchmark::State& state)
    {
        juce::AudioDeviceManager manager;
        qm::LatencyProbe probe (manager, 0, 0, 48000.0);
        const auto& chirp = probe.getChirp();
        std::vector<float> window ((size_t) probe.getSpacing(), 0.0f);
        juce::Random noise (1);

        for (auto& s : window)
            s = 0.001f * (noise.nextFloat() - 0.5f);

        for (size_t i = 0; i < chirp.size(); ++i)
            window[700 + i] += chirp[i];

        for (auto _ : state)
            for (int j = 0; j < qm::LatencyProbe::numChirps; ++j)
                benchmark::DoNotOptimize (qm::findChirp (chirp.data(), (int) chirp.size(), window.data(), (int) window.size()));
    }
}

BENCHMARK (detectPitchTunerTick)->Unit (benchmark::kMillisecond);
BENCHMARK (latencyProbeAnalysis)->Unit (benchmark::kMillisecond);
