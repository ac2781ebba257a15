/*
 * Turns a mono or stereo block into reverb in place, one sample at a time. Input passes a
 * pre-delay and four allpasses per side, then enters eight interleaved delay lines whose damped,
 * attenuated outputs are mixed and written back as feedback. Even lines take and give the left
 * side, odd lines the right. prepare() sizes every ring and must run before process(); process()
 * derives its settings once per block and carries rings, damping states, phases and filter state
 * over to the next block.
 */
#include "effects/ReverbProcessor.h"

#include "effects/Dsp.h"

#include <cmath>

namespace qm::effects
{

// A struct, as members of the class share some of these names.
struct ReverbProcessor::Param { enum : int { size, decay, damping, preDelay, width, lowCut, mix }; };

namespace
{
    // Lengths at 48 kHz; they scale with the sample rate so the times stay the same.
    constexpr double referenceRate = 48000.0;
    // In samples at the reference rate, so 1557 is about 32.4 ms. Index parity matters: even
    // entries serve the left side, odd ones the right.
    constexpr float combLengths[ReverbProcessor::numCombs] = { 1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116 };
    constexpr float modulationRates[ReverbProcessor::numCombs] = { 0.31f, 0.47f, 0.73f, 0.59f, 0.83f, 0.37f, 0.67f, 0.53f };
    constexpr float allpassLengths[ReverbProcessor::numAllpasses] = { 142, 107, 379, 277 };
    constexpr float allpassCoeff = 0.6f;
    constexpr float combInputGain = 0.35f;
    // With eight lines this is 0.25. Only 2 / numCombs keeps the feedback mix energy-preserving,
    // so it has to follow the line count.
    constexpr float householderCoeff = 2.0f / ReverbProcessor::numCombs;
    // The sine is shifted to 0..2 before use, so the full swing is twice this: 48 samples, or 1
    // ms.
    constexpr float modulationDepth = 24.0f;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // The modulation sines are rotated forward sample by sample and recomputed from the phases
    // this often, before rounding can build up.
    constexpr int sineRefreshInterval = 256;

    int powerOfTwoAtLeast (int n)
    {
        int size = 1;

        while (size < n)
            size <<= 1;

        return size;
    }

    // One Schroeder allpass stage of n samples.
    template <typename Line>
    inline float diffuse (Line& line, float x, float n) noexcept
    {
        // Reading before the push makes the newest stored sample one step old, so n - 1 here
        // yields a delay of exactly n.
        const float delayed = line.read (n - 1.0f);
        const float u = x + allpassCoeff * delayed;
        line.push (u);
        return delayed - allpassCoeff * u;
    }
}

void ReverbProcessor::Ring::setMinimumSize (int samples)
{
    // The mask only wraps correctly when the size is a power of two.
    const auto size = powerOfTwoAtLeast (juce::jmax (4, samples));
    data.assign ((size_t) size, 0.0f);
    mask = size - 1;
    write = 0;
}

void ReverbProcessor::Ring::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
}

void ReverbProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    const double scale = sampleRate / referenceRate;

    // The longest comb delay is 1.5 times its length (size 100 %); the rings leave room beyond it.
    int longestComb = 0;

    // At 48 kHz the longest line gives 1.6 * 1557 + 12 = 2503, rounded up to 4096 slots; the
    // longest delay at size 100 % is 2335.5.
    for (int k = 0; k < numCombs; ++k)
        longestComb = juce::jmax (longestComb, static_cast<int> (1.6 * combLengths[k] * scale) + 12);

    const auto combSize = powerOfTwoAtLeast (longestComb);
    combs.assign ((size_t) (combSize * numCombs), 0.0f);
    combMask = combSize - 1;
    combWrite = 0;

    for (int s = 0; s < numAllpasses; ++s)
    {
        const int length = static_cast<int> (allpassLengths[s] * scale) + 8;
        allpassLeft[static_cast<size_t> (s)].setMinimumSize (length);
        allpassRight[static_cast<size_t> (s)].setMinimumSize (length);
    }

    // Pre-delays up to 210 ms, as far as the delay line it replaces reached.
    maxPreDelay = static_cast<float> (wholeSamples (0.21, sampleRate) + 5);
    // The extra samples leave room for the interpolated read, which also touches the sample after
    // the whole delay.
    preDelayLeft.setMinimumSize (static_cast<int> (maxPreDelay) + 8);
    preDelayRight.setMinimumSize (static_cast<int> (maxPreDelay) + 8);
    reset();
    lastLowCut = -1.0f;
}

// Write positions stay where they are, which is harmless once all the rings hold zeros. The phases
// restart an eighth of a turn apart, so the lines do not swing together.
void ReverbProcessor::reset()
{
    std::fill (combs.begin(), combs.end(), 0.0f);

    for (int s = 0; s < numAllpasses; ++s)
    {
        allpassLeft[static_cast<size_t> (s)].clear();
        allpassRight[static_cast<size_t> (s)].clear();
    }

    preDelayLeft.clear();
    preDelayRight.clear();
    dampingState.fill (0.0f);
    lowCut.reset();

    for (int k = 0; k < numCombs; ++k)
        phase[static_cast<size_t> (k)] = static_cast<float> (k) * juce::MathConstants<float>::pi * 0.25f;
}

void ReverbProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                               const float* params, const ProcessContext&)
{
    // The filter is redesigned only when the cutoff changes. prepare() sets lastLowCut to -1
    // because a new sample rate needs new coefficients even for the same cutoff.
    if (! (params[Param::lowCut] == lastLowCut))
    {
        lastLowCut = params[Param::lowCut];
        lowCut.setHighPass (sampleRate, limitFrequency (params[Param::lowCut], sampleRate), 0.7071);
    }

    const int channels = channelsToProcess (buffer);

    if (numSamples <= 0 || channels == 0)
        return;

    // The decaying feedback would otherwise sink into denormal numbers, which can be very slow to
    // compute.
    juce::ScopedNoDenormals noDenormals;

    const double scale = sampleRate / referenceRate;
    // Size 0 % gives half the nominal lengths, 50 % the nominal ones and 100 % one and a half
    // times.
    const double sizeFactor = (params[Param::size] * 0.01 + 0.5) * scale;
    const double decaySamples = std::max (static_cast<double> (params[Param::decay]), 0.1) * sampleRate;

    float length[numCombs], gain[numCombs], phaseStep[numCombs];

    for (int k = 0; k < numCombs; ++k)
    {
        const double len = sizeFactor * combLengths[k];
        length[k] = static_cast<float> (len);
        // Each pass loses its share of 60 dB, so long and short lines decay at the same rate. For
        // 1557 samples and 2 s at 48 kHz: 10^(-3 * 1557 / 96000) = 0.894.
        gain[k] = static_cast<float> (std::pow (10.0, -3.0 * len / decaySamples));
        phaseStep[k] = static_cast<float> (twoPi * modulationRates[k] / sampleRate);
    }

    float allpassLength[numAllpasses];

    for (int s = 0; s < numAllpasses; ++s)
        allpassLength[s] = static_cast<float> (allpassLengths[s] * scale);

    // 100 % gives 0.9. The limit keeps the one-pole smoother below 1, where it would stop
    // following its input.
    const float damping = juce::jlimit (0.0f, 0.95f, params[Param::damping] * 0.009f);
    const auto depth = static_cast<float> (modulationDepth * scale);
    auto preDelay = static_cast<float> (params[Param::preDelay] * 0.001 * sampleRate);
    preDelay = preDelay >= 0.0f ? juce::jmin (preDelay, maxPreDelay) : 0.0f;     // NaN gives 0 too
    const float width = params[Param::width] * 0.01f;
    const float wet = params[Param::mix] * 0.01f;

    // The first sample of every block fills sine and cosine; zeroing them first lets the compiler see it.
    float stepSin[numCombs], stepCos[numCombs], sine[numCombs] {}, cosine[numCombs] {};

    for (int k = 0; k < numCombs; ++k)
    {
        stepSin[k] = std::sin (phaseStep[k]);
        stepCos[k] = std::cos (phaseStep[k]);
    }

    auto* left = buffer.getWritePointer (0, startSample);
    auto* right = channels > 1 ? buffer.getWritePointer (1, startSample) : nullptr;
    auto* const combData = combs.data();
    auto filter = lowCut;       // a local copy stays in registers
    float states[numCombs];
    std::copy (dampingState.begin(), dampingState.end(), states);
    int write = combWrite;

    for (int i = 0; i < numSamples; ++i)
    {
        // This also holds at i = 0, which is needed because only the phases survive between calls,
        // not the sines and cosines.
        if (i % sineRefreshInterval == 0)
        {
            for (int k = 0; k < numCombs; ++k)
            {
                sine[k] = std::sin (phase[static_cast<size_t> (k)]);
                cosine[k] = std::cos (phase[static_cast<size_t> (k)]);
            }
        }

        const float inL = left[i];
        const float inR = right != nullptr ? right[i] : inL;

        // Pushed before the read, unlike the allpasses and combs, so a pre-delay of 0 returns the
        // current sample.
        preDelayLeft.push (inL);
        preDelayRight.push (inR);
        float aL = preDelayLeft.read (preDelay);
        float aR = preDelayRight.read (preDelay);

        for (int s = 0; s < numAllpasses; ++s)
        {
            aL = diffuse (allpassLeft[static_cast<size_t> (s)], aL, allpassLength[s]);
            aR = diffuse (allpassRight[static_cast<size_t> (s)], aR, allpassLength[s]);
        }

        // Each phase moves on by its step; its sine follows by rotation.
        for (int k = 0; k < numCombs; ++k)
        {
            auto& ph = phase[static_cast<size_t> (k)];
            ph += phaseStep[k];
            ph = ph > twoPi ? ph - twoPi : ph;

            // The cosine update still needs the old sine, hence the temporary.
            const float nextSine = sine[k] * stepCos[k] + cosine[k] * stepSin[k];
            cosine[k] = cosine[k] * stepCos[k] - sine[k] * stepSin[k];
            sine[k] = nextSine;
        }

        float tap[numCombs], out[numCombs];

        for (int k = 0; k < numCombs; ++k)
        {
            // Read before the push: the delay swings between len - 2 depth and len, always inside the ring.
            const float delay = length[k] - 1.0f - (sine[k] + 1.0f) * depth;
            const int whole = static_cast<int> (delay);
            const float fraction = delay - static_cast<float> (whole);
            // The index may go negative; the mask wraps it. With 4096 slots, write 0 and whole
            // 509, -510 becomes 3586.
            const float a = combData[((write - 1 - whole) & combMask) * numCombs + k];
            tap[k] = a + (combData[((write - 2 - whole) & combMask) * numCombs + k] - a) * fraction;
        }

        for (int k = 0; k < numCombs; ++k)
        {
            // One-pole low-pass with unity gain at DC: lows decay by gain alone, highs faster as
            // damping rises.
            states[k] = (states[k] - tap[k]) * damping + tap[k];
            out[k] = states[k] * gain[k];
        }

        float sum = 0.0f;

        for (int k = 0; k < numCombs; ++k)
            sum += out[k];

        // Householder feedback: lossless mixing of all eight lines.
        auto* slot = combData + write * numCombs;

        for (int k = 0; k < numCombs; ++k)
            slot[k] = combInputGain * ((k & 1) == 0 ? aL : aR) + out[k] - householderCoeff * sum;

        write = (write + 1) & combMask;

        const float wetLeft = out[0] + out[2] + out[4] + out[6];
        const float wetRight = out[1] + out[3] + out[5] + out[7];
        const float mid = (wetLeft + wetRight) * 0.5f;
        // Width 0 % leaves mid on both sides, 100 % restores the two sums. For sums of 1 and 0 at
        // 50 %, the sides get 0.75 and 0.25.
        const float side = (wetLeft - wetRight) * 0.5f * width;

        left[i] = inL * (1.0f - wet) + filter.tick (mid + side, 0) * wet;

        if (right != nullptr)
            right[i] = inR * (1.0f - wet) + filter.tick (mid - side, 1) * wet;
    }

    // The loop worked on local copies; without these writes the next block would not continue from
    // this one.
    lowCut = filter;
    std::copy (states, states + numCombs, dampingState.begin());
    combWrite = write;
}

} // namespace qm::effects
