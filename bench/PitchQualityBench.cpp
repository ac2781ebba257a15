#include <benchmark/benchmark.h>

#include <juce_dsp/juce_dsp.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

// How well the stretching library's two engines shift a sung line, with the options the pitch
// shifter and the auto-tune use. The input is a synthetic voice (notes joined by glides, vibrato,
// a vowel's formants, breath noise); the reference is the same voice synthesised at the shifted
// pitch, its formants moved with it or kept. Counters: the pitch error in cents (median and 95th
// percentile of |output - reference| per 10 ms frame, by YIN) and the spectral error (median over
// frames of the RMS difference of sixth-octave band levels, 150 Hz to 8 kHz, in dB), beside the
// speed of the shifting pass alone in x real time (48 kHz stereo) and how late the shifted voice
// sits behind where the library's start delay puts it (offset_ms, negative when early).
// With --benchmark_filter=pitchQuality and QM_PITCH_WAV_FOLDER set, the outputs are written as WAV.
namespace
{

using RB = RubberBand::RubberBandStretcher;

constexpr double sampleRate = 48000.0;
constexpr int length = 4 * 48000;

double f0At (int i) noexcept
{
    constexpr double notes[] = { 57, 60, 64, 62, 67, 64, 60, 57 };
    const double t = i / sampleRate;
    const int k = std::min (7, static_cast<int> (t / 0.5));
    const double u = t - k * 0.5;
    double midi = notes[k];

    if (k > 0 && u < 0.08)
    {
        const double a = u / 0.08;
        midi = notes[k - 1] + (midi - notes[k - 1]) * a * a * (3.0 - 2.0 * a);
    }

    midi += 0.35 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t) * std::min (1.0, t / 0.3);
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

// An open vowel's envelope, stretched by formantScale.
double envelope (double hz, double formantScale) noexcept
{
    constexpr double centre[] = { 730, 1090, 2440, 3400 }, width[] = { 90, 110, 160, 250 }, level[] = { 1, 0.5, 0.25, 0.12 };
    hz /= formantScale;
    double gain = 0.0;

    for (int j = 0; j < 4; ++j)
    {
        const double d = (hz - centre[j]) / width[j];
        gain += level[j] / (1.0 + d * d);
    }

    return gain * std::exp (-hz / 6000.0) + 0.01;
}

std::vector<float> sing (double semitones, bool formantsMove)
{
    std::vector<float> voice (length);
    const double ratio = std::pow (2.0, semitones / 12.0);
    std::mt19937 random (1);
    std::normal_distribution<float> normal;
    double phase = 0.0;
    float lowNoise = 0.0f;

    for (int i = 0; i < length; ++i)
    {
        const double hz = f0At (i) * ratio;
        phase += hz / sampleRate;
        phase -= std::floor (phase);
        double s = 0.0;

        for (int h = 1; h * hz < 12000.0; ++h)
            s += envelope (h * hz, formantsMove ? ratio : 1.0) * std::sin (juce::MathConstants<double>::twoPi * h * phase) / std::sqrt (h);

        lowNoise += 0.3f * (normal (random) - lowNoise);
        voice[static_cast<size_t> (i)] = static_cast<float> (0.12 * s + 0.004 * (normal (random) - lowNoise));
    }

    return voice;
}

double yin (const float* x) noexcept
{
    constexpr int window = 1200, maxLag = 900;
    std::array<double, maxLag + 1> cmnd {};
    double runningSum = 0.0;

    for (int lag = 1; lag <= maxLag; ++lag)
    {
        double d = 0.0;

        for (int i = 0; i < window; ++i)
            d += (x[i] - x[i + lag]) * (x[i] - x[i + lag]);

        runningSum += d;
        cmnd[static_cast<size_t> (lag)] = d * lag / std::max (runningSum, 1.0e-12);
    }

    for (int lag = 20; lag < maxLag; ++lag)
    {
        if (cmnd[static_cast<size_t> (lag)] >= 0.15)
            continue;

        while (lag + 1 < maxLag && cmnd[static_cast<size_t> (lag + 1)] < cmnd[static_cast<size_t> (lag)])
            ++lag;

        const double a = cmnd[static_cast<size_t> (lag - 1)], b = cmnd[static_cast<size_t> (lag)], c = cmnd[static_cast<size_t> (lag + 1)];
        const double curve = a - 2.0 * b + c;
        return sampleRate / (lag + (curve > 0.0 ? std::clamp (0.5 * (a - c) / curve, -1.0, 1.0) : 0.0));
    }

    return 0.0;
}

std::vector<double> bandLevels (const float* x)
{
    constexpr int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);

    for (int i = 0; i < size; ++i)
        data[static_cast<size_t> (i)] = x[i] * static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / size));

    fft.performFrequencyOnlyForwardTransform (data.data(), true);
    std::vector<double> levels;
    const double step = std::pow (2.0, 1.0 / 6.0);

    for (double low = 150.0; low < 8000.0; low *= step)
    {
        double power = 1.0e-9;

        for (auto k = static_cast<int> (low * size / sampleRate); k < static_cast<int> (low * step * size / sampleRate); ++k)
            power += static_cast<double> (data[static_cast<size_t> (k)]) * data[static_cast<size_t> (k)];

        levels.push_back (10.0 * std::log10 (power));
    }

    return levels;
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, static_cast<size_t> (p * static_cast<double> (values.size())))];
}

void writeWav (const std::vector<float>& samples, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QM_PITCH_WAV_FOLDER", {});

    if (folder.isEmpty())
        return;

    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    buffer.copyFrom (0, 0, samples.data(), buffer.getNumSamples());
    const auto file = juce::File (folder).getChildFile (name + ".wav");
    file.deleteFile();
    juce::WavAudioFormat format;

    if (auto out = file.createOutputStream())
        if (std::unique_ptr<juce::AudioFormatWriter> writer { format.createWriterFor (out.get(), sampleRate, 1, 16, {}, 0) })
        {
            out.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
}

/** Shifts the voice by `semitones` with the library in real-time mode, chunk by chunk as the
    effects call it, its start delay dropped so that the output lines up with the input. */
void pitchQuality (benchmark::State& state, int options, double semitones, const char* name)
{
    const bool formantsKept = (options & RB::OptionFormantPreserved) != 0;
    const int chunk = formantsKept ? 128 : 256;
    static const auto input = sing (0.0, true);
    const auto reference = sing (semitones, ! formantsKept);
    std::vector<float> output;
    double seconds = 0.0;

    for (auto _ : state)
    {
        RB stretcher (static_cast<size_t> (sampleRate), 2, RB::OptionProcessRealTime | RB::OptionThreadingNever | options);
        stretcher.setMaxProcessSize (static_cast<size_t> (chunk));
        stretcher.setPitchScale (std::pow (2.0, semitones / 12.0));
        std::vector<float> pad (stretcher.getPreferredStartPad()), retrieved[2];
        retrieved[0].resize (4096);
        retrieved[1].resize (4096);
        const float* padding[] = { pad.data(), pad.data() };

        if (! pad.empty())
            stretcher.process (padding, pad.size(), false);

        auto toDrop = static_cast<int> (stretcher.getStartDelay());
        output.clear();
        output.reserve (static_cast<size_t> (length));
        const auto start = std::chrono::steady_clock::now();

        for (int i = 0; i + chunk <= length; i += chunk)
        {
            const float* in[] = { input.data() + i, input.data() + i };
            stretcher.process (in, static_cast<size_t> (chunk), false);

            for (int available = stretcher.available(); available > 0; available = stretcher.available())
            {
                float* out[] = { retrieved[0].data(), retrieved[1].data() };
                const auto got = static_cast<int> (stretcher.retrieve (out, static_cast<size_t> (std::min (available, 4096))));

                for (int k = 0; k < got; ++k)
                    if (toDrop > 0)
                        --toDrop;
                    else
                        output.push_back (retrieved[0][static_cast<size_t> (k)]);
            }
        }

        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // The library's start delay is not always where the shifted voice sits (about 10 ms early an
    // octave up): the errors are taken where the output's pitch contour lines up with the reference's
    // best, and that offset is reported, so a timing offset does not read as a pitch error.
    const auto pitchError = [&] (int i, int lag)
    {
        const double expected = yin (reference.data() + i);

        if (expected <= 0.0)
            return -1.0;

        const double got = yin (output.data() + i + lag);
        return got > 0.0 ? std::abs (1200.0 * std::log2 (got / expected)) : 1200.0;
    };

    constexpr int first = 8000, reach = 1440;
    const int end = static_cast<int> (output.size()) - 4096 - reach;
    int offset = 0;
    double best = 1.0e9;

    for (int candidate = -reach; candidate <= reach; candidate += 48)
    {
        std::vector<double> errors;

        for (int i = first; i < end; i += 2400)
            if (const double e = pitchError (i, candidate); e >= 0.0)
                errors.push_back (e);

        if (const double median = percentile (errors, 0.5); median < best)
        {
            best = median;
            offset = candidate;
        }
    }

    std::vector<double> pitchErrors, spectralErrors;

    for (int i = first; i < end; i += 480)
    {
        const double error = pitchError (i, offset);

        if (error < 0.0)
            continue;

        pitchErrors.push_back (error);
        const auto outLevels = bandLevels (output.data() + i + offset), refLevels = bandLevels (reference.data() + i);
        double sum = 0.0;

        for (size_t k = 0; k < outLevels.size(); ++k)
            sum += (outLevels[k] - refLevels[k]) * (outLevels[k] - refLevels[k]);

        spectralErrors.push_back (std::sqrt (sum / static_cast<double> (outLevels.size())));
    }

    state.counters["offset_ms"] = offset * 1000.0 / sampleRate;
    state.counters["pitch_median_cents"] = percentile (pitchErrors, 0.5);
    state.counters["pitch_p95_cents"] = percentile (pitchErrors, 0.95);
    state.counters["spectral_dB"] = percentile (spectralErrors, 0.5);
    state.counters["x_realtime"] = static_cast<double> (state.iterations()) * length / sampleRate / seconds;
    writeWav (output, name);
    writeWav (reference, juce::String ("reference_") + name);
}

constexpr int shifter = RB::OptionWindowShort | RB::OptionChannelsTogether;
constexpr int autoTune = shifter | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency;
constexpr int finer = RB::OptionEngineFiner, faster = RB::OptionEngineFaster;
// The faster engine's standard window, which it is made for.
constexpr int fasterStandard = RB::OptionEngineFaster | RB::OptionChannelsTogether;

} // namespace

BENCHMARK_CAPTURE (pitchQuality, shifter_finer_up3, finer | shifter, 3.0, "shifter_finer_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_up3, faster | shifter, 3.0, "shifter_faster_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_standard_up3, fasterStandard, 3.0, "shifter_faster_standard_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_finer_down5, finer | shifter, -5.0, "shifter_finer_down5")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_down5, faster | shifter, -5.0, "shifter_faster_down5")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_standard_down5, fasterStandard, -5.0, "shifter_faster_standard_down5")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_finer_up12, finer | shifter, 12.0, "shifter_finer_up12")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_up12, faster | shifter, 12.0, "shifter_faster_up12")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, shifter_faster_standard_up12, fasterStandard, 12.0, "shifter_faster_standard_up12")->Iterations (3);
// The auto-tune's shifts stay within 3.5 semitones.
BENCHMARK_CAPTURE (pitchQuality, autotune_finer_up3, finer | autoTune, 3.0, "autotune_finer_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, autotune_faster_up3, faster | autoTune, 3.0, "autotune_faster_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, autotune_faster_standard_up3, fasterStandard | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency, 3.0, "autotune_faster_standard_up3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, autotune_finer_down3, finer | autoTune, -3.0, "autotune_finer_down3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, autotune_faster_down3, faster | autoTune, -3.0, "autotune_faster_down3")->Iterations (3);
BENCHMARK_CAPTURE (pitchQuality, autotune_faster_standard_down3, fasterStandard | RB::OptionFormantPreserved | RB::OptionPitchHighConsistency, -3.0, "autotune_faster_standard_down3")->Iterations (3);
