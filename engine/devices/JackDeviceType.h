#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <jack/types.h>

#include <vector>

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

    A client whose server went is handed to the type, which closes it a second later, and until then
    opens no client at all (a scan lists nothing). Closed at once, it could meet libjack's own thread
    on its way out: closing cancels that thread, and cancelled inside its last request to the server
    it kept a lock that the close then waited for, for good. Opened beside it, a client makes libjack
    delete it, and a later close of ours would free it twice. The type closes the clients still
    settling when it is destroyed, once they have settled.

    Message thread only. It must outlive the devices it makes (the device manager deletes its device
    before its types). */
class JackDeviceType final : public juce::AudioIODeviceType,
                             private juce::Timer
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

    /** How long a client whose server went is kept before it is closed, in ms. */
    static constexpr juce::uint32 lostClientSettleMs = 1000;

private:
    friend class JackAudioDevice;

    struct LostClient
    {
        jack_client_t* client;
        juce::uint32 lostAt;
    };

    juce::Array<JackAudioDevice*> liveDevices;
    std::vector<LostClient> lostClients;
    juce::StringArray inputNames, outputNames;

    /** Takes the lost clients of the live devices, closes those that have settled, and answers
        whether none is left: only then may a client be opened. */
    bool settleLostClients();
    void adoptLostClient (jack_client_t*);
    void deviceLostServer()                                { callDeviceChangeListeners(); }
    void timerCallback() override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (JackDeviceType)
    JUCE_DECLARE_NON_COPYABLE (JackDeviceType)
};
} // namespace qm::eng
