/*
 * Measures a sung voice against its backing in blocks of 20 ms, reading the first channel of each
 * buffer. blockLevels() turns samples into one dB level per block, and voicedBlocks() marks the
 * blocks near the loudest one. analyse() takes such a mask from its caller and derives four
 * figures: voice level over backing, level spread, decay after phrases and tonal balance. The mask
 * lines up with the levels only if it was made at the same sample rate, since block indices are
 * the shared time axis.
 */
#include "prep/VoiceAnalysis.h"

#include <juce_dsp/juce_dsp.h>

namespace qm::vocalmatch
{
namespace
{
constexpr float silenceDb = -120.0f;
constexpr int fftOrder = 12;
constexpr int fftSize = 1 << fftOrder;
constexpr int toneBlockStep = 5;

double power (float levelDb)
{
    return std::pow (10.0, (double) levelDb / 10.0);
}

// Averages as power, not as dB, over from up to but not including to; the range must hold at least
// one block. Levels of 0 and -20 dB give (1 + 0.01) / 2, about -3 dB, not -10.
double meanPower (const std::vector<float>& levels, int from, int to)
{
    double sum = 0.0;

    for (int k = from; k < to; ++k)
        sum += power (levels[(size_t) k]);

    return sum / (to - from);
}

// The floor keeps the logarithm away from zero; a caller may pass 0.0 only when its ratio is
// already above zero.
float toDb (double powerRatio, double floor)
{
    return (float) (10.0 * std::log10 (std::max (powerRatio, floor)));
}

// Gives 0 to 7: upper_bound finds the first edge above the frequency, so exactly 120 Hz falls in
// band 1, and 10,000 Hz or more in band 7.
int toneBand (double frequency)
{
    constexpr double upperEdges[] = { 120.0, 250.0, 500.0, 1000.0, 2500.0, 5000.0, 10000.0 };
    return (int) (std::upper_bound (std::begin (upperEdges), std::end (upperEdges), frequency) - std::begin (upperEdges));
}

// Spread of the 20-block window levels, counting only windows where the voice mostly sings.
float levelRange (const std::vector<float>& levels, const std::vector<bool>& mask, int count)
{
    constexpr int window = 20, voicedNeeded = 12;
    std::vector<float> yields;

    for (int start = 0; start + window <= count; start += window)
    {
        const auto voiced = std::count (mask.begin() + start, mask.begin() + start + window, true);

        if (voiced >= voicedNeeded)
            yields.push_back (toDb (meanPower (levels, start, start + window), 1e-15));
    }

    if (yields.size() < 3)
        return 0.0f;

    std::sort (yields.begin(), yields.end());
    const auto last = (double) (yields.size() - 1);
    // Indices are cut down, not interpolated: ten windows give last = 9, so entry 8 minus entry 0.
    return yields[(size_t) (0.9 * last)] - yields[(size_t) (0.1 * last)];
}

// Typical level of the 15 blocks after each loud phrase that ends in 16 blocks of quiet.
float ringOut (const std::vector<float>& levels, int count, float loudest)
{
    std::vector<float> yields;

    if (count > 36)
    {
        // The last start keeps j + 20 inside the levels; 37 blocks is the shortest input with a
        // candidate, j = 15.
        for (int j = 15; j <= count - 22;)
        {
            const auto pre = meanPower (levels, j - 15, j);
            const auto phrase = toDb (pre, 1e-15);
            auto quietAfter = true;

            for (int k = j + 5; k <= j + 20 && quietAfter; ++k)
                quietAfter = levels[(size_t) k] < phrase - 6.0f;

            // With a phrase at -20 dB, j ends it if the loudest block is below -5, block j - 1 is
            // still above -26, block j + 2 is below -28 and blocks j + 5 to j + 20 are all below
            // -26.
            const auto isEnd = phrase > loudest - 15.0f
                                && levels[(size_t) (j + 2)] < phrase - 8.0f
                                && levels[(size_t) (j - 1)] > phrase - 6.0f
                                && quietAfter;

            if (! isEnd)
            {
                ++j;
                continue;
            }

            const auto tail = meanPower (levels, j + 5, j + 20);
            // Relative to the phrase, so the singer's loudness cancels out; -60 dB is the floor
            // and also the answer when no phrase end is found.
            yields.push_back (std::max (toDb (tail / pre, 1e-15), -60.0f));
            // Moves past the quiet blocks just checked, so one ending isn't counted twice.
            j += 21;
        }
    }

    if (yields.empty())
        return -60.0f;

    std::sort (yields.begin(), yields.end());
    return yields[yields.size() / 2];
}

// Energy per tone band over every fifth voiced block, each a 4,096-point Hann-windowed spectrum.
std::array<float, 8> tone (const juce::AudioBuffer<float>& voice, const std::vector<bool>& mask, int count, double sampleRate)
{
    std::array<double, 8> bands {};

    if (voice.getNumChannels() > 0)
    {
        const auto block = blockSize (sampleRate);
        juce::dsp::FFT fft (fftOrder);
        juce::dsp::WindowingFunction<float> window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true);
        // The transform works in place and needs twice its size; it overwrites the buffer, which
        // is why each round clears and refills it.
        std::vector<float> work ((size_t) (2 * fftSize));
        const auto* samples = voice.getReadPointer (0);

        for (int k = 0; k < count; k += toneBlockStep)
        {
            const auto start = (juce::int64) k * block;

            // A spectrum needs 4,096 samples, more than one block (882 at 44,100 Hz), so blocks
            // too near the end are skipped.
            if (! mask[(size_t) k] || start + fftSize > voice.getNumSamples())
                continue;

            std::fill (work.begin(), work.end(), 0.0f);
            std::copy_n (samples + start, fftSize, work.begin());
            window.multiplyWithWindowingTable (work.data(), (size_t) fftSize);
            fft.performFrequencyOnlyForwardTransform (work.data());

            // Starts at bin 1 to leave out any constant offset.
            for (int i = 1; i < fftSize / 2; ++i)
            {
                const auto magnitude = (double) work[(size_t) i];
                bands[(size_t) toneBand (i * sampleRate / fftSize)] += magnitude * magnitude;
            }
        }
    }

    double total = 0.0;

    for (auto band : bands)
        total += band;

    total = std::max (total, 1e-20);
    std::array<float, 8> shares {};

    // Each band becomes its share of the total, so overall loudness drops out: a band with half
    // the energy reads about -3 dB.
    for (size_t b = 0; b < bands.size(); ++b)
        shares[b] = toDb (std::max (bands[b], 1e-20) / total, 0.0);

    return shares;
}
} // namespace

int blockSize (double sampleRate)
{
    return (int) std::max (1L, std::lround (sampleRate * 0.02));
}

std::vector<float> blockLevels (const juce::AudioBuffer<float>& voice, double sampleRate)
{
    const auto block = blockSize (sampleRate);
    // Samples after the last whole block are dropped, and digital silence keeps the preset -120
    // dB.
    std::vector<float> levels ((size_t) (voice.getNumSamples() / block), silenceDb);

    if (voice.getNumChannels() == 0 || voice.hasBeenCleared())
        return levels;

    const auto* samples = voice.getReadPointer (0);

    for (size_t k = 0; k < levels.size(); ++k)
    {
        double sum = 0.0;

        for (int i = 0; i < block; ++i)
        {
            const double s = samples[(juce::int64) k * block + i];
            sum += s * s;
        }

        const auto rms = std::sqrt (sum / block);

        if (rms > 0.0)
            levels[k] = std::max ((float) (20.0 * std::log10 (rms)), silenceDb);
    }

    return levels;
}

std::vector<bool> voicedBlocks (const juce::AudioBuffer<float>& voice, double sampleRate)
{
    const auto levels = blockLevels (voice, sampleRate);
    const auto loudest = levels.empty() ? silenceDb : *std::max_element (levels.begin(), levels.end());
    std::vector<bool> voiced (levels.size(), false);

    // The threshold follows the loudest block: at -12 dB, blocks above -42 count as voiced. A
    // recording that never rises above -70 dB has none.
    if (loudest > -70.0f)
        for (size_t k = 0; k < levels.size(); ++k)
            voiced[k] = levels[k] > loudest - 30.0f;

    return voiced;
}

VoiceProfile analyse (const juce::AudioBuffer<float>& voice, const juce::AudioBuffer<float>& backing,
                      const std::vector<bool>& voicedMask, double sampleRate)
{
    const auto voiceLevels = blockLevels (voice, sampleRate);
    const auto backingLevels = blockLevels (backing, sampleRate);
    const auto count = (int) std::min ({ voiceLevels.size(), backingLevels.size(), voicedMask.size() });

    // Also covers a count of zero, so the code below can rely on at least one voiced block.
    if (std::find (voicedMask.begin(), voicedMask.begin() + count, true) == voicedMask.begin() + count)
        return {};

    double voicePower = 0.0, backingPower = 0.0;

    for (int k = 0; k < count; ++k)
    {
        if (voicedMask[(size_t) k])
        {
            voicePower += power (voiceLevels[(size_t) k]);
            backingPower += power (backingLevels[(size_t) k]);
        }
    }

    const auto loudest = *std::max_element (voiceLevels.begin(), voiceLevels.begin() + count);

    VoiceProfile profile;
    // Both sums run over the same voiced blocks, so their ratio equals that of the averages: a
    // voice at -20 dB over a backing at -14 gives -6.
    profile.level = toDb (std::max (voicePower, 1e-12) / std::max (backingPower, 1e-12), 0.0);
    profile.range = levelRange (voiceLevels, voicedMask, count);
    profile.ringOut = ringOut (voiceLevels, count, loudest);
    profile.tone = tone (voice, voicedMask, count, sampleRate);
    return profile;
}

} // namespace qm::vocalmatch
