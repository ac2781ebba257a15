#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace qm::eng
{
class JackAudioDevice;

/** The JACK device type ("JACK"), which the engine uses in place of JUCE's own: its client is named
    after the program, and a server that stops, by any signal, is let go of without another libjack
    call on its clients (see JackAudioDevice), so the device manager hears of the loss and the program
    goes on.

    Devices are the server's clients that have audio ports: an input device for each client with
    audio outputs (its recordings), an output device for each with audio inputs, the program's own
    clients left out. A scan lists them through a live device's client when there is one, and
    otherwise through a short-lived client of its own; a scan with no server lists none, and libjack's
    complaints about it go to the program's log.

    Message thread only. It must outlive the devices it makes (the device manager deletes its device
    before its types). */
class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    JackDeviceType();
    ~JackDeviceType() override;

    /** The name the program's clients ask for on the server. */
    static constexpr const char* clientName = "Quillmere";

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice*, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override      { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    friend class JackAudioDevice;

    juce::Array<JackAudioDevice*> liveDevices;
    juce::StringArray inputNames, outputNames;

    void releaseLostClients();
    void deviceLostServer()                                { callDeviceChangeListeners(); }

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};
} // namespace qm::eng
