/*
 * Samples collect in a per-channel input frame, and after every hop analyseFrame() transforms the
 * newest frame, scales its bins and adds the result to an overlapping output sum. Each call
 * finishes one hop of output, which process() plays while the next hop fills. The positions are
 * shared by both channels and persist between calls, so blocks may have any length. prepare() must
 * run first, as it creates the transform and sizes the buffers.
 */
#include "effects/NoiseReductionProcessor.h"

#include <algorithm>
#include <cmath>

namespace qm::effects
{

enum NoiseReductionProcessor::Param : int { reduction, sensitivity };

void NoiseReductionProcessor::prepare (double newSampleRate, int, int)
{
    sampleRate = newSampleRate;
    // Doubling the frame at high rates keeps its duration: 2,048 samples at 48 kHz and 4,096 at 96
    // kHz both last about 42.7 ms.
    fftOrder = sampleRate > 60000.0 ? 12 : 11;
    fftSize = 1 << fftOrder;
    hop = fftSize / 4;
    numBins = fftSize / 2 + 1;
    fft = std::make_unique<RealFft> (fftOrder);

    window.resize (static_cast<size_t> (fftSize));
    synthesis.resize (static_cast<size_t> (fftSize));

    for (int i = 0; i < fftSize; ++i)
    {
        // Dividing by fftSize rather than fftSize - 1 makes the window periodic, which the
        // constant overlap sum depends on.
        const auto w = std::sqrt (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / fftSize));
        window[static_cast<size_t> (i)] = static_cast<float> (w);
        // The squared window summed over four overlapping frames is 2; the inverse transform
        // leaves its output fftSize times too large.
        synthesis[static_cast<size_t> (i)] = static_cast<float> (w * 0.5 / fftSize);
    }

    // These four are scratch space used by both channels in turn; whatever must survive to the
    // next frame belongs in ChannelState.
    frame.assign (static_cast<size_t> (fftSize), 0.0f);
    spectrumRe.assign (static_cast<size_t> (numBins), 0.0f);
    spectrumIm.assign (static_cast<size_t> (numBins), 0.0f);
    gains.assign (static_cast<size_t> (numBins), 0.0f);

    for (auto& state : channelStates)
    {
        state.input.assign (static_cast<size_t> (fftSize), 0.0f);
        state.output.assign (static_cast<size_t> (fftSize), 0.0f);
        state.outBlock.assign (static_cast<size_t> (hop), 0.0f);

        for (auto* bins : { &state.fastPower, &state.slowPower, &state.noise, &state.smoothGain })
            bins->assign (static_cast<size_t> (numBins), 0.0f);
    }

    // The estimate is a power, so 1.5 dB is 0.15 of a decade. At 48 kHz a hop of 512 samples gives
    // a factor of about 1.0037.
    riseFactor = std::pow (10.0f, static_cast<float> (hop * 0.15 / sampleRate));   // 1.5 dB per second
    warmupFrames = std::max (1, static_cast<int> (sampleRate * 0.4 / hop));
    reset();
}

void NoiseReductionProcessor::reset()
{
    for (auto& state : channelStates)
    {
        for (auto* values : { &state.input, &state.output, &state.outBlock, &state.fastPower, &state.slowPower, &state.noise })
            std::fill (values->begin(), values->end(), 0.0f);

        // Gains start fully open, unlike the other arrays, so the smoothing begins from an
        // unchanged signal.
        std::fill (state.smoothGain.begin(), state.smoothGain.end(), 1.0f);
        state.primed = false;
        state.framesSeen = 0;
    }

    inputPos = fftSize - hop;   // the first frame comes after one hop of input
    outputPos = 0;
}

double NoiseReductionProcessor::getLatencySeconds() const
{
    // The sample that completes a frame goes in during the same step in which the oldest sample of
    // that frame comes out, hence one less than the frame.
    return (fftSize - 1) / sampleRate;
}

void NoiseReductionProcessor::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                       const float* params, const ProcessContext&)
{
    const juce::ScopedNoDenormals noDenormals;
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (channels == 0 || numSamples <= 0 || fft == nullptr)
        return;

    // A reduction of 12 dB gives a floor of about 0.25; from 100 dB on, the floor is exactly 0.
    const float floor = -params[Param::reduction] > -100.0f ? std::pow (10.0f, -params[Param::reduction] * 0.05f) : 0.0f;
    const float oversubtraction = params[Param::sensitivity] * 0.06f + 1.5f;
    float* samples[2] = { buffer.getWritePointer (0, startSample), buffer.getWritePointer (channels - 1, startSample) };

    for (int i = 0; i < numSamples; ++i)
    {
        // A mono buffer feeds both states; only the first is analysed and heard.
        channelStates[0].input[static_cast<size_t> (inputPos)] = samples[0][i];
        channelStates[1].input[static_cast<size_t> (inputPos)] = samples[1][i];

        // Analysis must come before the output is read below: it refills outBlock and rewinds
        // outputPos just as the old hop is used up, so the index stays below hop.
        if (++inputPos == fftSize)
        {
            for (int ch = 0; ch < channels; ++ch)
                analyseFrame (channelStates[ch], floor, oversubtraction);

            inputPos = fftSize - hop;
            outputPos = 0;
        }

        for (int ch = 0; ch < channels; ++ch)
            samples[ch][i] = channelStates[ch].outBlock[static_cast<size_t> (outputPos)];

        ++outputPos;
    }
}

void NoiseReductionProcessor::analyseFrame (ChannelState& state, float floor, float oversubtraction) noexcept
{
    const auto size = static_cast<size_t> (fftSize);
    const auto bins = static_cast<size_t> (numBins);

    for (size_t i = 0; i < size; ++i)
        frame[i] = window[i] * state.input[i];

    fft->forward (frame.data(), spectrumRe.data(), spectrumIm.data());

    // Both bin loops are written without branches, so that they run in vectors.
    float* __restrict re = spectrumRe.data();
    float* __restrict im = spectrumIm.data();
    float* __restrict fast = state.fastPower.data();
    float* __restrict slow = state.slowPower.data();
    float* __restrict noise = state.noise.data();
    float* __restrict gain = gains.data();
    // The first frame sets both averages directly to its power. Averaging it with the cleared
    // zeros would make them start far too low.
    const float fastKeep = state.primed ? 0.7f : 0.0f, slowKeep = state.primed ? 0.95f : 0.0f;
    const float fastTake = state.primed ? 0.3f : 1.0f, slowTake = state.primed ? 0.05f : 1.0f;
    const bool warmingUp = state.framesSeen < warmupFrames;
    const float rise = riseFactor;

    for (size_t b = 0; b < bins; ++b)
    {
        const float power = re[b] * re[b] + im[b] * im[b];
        fast[b] = fastKeep * fast[b] + fastTake * power;
        slow[b] = slowKeep * slow[b] + slowTake * power;
        const float followed = noise[b] > slow[b] ? slow[b] : noise[b] * rise;   // falls at once, rises slowly
        noise[b] = warmingUp ? slow[b] : followed;

        // At a sensitivity of 50 the factor is 4.5, so a bin with ten times the noise power gets 1
        // - 0.45 = 0.55. A silent bin divides by zero here, and the result is replaced by the
        // floor two lines below.
        const float g = 1.0f - noise[b] * oversubtraction / fast[b];
        const float limited = floor > g ? floor : std::min (1.0f, g);
        gain[b] = fast[b] <= 1.0e-20f ? floor : limited;
    }

    state.primed = true;
    // Stopping at warmupFrames keeps the counter from overflowing in a long session.
    state.framesSeen = std::min (state.framesSeen + 1, warmupFrames);

    float* __restrict smooth = state.smoothGain.data();

    const auto applySmoothed = [&] (size_t b, float t)
    {
        // Going from 0 toward 1 gives 0.7, then 0.91; going from 1 toward 0 gives 0.75, then 0.56.
        smooth[b] = t > smooth[b] ? 0.3f * smooth[b] + 0.7f * t    // opens quickly
                                  : 0.75f * smooth[b] + 0.25f * t; // closes more slowly
        re[b] *= smooth[b];
        im[b] *= smooth[b];
    };

    // The edge bins have one neighbour, so their own gain stands in for the other and the weights
    // still add up to 1.
    applySmoothed (0, (2.0f * gain[0] + gain[0] + gain[1]) * 0.25f);

    for (size_t b = 1; b + 1 < bins; ++b)
        applySmoothed (b, (2.0f * gain[b] + gain[b - 1] + gain[b + 1]) * 0.25f);

    applySmoothed (bins - 1, (2.0f * gain[bins - 1] + gain[bins - 2] + gain[bins - 1]) * 0.25f);

    fft->inverse (spectrumRe.data(), spectrumIm.data(), frame.data());

    for (size_t i = 0; i < size; ++i)
        state.output[i] += frame[i] * synthesis[i];

    const auto hopSize = static_cast<std::ptrdiff_t> (hop);
    // The first hop has now received all four overlapping frames and is final. It must be copied
    // out before the shift overwrites it, and the freed end is zeroed for the next frame to add
    // to. The input shifts likewise; its last hop keeps old samples until process() overwrites
    // them.
    std::copy (state.output.begin(), state.output.begin() + hopSize, state.outBlock.begin());
    std::copy (state.output.begin() + hopSize, state.output.end(), state.output.begin());
    std::fill (state.output.end() - hopSize, state.output.end(), 0.0f);
    std::copy (state.input.begin() + hopSize, state.input.end(), state.input.begin());
}

} // namespace qm::effects
