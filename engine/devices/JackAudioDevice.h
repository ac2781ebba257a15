// Engine internal: the devices JackDeviceType makes.
#pragma once

#include "engine/devices/JackLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

namespace qm::eng
{
class JackDeviceType;

/** One JACK client of the program, named as its type names it, whose ports stand for the audio
    ports of two other clients: an input port ("in_1"...) for each output of the input client (the
    server's "system" records through its "capture_" outputs) and an output port ("out_1"...) for each
    input of the output client. Opening connects the ports of the channels asked for to theirs; those
    channels stay the active ones whatever is connected or cut later in a patchbay.

    When the server goes, stopped by any signal, libjack says so from a thread of its own, which only
    sets a flag. The message thread then stops the callback, hands the client to the type to be closed
    (JackDeviceType) and tells the type's listeners (the device manager), and no other libjack call is
    made for this device again. A libjack call
    on a client whose server went is what aborted the program: the process's next client open makes
    libjack delete every such client and its shared state, and a later call on them fails its
    assertions. From then until it is deleted the device keeps its last rate, block size and active
    channels, lists no channels and is not open.

    Message thread: everything but the process and xrun callbacks, which JACK calls on its own thread
    and which read only atomics and the ports and buffers set up before the client was activated. */
class JackAudioDevice final : public juce::AudioIODevice,
                              private juce::AsyncUpdater
{
public:
    JackAudioDevice (JackDeviceType&, const juce::String& inputClient, const juce::String& outputClient);
    ~JackAudioDevice() override;

    /** The clients whose ports this device stands for; either may be empty. */
    const juce::String inputName, outputName;

    /** The device's own client, for listing the server's ports while it lives; null once the server
        has gone, or when none could be opened. */
    jack_client_t* getClient() const noexcept           { return client; }
    /** Its name on the server ("Quillmere", or the name the server gave instead); empty without a client. */
    const juce::String& getClientName() const noexcept   { return clientName; }
    /** True once the server has gone (any thread). */
    bool hasLostServer() const noexcept                 { return serverGone.load(); }
    /** Stops the callback of a device whose server has gone and hands its client to the type, which
        closes it once libjack's threads are done with it, at once rather than when the message about
        the loss comes: before the process opens another client. Idempotent. */
    void releaseLostClient();

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override                 { return blockSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                              { return deviceIsOpen; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override                           { return callback.load() != nullptr; }
    juce::String getLastError() override                { return lastError; }

    int getCurrentBufferSizeSamples() override          { return blockSize; }
    double getCurrentSampleRate() override              { return sampleRate; }
    int getCurrentBitDepth() override                   { return 32; }
    juce::BigInteger getActiveOutputChannels() const override  { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override   { return activeInputs; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override;
    int getXRunCount() const noexcept override          { return xruns.load(); }

private:
    const JackLibrary* jack = JackLibrary::get();
    juce::WeakReference<JackDeviceType> type;
    jack_client_t* client = nullptr;
    juce::String clientName, lastError;

    // The other clients' ports, full names, and ours for them, in channel order.
    juce::StringArray sources, destinations;
    std::vector<jack_port_t*> inputPorts, outputPorts;

    // Set while the client is inactive; the process callback reads them.
    std::vector<jack_port_t*> activeInputPorts, activeOutputPorts, idleOutputPorts;
    std::vector<const float*> inputBuffers;
    std::vector<float*> outputBuffers;

    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool deviceIsOpen = false, activated = false, toldOfLoss = false;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<bool> inBlock { false }, serverGone { false };
    std::atomic<int> xruns { 0 };

    juce::AudioIODeviceCallback* swapCallback (juce::AudioIODeviceCallback*);
    int latencyOf (const std::vector<jack_port_t*>&, jack_latency_callback_mode_t) const;
    void process (int numSamples) noexcept;
    void handleAsyncUpdate() override;

    static int processCallback (jack_nframes_t, void*);
    static int xrunCallback (void*);
    static void shutdownCallback (jack_status_t, const char*, void*);

    JUCE_DECLARE_NON_COPYABLE (JackAudioDevice)
};
} // namespace qm::eng
