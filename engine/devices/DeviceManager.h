#pragma once

#include "engine/devices/WaveInputDevice.h"
#include "engine/devices/WaveOutputDevice.h"
#include "engine/playback/RecorderThread.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm::eng
{

class Engine;
class EditPlaybackContext;

/** The engine's side of the audio device: it owns the juce::AudioDeviceManager (which the program's
    own callbacks share), keeps the wave inputs and outputs made from the open device, saves the device
    setup, and runs every allocated playback context from its audio callback, summing them into the
    default wave output. Its own change message follows every rebuild of the wave devices. */
class DeviceManager : public juce::ChangeBroadcaster,
                      private juce::ChangeListener,
                      private juce::AsyncUpdater,
                      private juce::AudioIODeviceCallback
{
public:
    explicit DeviceManager (Engine&);
    ~DeviceManager() override;

    juce::AudioDeviceManager deviceManager;

    /** Opens the device from the saved setup (with default device types, or once a test type is added). */
    void initialise();

    /** Registers a device type; engines without default types use only these. Initialises again
        when the engine initialises its devices itself. */
    void addDeviceTypeForTesting (std::unique_ptr<juce::AudioIODeviceType>);

    int getNumWaveInDevices() const noexcept                { return waveInputs.size(); }
    WaveInputDevice* getWaveInDevice (int index) const      { return waveInputs[index]; }
    /** The wave inputs of the open device, in device order. */
    const juce::Array<WaveInputDevice*>& getWaveInputDevices() const noexcept  { return waveInputs; }
    WaveInputDevice* findWaveInputDevice (const juce::String& name) const;

    const juce::OwnedArray<WaveOutputDevice>& getWaveOutputDevices() const noexcept    { return waveOutputs; }
    /** The first wave output, where the master plays; null without a device. */
    WaveOutputDevice* getDefaultWaveOutDevice() const       { return waveOutputs.getFirst(); }

    double getCpuUsage() const                              { return deviceManager.getCpuUsage(); }
    /** The open device's rate and block size (0 without a device). */
    double getSampleRate() const noexcept                   { return sampleRate.load(); }
    int getBlockSize() const noexcept                       { return blockSize.load(); }

    /** Playback contexts join and leave the audio callback here (message thread; takes the
        callback lock, so no block is in flight when these return). */
    void addContext (EditPlaybackContext&);
    void removeContext (EditPlaybackContext&);
    /** Runs a function on the message thread while no audio block is being processed. */
    void withCallbackLocked (const std::function<void()>&);

    /** True while any playback context records into the file. */
    bool isFileBeingRecorded (const juce::File&) const;
    /** The thread that writes every take to disk. */
    RecorderThread& getRecorderThread() noexcept            { return recorderThread; }

private:
    void rebuildWaveDevices();
    void mapInputChannels (const juce::BigInteger& activeInputs);
    void saveDeviceState();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;

    Engine& engine;
    bool initialised = false, hasTestingTypes = false;

    juce::OwnedArray<WaveInputDevice> allWaveInputs;   // kept for the engine's life, so pointers stay valid
    juce::Array<WaveInputDevice*> waveInputs;           // changed only under the callback lock
    juce::OwnedArray<WaveOutputDevice> waveOutputs;

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<bool> threadRaised { false };           // the callback's thread, once per device start
    std::array<std::atomic<int>, 2> masterOutputs;     // buffer index of the default output's channels, -1 none

    juce::Array<EditPlaybackContext*> contexts;         // changed only under the callback lock
    RecorderThread recorderThread;
    juce::AudioBuffer<float> contextBuffer;

    JUCE_DECLARE_NON_COPYABLE (DeviceManager)
};

} // namespace qm::eng
