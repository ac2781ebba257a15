#include <benchmark/benchmark.h>

#include "effects/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// A real signal there and back, by the effects' own FFT and by juce::dsp::FFT (on Linux without
// FFTW: JUCE's portable one), at the sizes the noise reduction and the reverb use.
// "transforms" counts forward and inverse pairs per second of CPU.
namespace
{

std::vector<float> noise (size_t size)
{
    juce::Random random (3);
    std::vector<float> v (size);

    for (auto& x : v)
        x = random.nextFloat() * 2.0f - 1.0f;

    return v;
}

void effectsRealFft (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    qm::effects::RealFft fft (order);
    auto signal = noise (static_cast<size_t> (fft.getSize()));
    std::vector<float> re (static_cast<size_t> (fft.getNumBins())), im (re.size());

    for (auto _ : state)
    {
        fft.forward (signal.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), signal.data());
        benchmark::DoNotOptimize (signal.data());
    }

    state.counters["transforms"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void juceFft (benchmark::State& state)
{
    const auto order = static_cast<int> (state.range (0));
    juce::dsp::FFT fft (order);
    auto signal = noise (static_cast<size_t> (2 * fft.getSize()));

    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (signal.data(), true);
        fft.performRealOnlyInverseTransform (signal.data());
        benchmark::DoNotOptimize (signal.data());
    }

    state.counters["transforms"] = benchmark::Counter (static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK (effectsRealFft)->Arg (8)->Arg (11)->Arg (14);
BENCHMARK (juceFft)->Arg (8)->Arg (11)->Arg (14);
