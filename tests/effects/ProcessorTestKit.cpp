/*
 * Gives the effect tests their parameter sets, processors, test signals and measurements. A test
 * usually builds a parameter vector, makes a processor, runs a signal through it in place and then
 * measures the buffer or compares it with a copy. Signals depend only on their arguments, so a
 * failing test can be repeated exactly.
 */
#include "tests/effects/ProcessorTestKit.h"

#include "effects/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qm::test::fx
{

// Starts from the defaults in catalogue order and then overwrites the named ones, so index i in
// the result belongs to def->params[i]. An unknown effect records a failure and gives an empty
// vector.
std::vector<float> params (const juce::String& effectId, std::initializer_list<std::pair<const char*, float>> changes)
{
    std::vector<float> values;
    const auto* def = effects::findEffect (effectId);

    if (def == nullptr)
    {
        ADD_FAILURE() << "no effect " << effectId;
        return values;
    }

    for (const auto& paramSpec : def->params)
        values.push_back (paramSpec.defaultValue);

    for (const auto& [id, value] : changes)
    {
        // Tracked for each change, so a misspelt id fails the test and does not quietly leave the
        // default in place. If an id is given twice, the later value wins.
        bool found = false;

        for (size_t i = 0; i < def->params.size(); ++i)
            if (def->params[i].id == id)
                values[i] = value, found = true;

        if (! found)
            ADD_FAILURE() << effectId << " has no parameter " << id;
    }

    return values;
}

// Returns null for an unknown id; otherwise the caller owns a processor that has not been prepared
// yet.
std::unique_ptr<Processor> make (const juce::String& effectId)
{
    const auto* def = effects::findEffect (effectId);
    return def != nullptr ? def->processorFactory() : nullptr;
}

// Keeps the processor's state from call to call, since it neither prepares nor resets. The last
// block may be shorter: 1000 samples in blocks of 256 give 256, 256, 256 and 232. The block size
// must be above 0 or the loop would not advance.
void processInBlocks (Processor& processor, juce::AudioBuffer<float>& buffer, const std::vector<float>& parameters,
                      double sampleRate, int blockSize, double bpm)
{
    const ProcessContext context { sampleRate, bpm };

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        processor.process (buffer, start, std::min (blockSize, buffer.getNumSamples() - start), parameters.data(), context);
}

void render (Processor& processor, juce::AudioBuffer<float>& buffer, const std::vector<float>& parameters,
             double sampleRate, int blockSize, double bpm)
{
    // Always announces two channels, whatever the buffer has.
    processor.prepare (sampleRate, blockSize, 2);
    processInBlocks (processor, buffer, parameters, sampleRate, blockSize, bpm);
}

juce::AudioBuffer<float> sine (int channels, int numSamples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        // The phase is worked out from the sample index in double precision, so no error adds up
        // over a long signal.
        const auto v = static_cast<float> (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v);
    }

    return buffer;
}

juce::AudioBuffer<float> impulse (int channels, int numSamples, int position, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    // A new AudioBuffer does not start out as zeros, so it is cleared before the single sample is
    // set.
    buffer.clear();

    for (int ch = 0; ch < channels; ++ch)
        buffer.setSample (ch, position, amplitude);

    return buffer;
}

juce::AudioBuffer<float> noise (int channels, int numSamples, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    // One generator fills the channels in turn, so they differ from each other. The same seed and
    // size give the same noise, but a new length also changes every channel after the first.
    // Values run from -amplitude to just below +amplitude: a draw of 0.75 at amplitude 0.5 gives
    // 0.25.
    juce::Random random (seed);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

double rms (const juce::AudioBuffer<float>& buffer, int channel, int startSample, int numSamples)
{
    double sum = 0.0;

    for (int i = startSample; i < startSample + numSamples; ++i)
        sum += static_cast<double> (buffer.getSample (channel, i)) * buffer.getSample (channel, i);

    // The lower limit of 1 makes an empty range give 0 and not 0 / 0.
    return std::sqrt (sum / std::max (numSamples, 1));
}

double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                    int startSample, int numSamples)
{
    // Correlates the signal with a cosine and a sine, so its phase does not matter. A sine of
    // amplitude 0.5 averages 0.25 against its match, and the factor 2 brings back 0.5. This is
    // exact only over whole periods.
    double re = 0.0, im = 0.0;

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        re += buffer.getSample (channel, i) * std::cos (w);
        im += buffer.getSample (channel, i) * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / std::max (numSamples, 1);
}

double frequencyOf (const juce::AudioBuffer<float>& buffer, int channel, int startSample, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = startSample + 1; i < startSample + numSamples; ++i)
    {
        const float p = buffer.getSample (channel, i - 1), q = buffer.getSample (channel, i);

        if (p < 0.0f && q >= 0.0f)
        {
            // Places the rising crossing between two samples by a straight line: p = -0.25 and q =
            // 0.75 give 0.25 of a sample after i - 1. As p is below 0 and q is not, the divisor
            // cannot be 0.
            const double at = i - 1 + p / (p - q);
            first = first < 0.0 ? at : first;
            last = at;
            ++crossings;
        }
    }

    // n crossings enclose n - 1 periods: 5 crossings over 192 samples at 48000 Hz give 4 * 48000 /
    // 192 = 1000 Hz. Fewer than two give 0.
    return crossings > 1 ? (crossings - 1) * sampleRate / (last - first) : 0.0;
}

double gainDbAt (const juce::String& effectId, const std::vector<float>& parameters, double frequency,
                 double sampleRate, float amplitude)
{
    // The signal lasts one second and only its second half is measured, on channel 0, so the
    // start-up of filters and envelopes stays out of the result. Half the level gives about -6.02
    // dB.
    const int length = static_cast<int> (sampleRate);
    auto buffer = sine (2, length, frequency, sampleRate, amplitude);
    const auto input = buffer;
    auto processor = make (effectId);
    render (*processor, buffer, parameters, sampleRate);
    return 20.0 * std::log10 (rms (buffer, 0, length / 2, length / 2) / rms (input, 0, length / 2, length / 2));
}

// True only if the first delay samples are zero and the rest equal the input exactly, with no
// tolerance. The last delay samples of the input are never compared, and a NaN in the output gives
// false.
bool equalsDelayed (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel, int delay)
{
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float expected = i >= delay ? in.getSample (channel, i - delay) : 0.0f;

        if (out.getSample (channel, i) != expected)
            return false;
    }

    return true;
}

} // namespace qm::test::fx
