#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qm::eng
{

class ManualAudioIODeviceType;

/** What one manual test device offers: its name, channels, rates, block sizes and reported latencies. */
struct ManualDeviceLayout
{
    juce::String name { "Manual Device" };
    juce::StringArray inputNames { "In 1", "In 2" };
    juce::StringArray outputNames { "Out 1", "Out 2" };
    juce::Array<double> sampleRates { 44100.0, 48000.0 };
    juce::Array<int> bufferSizes { 64, 128, 256, 480, 512, 1024 };
    int defaultBufferSize = 480;
    int inputLatencySamples = 0;
    int outputLatencySamples = 0;
    double captureSeconds = 30.0;   // how much output each channel keeps
    juce::String openError;         // when set, opening a device that uses this one fails with this text
};

/** A test audio device without hardware. The test thread plays the audio thread: every pump delivers
    blocks of generated input to the callback and keeps what it wrote to the outputs. A real-time mode
    drives the same blocks from a thread of its own at the device's pace.

    Input channel c carries its signal (a function of the absolute sample index) plus whatever output is
    looped back to it. Output buffers are filled with `junkSample` before each callback, so a callback
    that forgets to write silence shows in the capture. Configure signals and loops while the real-time
    thread is not running. */
class ManualAudioIODevice final : public juce::AudioIODevice
{
public:
    using Signal = std::function<float (juce::int64 sampleIndex)>;

    static constexpr float junkSample = 123.0f;

    ManualAudioIODevice (const ManualDeviceLayout&, const juce::String& typeName, ManualAudioIODeviceType* owner);
    ~ManualAudioIODevice() override;

    /** Sets the signal of a device input channel (an empty function: silence). */
    void setInputSignal (int inputChannel, Signal);

    /** Feeds an output channel back into an input channel, delaySamples later (at least 1) and scaled
        by gain; returns false for a delay below 1. Blocks longer than the shortest loop are delivered
        to the callback in pieces of that length, as some real devices do. */
    bool loopOutputToInput (int outputChannel, int inputChannel, int delaySamples, float gain = 1.0f);
    void clearLoops();

    /** Delivers the given number of blocks of the current block size; false when the device is not
        running (not started, unplugged or driven by its real-time thread). */
    bool pump (int numBlocks);

    /** Delivers exactly numSamples samples, in blocks of the current size and a shorter last one. */
    bool pumpSamples (int numSamples);

    /** Drives the callback from a thread of its own at the device's pace until stopRealtime or stop. */
    bool startRealtime();
    void stopRealtime();
    bool isRealtime() const noexcept;

    /** The output that device output channel `outputChannel` received since open or clearCapture
        (empty for an inactive channel). */
    std::vector<float> getCapturedOutput (int outputChannel) const;
    int getCapturedLength() const noexcept                  { return capturedLength.load(); }
    void clearCapture();

    /** Absolute index of the next sample that will be delivered. */
    juce::int64 getSamplePosition() const noexcept          { return samplePosition.load(); }
    int getNumCallbacks() const noexcept                     { return numCallbacks.load(); }
    bool isUnplugged() const noexcept                        { return unplugged.load(); }
    /** The listed devices this one uses for input and output (empty for none). */
    const juce::String& getInputDeviceName() const noexcept  { return inputDeviceName; }
    const juce::String& getOutputDeviceName() const noexcept { return outputDeviceName; }

    // juce::AudioIODevice
    juce::StringArray getOutputChannelNames() override      { return layout.outputNames; }
    juce::StringArray getInputChannelNames() override       { return layout.inputNames; }
    juce::Array<double> getAvailableSampleRates() override  { return layout.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override     { return layout.bufferSizes; }
    int getDefaultBufferSize() override                     { return layout.defaultBufferSize; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                   { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override                                { return callback != nullptr; }
    juce::String getLastError() override                     { return lastError; }
    int getCurrentBufferSizeSamples() override               { return blockSize; }
    double getCurrentSampleRate() override                   { return sampleRate; }
    int getCurrentBitDepth() override                        { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    int getOutputLatencyInSamples() override                 { return layout.outputLatencySamples; }
    int getInputLatencyInSamples() override                  { return layout.inputLatencySamples; }

private:
    friend class ManualAudioIODeviceType;
    class RealtimeThread;

    struct Loop
    {
        int outputChannel = 0, inputChannel = 0, delay = 1;
        float gain = 1.0f;
        std::vector<float> history;   // output samples by absolute index modulo its size
    };

    void markUnplugged();
    void deliver (int numSamples);
    void deliverPiece (int numSamples);
    int longestPiece() const noexcept;
    void prepareLoop (Loop&) const;

    const ManualDeviceLayout layout;
    juce::WeakReference<ManualAudioIODeviceType> owner;
    juce::String inputDeviceName, outputDeviceName;

    juce::String lastError;
    bool opened = false;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<int> inputIndices, outputIndices;   // device channel of each active buffer

    juce::AudioBuffer<float> inputBuffers, outputBuffers;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
    juce::AudioBuffer<float> capture;               // one channel per device output channel
    std::atomic<int> capturedLength { 0 };

    std::vector<Signal> signals;                    // by device input channel
    std::vector<Loop> loops;

    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<juce::int64> samplePosition { 0 };
    std::atomic<int> numCallbacks { 0 };
    std::atomic<bool> unplugged { false };
    std::unique_ptr<RealtimeThread> realtimeThread;

    JUCE_DECLARE_NON_COPYABLE (ManualAudioIODevice)
};

} // namespace qm::eng
