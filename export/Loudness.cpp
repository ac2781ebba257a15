#include "export/Loudness.h"

#include "export/TruePeak.h"

#include "effects/EffectCatalogue.h"
#include "effects/ProcessContext.h"
#include "effects/Processor.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace qm
{

namespace
{
    constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();

    struct Ebur128Closer
    {
        void operator() (ebur128_state* st) const noexcept  { ebur128_destroy (&st); }
    };

    float gainOfDb (double db) noexcept
    {
        return db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
    }

    void applyGainDb (juce::AudioBuffer<float>& buffer, double db) noexcept
    {
        buffer.applyGain (gainOfDb (db));
    }
}

namespace
{
    // x * 0 is 0 for every finite x and NaN otherwise; eight independent sums let the compiler use
    // vector registers, so a clean channel (the usual case) costs one fast pass.
    bool allFinite (const float* data, int n) noexcept
    {
        std::array<float, 8> sums {};
        int i = 0;

        for (; i + 8 <= n; i += 8)
            for (size_t k = 0; k < 8; ++k)
                sums[k] += data[i + (int) k] * 0.0f;

        for (; i < n; ++i)
            sums[0] += data[i] * 0.0f;

        float total = 0.0f;
        for (const auto sum : sums)
            total += sum;

        return total == 0.0f;
    }
}

int zeroNonFinite (juce::AudioBuffer<float>& buffer) noexcept
{
    int replaced = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (allFinite (buffer.getReadPointer (ch), buffer.getNumSamples()))
            continue;

        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (data[i]))
            {
                data[i] = 0.0f;
                ++replaced;
            }
        }
    }

    return replaced;
}

float samplePeak (const juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));

    return peak;
}

namespace
{
    // What a measurement computes: libebur128's short-term and true-peak modes cost far more than the
    // integrated value, and the normalisation passes need only some of the three.
    enum Parts
    {
        integratedPart = 1,
        truePeakPart = 2,
        shortTermPart = 4,
        allParts = 7
    };

    float finiteOrZero (float sample) noexcept
    {
        return std::isfinite (sample) ? sample : 0.0f;
    }

    // True peak of one channel in a state of its own. The oversampling makes it the dearest part of a
    // measurement, and channels don't depend on each other, so each channel runs on its own thread.
    std::optional<double> channelTruePeak (const float* data, int frames, double sampleRate)
    {
        std::unique_ptr<ebur128_state, Ebur128Closer> state (
            ebur128_init (1, (unsigned long) sampleRate, EBUR128_MODE_TRUE_PEAK));

        if (state == nullptr)
            return {};

        constexpr int chunk = 8192;
        std::array<float, chunk> finite;

        for (int pos = 0; pos < frames; pos += chunk)
        {
            const auto n = juce::jmin (chunk, frames - pos);
            std::transform (data + pos, data + pos + n, finite.begin(), finiteOrZero);

            if (ebur128_add_frames_float (state.get(), finite.data(), (size_t) n) != EBUR128_SUCCESS)
                return {};
        }

        double peak = 0.0;
        if (ebur128_true_peak (state.get(), 0, &peak) != EBUR128_SUCCESS)
            return {};

        return peak;
    }

    // libebur128 reads more than a decibel short on material near the Nyquist frequency; the finer
    // reading beside the loud samples holds the ceiling there. It runs beside the other readings.
    std::optional<double> channelFinePeak (const float* data, int frames)
    {
        return (double) truePeak::fineReading (data, frames);
    }

    LoudnessStats measure (const juce::AudioBuffer<float>& buffer, double sampleRate, int parts)
    {
        LoudnessStats stats;
        const auto channels = juce::jlimit (1, 2, buffer.getNumChannels());
        const auto frames = buffer.getNumSamples();

        if (frames <= 0 || buffer.getNumChannels() == 0 || ! (sampleRate > 0.0))
            return stats;

        std::vector<std::future<std::optional<double>>> peaks;

        if ((parts & truePeakPart) != 0)
            for (int ch = 0; ch < channels; ++ch)
            {
                peaks.push_back (std::async (std::launch::async | std::launch::deferred, channelTruePeak,
                                             buffer.getReadPointer (ch), frames, sampleRate));
                peaks.push_back (std::async (std::launch::async | std::launch::deferred, channelFinePeak,
                                             buffer.getReadPointer (ch), frames));
            }

        const auto mode = ((parts & integratedPart) != 0 ? (int) EBUR128_MODE_I : 0)
                        | ((parts & shortTermPart) != 0 ? (int) EBUR128_MODE_S : 0);

        if (mode != 0)
        {
            std::unique_ptr<ebur128_state, Ebur128Closer> state (
                ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, mode));

            if (state == nullptr)
                return stats;

            const auto blockFrames = juce::jmax (1, (int) (sampleRate * 0.1));
            const auto threeSeconds = 3.0 * sampleRate;
            std::vector<float> interleaved ((size_t) (blockFrames * channels));
            double maxShortTerm = minusInfinity;

            for (int pos = 0; pos < frames; pos += blockFrames)
            {
                const auto n = juce::jmin (blockFrames, frames - pos);

                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto* src = buffer.getReadPointer (ch, pos);
                    for (int i = 0; i < n; ++i)
                        interleaved[(size_t) (i * channels + ch)] = finiteOrZero (src[i]);
                }

                ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) n);

                if ((parts & shortTermPart) != 0 && (double) (pos + n) >= threeSeconds)
                {
                    double shortTerm = minusInfinity;
                    if (ebur128_loudness_shortterm (state.get(), &shortTerm) == EBUR128_SUCCESS
                         && std::isfinite (shortTerm) && shortTerm > maxShortTerm)
                        maxShortTerm = shortTerm;
                }
            }

            if ((parts & integratedPart) != 0)
            {
                double integrated = minusInfinity;
                if (ebur128_loudness_global (state.get(), &integrated) != EBUR128_SUCCESS || std::isnan (integrated))
                    integrated = minusInfinity;

                stats.integratedLufs = integrated;
            }

            stats.maxShortTermLufs = maxShortTerm;
        }

        if (! peaks.empty())
        {
            double peak = 0.0;
            for (auto& channelPeak : peaks)
                if (const auto value = channelPeak.get())
                    peak = juce::jmax (peak, *value);

            stats.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : minusInfinity;
        }

        return stats;
    }

    // Less than 3 s of audio has no short-term value of its own: it takes the integrated one.
    LoudnessStats withShortTermFallback (LoudnessStats stats)
    {
        if (! std::isfinite (stats.maxShortTermLufs) && std::isfinite (stats.integratedLufs))
            stats.maxShortTermLufs = stats.integratedLufs;

        return stats;
    }
}

LoudnessStats measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return withShortTermFallback (measure (buffer, sampleRate, allParts));
}

namespace
{
    /** What a measurement becomes after a pure gain: every part moves by the gain, exactly. */
    LoudnessStats shiftedBy (LoudnessStats stats, double gainDb) noexcept
    {
        stats.integratedLufs += gainDb;
        stats.maxShortTermLufs += gainDb;
        stats.truePeakDb += gainDb;
        return stats;
    }
}

juce::AudioBuffer<float> normaliseLoudness (juce::AudioBuffer<float> input, double sampleRate,
                                            double targetLufs, double ceilingDbtp, LoudnessStats* resultLoudness)
{
    zeroNonFinite (input);

    // One measurement of the input; passes that only change the gain are worked out from it. Its
    // true peak, the dearest part, only once such a pass needs it.
    auto measured = measure (input, sampleRate, integratedPart | shortTermPart);
    bool haveInputTruePeak = false;

    if (! std::isfinite (measured.integratedLufs))
    {
        if (resultLoudness != nullptr)
            *resultLoudness = withShortTermFallback (measured);

        return input;
    }

    const auto inputPeak = samplePeak (input);
    auto gainDb = targetLufs - measured.integratedLufs;
    auto limitDb = ceilingDbtp - 0.3;
    juce::AudioBuffer<float> work;
    bool limited = false;
    LoudnessStats result;

    for (int pass = 1; pass <= 6; ++pass)
    {
        limited = inputPeak * gainOfDb (gainDb) > gainOfDb (limitDb);
        const auto peakDb = 20.0 * std::log10 (juce::jmax (1.0e-9, (double) inputPeak)) + gainDb;

        if (! limited)
        {
            if (! haveInputTruePeak)
            {
                measured.truePeakDb = measure (input, sampleRate, truePeakPart).truePeakDb;
                haveInputTruePeak = true;
            }

            result = shiftedBy (measured, gainDb);
        }
        else
        {
            // The gain goes on while the pass's copy is made; the limiter then works in place.
            work.setSize (input.getNumChannels(), input.getNumSamples(), false, false, true);

            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                juce::FloatVectorOperations::copyWithMultiply (work.getWritePointer (ch), input.getReadPointer (ch),
                                                               gainOfDb (gainDb), input.getNumSamples());

            applyLimiter (work, sampleRate, limitDb);
            result = measure (work, sampleRate, integratedPart | shortTermPart);

            // The true peak, the dearest part, only for a pass that could be the last.
            if (std::abs (targetLufs - result.integratedLufs) <= 0.2)
                result.truePeakDb = measure (work, sampleRate, truePeakPart).truePeakDb;
            else
                result.truePeakDb = minusInfinity;
        }

        // Inter-sample peaks can stand decibels above every sample (dense noise near the Nyquist
        // frequency): a limit still above the samples would leave the next pass the same.
        if (result.truePeakDb > ceilingDbtp)
        {
            limitDb = juce::jmin (limitDb, peakDb) - (result.truePeakDb - ceilingDbtp) - 0.1;
            continue;
        }

        if (std::abs (targetLufs - result.integratedLufs) <= 0.2)
            break;

        gainDb += targetLufs - result.integratedLufs;
    }

    if (! limited)
    {
        // A gain alone: applied to the input itself, no copy.
        applyGainDb (input, gainDb);
        work = std::move (input);
    }
    else if (! std::isfinite (result.truePeakDb))
    {
        result.truePeakDb = measure (work, sampleRate, truePeakPart).truePeakDb;
    }

    // The work is unchanged since its last measurement, so that measurement serves as the final check.
    if (std::isfinite (result.truePeakDb) && result.truePeakDb > ceilingDbtp)
    {
        const auto trimDb = ceilingDbtp - result.truePeakDb - 0.05;
        applyGainDb (work, trimDb);
        result = shiftedBy (result, trimDb);
    }

    if (resultLoudness != nullptr)
        *resultLoudness = withShortTermFallback (result);

    return work;
}

void applyLimiter (juce::AudioBuffer<float>& buffer, double sampleRate, double ceilingDb)
{
    const auto* def = effects::findEffect ("limiter");

    if (def == nullptr || ! def->processorFactory || buffer.getNumChannels() == 0)
        return;

    auto processor = def->processorFactory();
    if (processor == nullptr)
        return;

    constexpr int blockSize = 512;
    processor->prepare (sampleRate, blockSize, 2);

    std::vector<float> params;
    for (const auto& paramSpec : def->params)
        params.push_back (paramSpec.id == "ceiling" ? (float) ceilingDb
                        : paramSpec.id == "gain"    ? 0.0f
                                               : paramSpec.defaultValue);

    const auto latency = (int) std::lround (processor->getLatencySeconds() * sampleRate);
    const auto n = buffer.getNumSamples();
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    ProcessContext context;
    context.sampleRate = sampleRate;
    context.bpm = 120.0;

    const auto run = [&] (juce::AudioBuffer<float>& audio)
    {
        for (int pos = 0; pos < audio.getNumSamples(); pos += blockSize)
            processor->process (audio, pos, juce::jmin (blockSize, audio.getNumSamples() - pos), params.data(), context);
    };

    // In place, so a long mix needs no second copy: first the buffer itself, then silence that brings
    // out the last latency samples. Moving everything back by the latency takes the delay away again.
    juce::AudioBuffer<float> inPlace (buffer.getArrayOfWritePointers(), channels, n);
    run (inPlace);

    juce::AudioBuffer<float> tail (channels, latency);
    tail.clear();
    run (tail);

    const auto kept = juce::jmax (0, n - latency);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        if (kept > 0)
            std::memmove (data, data + latency, (size_t) kept * sizeof (float));

        juce::FloatVectorOperations::copy (data + kept, tail.getReadPointer (ch, kept + latency - n), n - kept);
    }

    // Channels past the second take the limited second channel, as the measurement reads only two.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, buffer, 1, 0, n);
}

juce::String protectFromClipping (juce::AudioBuffer<float>& buffer, double sampleRate)
{
    zeroNonFinite (buffer);
    const auto peak = samplePeak (buffer);

    if (! (peak > 1.0f))
        return {};

    const auto overDb = juce::jmax (-100.0, 20.0 * std::log10 ((double) peak));
    applyLimiter (buffer, sampleRate, -0.3);

    const auto truePeak = measureLoudness (buffer, sampleRate).truePeakDb;
    if (std::isfinite (truePeak) && truePeak > 0.0)
        applyGainDb (buffer, -0.05 - truePeak);

    return "The mix went " + juce::String (overDb, 1)
         + " dB over full scale, so its loudest moments were limited to stop it clipping."
           " Turn the master down for a clean master.";
}

} // namespace qm
