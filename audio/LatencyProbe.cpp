#include "audio/LatencyProbe.h"

namespace qm
{

namespace
{
    // A linear sweep from 500 Hz toward 8 kHz under a Hann window at half amplitude, computed for a
    // nominal 48 kHz whatever the device rate.
    std::vector<float> makeChirp()
    {
        std::vector<float> chirp ((size_t) LatencyProbe::chirpLength);
        const auto twoPi = juce::MathConstants<double>::twoPi;
        const auto last = (double) (LatencyProbe::chirpLength - 1);
        double phase = 0.0;

        for (int i = 0; i < LatencyProbe::chirpLength; ++i)
        {
            const auto frequency = 500.0 + 7500.0 * i / last;
            phase += twoPi * frequency / 48000.0;
            const auto window = 0.5 - 0.5 * std::cos (twoPi * i / last);
            chirp[(size_t) i] = (float) (std::sin (phase) * window * 0.5);
        }

        return chirp;
    }
}

LatencyProbe::LatencyProbe (juce::AudioDeviceManager& manager, int output, int input, double sampleRate)
    : deviceManager (manager),
      outputChannel (output),
      inputChannel (input),
      spacing ((int) std::lround (sampleRate * 0.3)),
      total ((int) std::lround (sampleRate * 0.5) + numChirps * spacing),
      chirp (makeChirp()),
      recording ((size_t) juce::jmax (0, total), 0.0f)
{
}

LatencyProbe::~LatencyProbe()
{
    stopTimer();

    if (registered)
        deviceManager.removeAudioCallback (this);
}

void LatencyProbe::start()
{
    std::fill (recording.begin(), recording.end(), 0.0f);
    position.store (0);

    if (! registered)
    {
        deviceManager.addAudioCallback (this);
        registered = true;
    }

    startTimerHz (20);
}

void LatencyProbe::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Devices hand a callback only their active channels, so device channel numbers go through maps.
    inputMap.rebuildFromInputs (device);
    outputMap.rebuild (device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger());
}

void LatencyProbe::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                     float* const* outputs, int numOutputs, int numSamples,
                                                     const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);

    const auto pos = position.load();

    if (pos < 0 || pos >= total)
        return;

    const auto* in = inputMap.findBuffer (inputChannel, inputs, numInputs);
    const auto outIndex = outputMap.indexOf (outputChannel);
    auto* out = outputs != nullptr && outIndex >= 0 && outIndex < numOutputs ? outputs[outIndex] : nullptr;

    for (int i = 0; i < numSamples && pos + i < total; ++i)
    {
        if (in != nullptr)
            recording[(size_t) (pos + i)] = in[i];

        if (out != nullptr)
        {
            const auto k = pos + i;

            if (k / spacing < numChirps && k % spacing < chirpLength)
                out[i] = chirp[(size_t) (k % spacing)];
        }
    }

    position.store (pos + numSamples);
}

void LatencyProbe::timerCallback()
{
    if (position.load() < total)
        return;

    stopTimer();

    if (registered)
    {
        deviceManager.removeAudioCallback (this);
        registered = false;
    }

    const auto result = measure();

    if (onResult)
        onResult (result);
}

std::optional<int> LatencyProbe::measure() const
{
    std::vector<int> offsets;

    for (int j = 0; j < numChirps; ++j)
    {
        // The window reaches almost a chirp length into the next, so a chirp that starts near its end
        // is seen whole and placed exactly, then refused: one cut off by the window's end would still
        // correlate well a sample or two early. The next chirp, sent one spacing later, never fits whole.
        const auto start = j * spacing;
        const auto length = juce::jmin (total - start, spacing + chirpLength - 1);
        auto offset = findChirp (chirp.data(), chirpLength, recording.data() + start, length);

        if (offset > spacing - chirpLength)
            offset = -1;

        // A round trip longer than the spacing puts chirp j's echo into window j + 1, where the other
        // windows agree on a wrong, short offset. Nothing was played before chirp 0, so what window 0
        // holds can only be chirp 0: without it, which chirp the others found is not known.
        if (j == 0 && offset == -1)
            return {};

        if (offset != -1)
            offsets.push_back (offset);
    }

    if (offsets.size() < 4)
        return {};

    std::sort (offsets.begin(), offsets.end());

    if (offsets.back() - offsets.front() > spacing / 300)
        return {};

    return offsets[offsets.size() / 2];
}

int findChirp (const float* chirp, int chirpLength, const float* window, int windowLength)
{
    if (chirp == nullptr || window == nullptr || chirpLength < 1 || windowLength < chirpLength)
        return -1;

    double chirpEnergy = 0.0, windowEnergy = 0.0;

    for (int m = 0; m < chirpLength; ++m)
    {
        chirpEnergy += (double) chirp[m] * chirp[m];
        windowEnergy += (double) window[m] * window[m];
    }

    if (chirpEnergy <= 0.0)
        return -1;

    double best = 0.0, worst = 0.0;
    int bestOffset = -1;

    for (int k = 0; k <= windowLength - chirpLength; ++k)
    {
        if (k >= 1)
            windowEnergy += (double) window[k + chirpLength - 1] * window[k + chirpLength - 1]
                          - (double) window[k - 1] * window[k - 1];

        if (windowEnergy <= 1.0e-12)
            continue;

        double sum = 0.0;

        for (int m = 0; m < chirpLength; ++m)
            sum += (double) window[k + m] * chirp[m];

        const auto r = sum / std::sqrt (windowEnergy * chirpEnergy);

        if (r > best)
        {
            best = r;
            bestOffset = k;
        }

        worst = std::min (worst, r);
    }

    // An inverted echo also correlates positively a few samples off its true place; it shows by
    // correlating more strongly still the other way, and is not taken for the chirp.
    return best >= 0.5 && best >= -worst ? bestOffset : -1;
}

} // namespace qm
