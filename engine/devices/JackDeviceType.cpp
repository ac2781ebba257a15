#include "engine/devices/JackDeviceType.h"

#include "engine/devices/JackAudioDevice.h"

namespace qm::eng
{
JackDeviceType::JackDeviceType() : juce::AudioIODeviceType ("JACK")
{
}

JackDeviceType::~JackDeviceType()
{
    jassert (liveDevices.isEmpty());

    // Every client is closed, so libjack's threads for them end with the type: those still settling
    // are waited for first, as closing one before it settled could hang the quit.
    for (const auto& lost : lostClients)
    {
        const auto waited = juce::Time::getMillisecondCounter() - lost.lostAt;

        if (waited < lostClientSettleMs)
            juce::Thread::sleep ((int) (lostClientSettleMs - waited));

        JackLibrary::get()->clientClose (lost.client);
    }
}

void JackDeviceType::adoptLostClient (jack_client_t* client)
{
    lostClients.push_back ({ client, juce::Time::getMillisecondCounter() });
    startTimer ((int) lostClientSettleMs);
}

bool JackDeviceType::settleLostClients()
{
    for (auto* device : liveDevices)
        device->releaseLostClient();

    const auto now = juce::Time::getMillisecondCounter();

    std::erase_if (lostClients, [now] (const LostClient& lost)
    {
        if (now - lost.lostAt < lostClientSettleMs)
            return false;

        JackLibrary::get()->clientClose (lost.client);
        return true;
    });

    return lostClients.empty();
}

void JackDeviceType::timerCallback()
{
    if (settleLostClients())
        stopTimer();
}

void JackDeviceType::scanForDevices()
{
    inputNames.clear();
    outputNames.clear();

    const auto* jack = JackLibrary::get();

    if (jack == nullptr)
        return;

    // libjack deletes every client of the process whose server went when the process opens another:
    // ours are closed first, and until they are, nothing is listed. A live device's client lists the
    // ports, so none is opened beside it.
    if (! settleLostClients())
        return;

    juce::StringArray ownClients;
    jack_client_t* client = nullptr;

    for (auto* device : liveDevices)
    {
        if (device->getClient() != nullptr)
        {
            client = device->getClient();
            ownClients.add (device->getClientName());
        }
    }

    const auto ownsClient = client == nullptr;

    if (ownsClient)
    {
        jack_status_t status {};
        client = jack->clientOpen ((juce::String (clientName) + " scan").toRawUTF8(), JackNoStartServer, &status);

        if (client == nullptr)
            return;

        ownClients.add (juce::String::fromUTF8 (jack->getClientName (client)));
    }

    const auto addClients = [&] (juce::StringArray& names, unsigned long flags)
    {
        for (const auto& port : jack->audioPorts (client, flags))
            if (const auto name = port.upToFirstOccurrenceOf (":", false, false); ! ownClients.contains (name))
                names.addIfNotAlreadyThere (name);
    };

    addClients (inputNames, JackPortIsOutput);
    addClients (outputNames, JackPortIsInput);

    if (ownsClient)
        jack->clientClose (client);
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    // The server's own ports, where there are any.
    return juce::jmax (0, (forInput ? inputNames : outputNames).indexOf ("system"));
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jackDevice = dynamic_cast<JackAudioDevice*> (device))
        return asInput ? inputNames.indexOf (jackDevice->inputName) : outputNames.indexOf (jackDevice->outputName);

    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    const auto input = inputNames.contains (inputDeviceName) ? inputDeviceName : juce::String();
    const auto output = outputNames.contains (outputDeviceName) ? outputDeviceName : juce::String();

    if (input.isEmpty() && output.isEmpty())
        return nullptr;

    // The new device opens a client: ours whose server went must be closed before that.
    if (! settleLostClients())
        return nullptr;

    return new JackAudioDevice (*this, input, output);
}
} // namespace qm::eng
