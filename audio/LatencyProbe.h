#pragma once

#include "audio/DeviceChannelMap.h"

#include <functional>
#include <optional>
#include <vector>

namespace qm
{

/** Measures the round trip of the audio interface: plays five short chirps on one output channel while
    recording one input channel, finds each chirp in the recording and reports the median delay in
    samples, or nothing when the chirps were not heard consistently or the first was not heard within
    its own window (a round trip longer than the chirp spacing cannot be told from a short one). Runs as its own device callback and
    polls for the end of the measurement on the message thread. */
class LatencyProbe final : public juce::AudioIODeviceCallback,
                           private juce::Timer
{
public:
    static constexpr int chirpLength = 256;
    static constexpr int numChirps = 5;

    /** Called on the message thread once per measurement with the round trip in samples, or empty. */
    std::function<void (std::optional<int>)> onResult;

    LatencyProbe (juce::AudioDeviceManager&, int outputChannel, int inputChannel, double sampleRate);
    ~LatencyProbe() override;

    /** Starts a measurement; never while one runs. */
    void start();

    int getSpacing() const noexcept                 { return spacing; }
    int getTotalSamples() const noexcept            { return total; }
    const std::vector<float>& getChirp() const noexcept   { return chirp; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

private:
    void timerCallback() override;
    std::optional<int> measure() const;

    juce::AudioDeviceManager& deviceManager;
    const int outputChannel, inputChannel;
    const int spacing, total;
    std::vector<float> chirp;
    std::vector<float> recording;
    std::atomic<int> position { -1 };
    bool registered = false;
    DeviceChannelMap inputMap, outputMap;

    JUCE_DECLARE_NON_COPYABLE (LatencyProbe)
};

/** The offset of the best positive normalised correlation of the chirp in the window, or -1 when
    nothing correlates at 0.5 or better, or when the strongest correlation is negative (an inverted
    echo is not found). */
int findChirp (const float* chirp, int chirpLength, const float* window, int windowLength);

} // namespace qm
