/*
 * Runs one JACK client as a JUCE audio device. The constructor joins the server and registers a
 * port for each port of the two named clients; open() picks the channels, activates the client and
 * connects it; start() publishes the callback that process() feeds on JACK's thread. The message
 * thread and that thread meet in the callback pointer and the inBlock flag, by which a swap waits
 * out a running block. Loss of the server arrives as a flag and a message, after which the client
 * is handed to the type.
 */
#include "engine/devices/JackAudioDevice.h"

#include "engine/core/LogSink.h"
#include "engine/devices/JackDeviceType.h"

namespace qm::eng
{
namespace
{
    // Keeps what follows the first colon: "system:capture_1" becomes "capture_1", and "a:b:c"
    // becomes "b:c".
    juce::StringArray shortNames (const juce::StringArray& ports)
    {
        juce::StringArray names;

        for (const auto& port : ports)
            names.add (port.fromFirstOccurrenceOf (":", false, false));

        return names;
    }
}

JackAudioDevice::JackAudioDevice (JackDeviceType& owner, const juce::String& inputClient, const juce::String& outputClient)
    : juce::AudioIODevice (outputClient.isNotEmpty() ? outputClient : inputClient, "JACK"),
      inputName (inputClient), outputName (outputClient), type (&owner)
{
    // Listed before anything can fail, so the destructor's removal fits a device without a client
    // too.
    owner.liveDevices.add (this);

    if (jack == nullptr)
    {
        lastError = "JACK isn't installed.";
        return;
    }

    jack_status_t status {};
    client = jack->clientOpen (JackDeviceType::clientName, JackNoStartServer, &status);

    if (client == nullptr)
    {
        LogSink::write ("JACK: the program's client couldn't open (status 0x" + juce::String::toHexString ((int) status) + ")");
        // The status is a set of bits: 0x11 holds both JackFailure and JackServerFailed, so the
        // one bit is tested rather than the whole value.
        lastError = (status & JackServerFailed) != 0 ? "The JACK server isn't running." : "Couldn't join the JACK server.";
        return;
    }

    clientName = juce::String::fromUTF8 (jack->getClientName (client));
    sampleRate = (double) jack->getSampleRate (client);
    blockSize = (int) jack->getBufferSize (client);

    // Before activation, as libjack asks.
    jack->onInfoShutdown (client, shutdownCallback, this);
    jack->setProcessCallback (client, processCallback, this);
    jack->setXrunCallback (client, xrunCallback, this);

    const auto portsOf = [this] (const juce::String& owningClient, unsigned long flags)
    {
        juce::StringArray found;

        if (owningClient.isNotEmpty())
            for (const auto& port : jack->audioPorts (client, flags))
                if (port.upToFirstOccurrenceOf (":", false, false) == owningClient)
                    found.add (port);

        return found;
    };

    // The directions cross: the other client's outputs feed our inputs, and our outputs feed its
    // inputs.
    sources = portsOf (inputName, JackPortIsOutput);
    destinations = portsOf (outputName, JackPortIsInput);

    // Index i means the same channel in sources and inputPorts, and in destinations and
    // outputPorts; open() connects them by it. A failed registration is pushed as null, which
    // keeps the indices in step until the check below.
    for (int i = 0; i < sources.size(); ++i)
        inputPorts.push_back (jack->portRegister (client, ("in_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));

    for (int i = 0; i < destinations.size(); ++i)
        outputPorts.push_back (jack->portRegister (client, ("out_" + juce::String (i + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));

    const auto registered = [] (const std::vector<jack_port_t*>& ports)
    {
        return std::find (ports.begin(), ports.end(), nullptr) == ports.end();
    };

    if (! registered (inputPorts) || ! registered (outputPorts))
        lastError = "Couldn't make the program's JACK ports.";
}

JackAudioDevice::~JackAudioDevice()
{
    // The order matters: the callback is stopped first, a client whose server went is handed over
    // next, and only a client still held after that is closed here.
    close();
    releaseLostClient();

    if (client != nullptr)
        jack->clientClose (std::exchange (client, nullptr));

    // After the close, since until then the shutdown callback could queue another message for this
    // object.
    cancelPendingUpdate();

    // The reference is weak, so it is null if the type was deleted first.
    if (auto* owner = type.get())
        owner->liveDevices.removeFirstMatchingValue (this);
}

//==============================================================================
juce::StringArray JackAudioDevice::getOutputChannelNames()
{
    return client != nullptr ? shortNames (destinations) : juce::StringArray();
}

juce::StringArray JackAudioDevice::getInputChannelNames()
{
    return client != nullptr ? shortNames (sources) : juce::StringArray();
}

juce::Array<double> JackAudioDevice::getAvailableSampleRates()
{
    return client != nullptr ? juce::Array<double> { sampleRate } : juce::Array<double>();
}

juce::Array<int> JackAudioDevice::getAvailableBufferSizes()
{
    return client != nullptr ? juce::Array<int> { blockSize } : juce::Array<int>();
}

juce::String JackAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double, int)
{
    close();
    lastError.clear();

    if (client == nullptr)
    {
        lastError = hasLostServer() ? "The JACK server has stopped." : "The JACK server isn't running.";
        return lastError;
    }

    // The server runs at its own rate and block size; the channels are those asked for that exist.
    activeInputs.clear();
    activeOutputs.clear();
    activeInputPorts.clear();
    activeOutputPorts.clear();
    idleOutputPorts.clear();

    // The port lists are packed: with three ports and bits 0 and 2 asked for, the callback's
    // buffer 0 is channel 0 and its buffer 1 is channel 2. Bits beyond the last port are ignored.
    for (int i = 0; i < (int) inputPorts.size(); ++i)
    {
        if (inputChannels[i])
        {
            activeInputs.setBit (i);
            activeInputPorts.push_back (inputPorts[(size_t) i]);
        }
    }

    for (int i = 0; i < (int) outputPorts.size(); ++i)
    {
        if (outputChannels[i])
        {
            activeOutputs.setBit (i);
            activeOutputPorts.push_back (outputPorts[(size_t) i]);
        }
        else
        {
            idleOutputPorts.push_back (outputPorts[(size_t) i]);
        }
    }

    // Sized here so that process() only fills in pointers and doesn't allocate on JACK's thread.
    inputBuffers.assign (activeInputPorts.size(), nullptr);
    outputBuffers.assign (activeOutputPorts.size(), nullptr);

    // The process callback can run from here on, so the lists above must be complete. Connecting
    // has to wait for this too: JACK connects the ports of active clients only.
    if (jack->activate (client) != 0)
    {
        lastError = "Couldn't start the program's JACK client.";
        return lastError;
    }

    activated = true;

    // A connection that exists already or can't be made leaves the port as it is: a patchbay can
    // still wire it.
    for (int i = 0; i < (int) inputPorts.size(); ++i)
        if (activeInputs[i])
            jack->connect (client, sources[i].toRawUTF8(), jack->portName (inputPorts[(size_t) i]));

    for (int i = 0; i < (int) outputPorts.size(); ++i)
        if (activeOutputs[i])
            jack->connect (client, jack->portName (outputPorts[(size_t) i]), destinations[i].toRawUTF8());

    deviceIsOpen = true;
    return {};
}

void JackAudioDevice::close()
{
    // Before deactivating, so the callback hears that it stopped. The client and its ports are
    // kept, and the device can be opened again; deactivating cuts the connections, which is why
    // open() makes them each time.
    stop();

    // A client whose server went is never asked anything again.
    if (activated && client != nullptr && ! hasLostServer())
        jack->deactivate (client);

    activated = false;
    deviceIsOpen = false;
}

void JackAudioDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A null callback is ignored and leaves the current one running; stop() is what removes it.
    if (! deviceIsOpen || newCallback == nullptr || newCallback == callback.load())
        return;

    // The new callback prepares before process() can see it, and the old one is told it stopped
    // only once no block uses it.
    newCallback->audioDeviceAboutToStart (this);

    if (auto* old = swapCallback (newCallback))
        old->audioDeviceStopped();
}

void JackAudioDevice::stop()
{
    // The exchange hands each callback back once, so a second stop() finds null and tells nobody.
    if (auto* old = swapCallback (nullptr))
        old->audioDeviceStopped();
}

// Works with process(), which raises inBlock before it loads the callback. A block either loads
// the new pointer or has inBlock raised by the time the loop looks, so the old callback is idle on
// return. Calling this from inside the audio callback would wait for itself forever.
juce::AudioIODeviceCallback* JackAudioDevice::swapCallback (juce::AudioIODeviceCallback* next)
{
    auto* old = callback.exchange (next);

    // A block that took the old callback before the exchange finishes with it first.
    while (inBlock.load())
        juce::Thread::yield();

    return old;
}

int JackAudioDevice::latencyOf (const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode) const
{
    if (client == nullptr || hasLostServer())
        return 0;

    jack_nframes_t longest = 0;

    // Takes all the ports given, idle channels included: maxima of 256 and 1024 give 1024.
    for (auto* port : ports)
    {
        jack_latency_range_t range {};
        jack->portGetLatencyRange (port, mode, &range);
        longest = juce::jmax (longest, range.max);
    }

    return (int) longest;
}

int JackAudioDevice::getOutputLatencyInSamples()
{
    return latencyOf (outputPorts, JackPlaybackLatency);
}

int JackAudioDevice::getInputLatencyInSamples()
{
    return latencyOf (inputPorts, JackCaptureLatency);
}

//==============================================================================
void JackAudioDevice::releaseLostClient()
{
    // Nothing to do while the server runs, or once the client has been handed over, which makes
    // repeated calls harmless.
    if (! hasLostServer() || client == nullptr)
        return;

    stop();
    activated = false;
    deviceIsOpen = false;

    // The exchange empties the member as ownership passes, so neither the destructor nor a latency
    // query can use the client afterwards.
    if (auto* owner = type.get())
        owner->adoptLostClient (std::exchange (client, nullptr));
    else
        client = nullptr;   // left to the process's end
}

void JackAudioDevice::handleAsyncUpdate()
{
    if (! hasLostServer())
        return;

    // A scan may have released the client already; the listeners are still told below, and
    // toldOfLoss keeps that to once.
    releaseLostClient();

    // The device manager may delete this device while it hears of the loss: nothing comes after.
    if (auto* owner = type.get(); owner != nullptr && ! std::exchange (toldOfLoss, true))
        owner->deviceLostServer();
}

void JackAudioDevice::process (int numSamples) noexcept
{
    // Ports the program doesn't play through still hand their last buffer on unless cleared.
    for (auto* port : idleOutputPorts)
        if (auto* out = static_cast<float*> (jack->portGetBuffer (port, (jack_nframes_t) numSamples)))
            juce::FloatVectorOperations::clear (out, numSamples);

    // Must come before the load below, or swapCallback() could return while this block still uses
    // the old callback.
    inBlock.store (true);

    // Loaded once, so the whole block goes to one callback even if it is swapped midway.
    if (auto* current = callback.load())
    {
        // Fetched again for every block, as JACK's buffer pointers hold for the current cycle
        // only.
        for (size_t i = 0; i < activeInputPorts.size(); ++i)
            inputBuffers[i] = static_cast<const float*> (jack->portGetBuffer (activeInputPorts[i], (jack_nframes_t) numSamples));

        for (size_t i = 0; i < activeOutputPorts.size(); ++i)
            outputBuffers[i] = static_cast<float*> (jack->portGetBuffer (activeOutputPorts[i], (jack_nframes_t) numSamples));

        current->audioDeviceIOCallbackWithContext (inputBuffers.data(), (int) inputBuffers.size(), outputBuffers.data(),
                                                   (int) outputBuffers.size(), numSamples, {});
    }
    else
    {
        // With no callback the active outputs would otherwise keep stale samples too.
        for (auto* port : activeOutputPorts)
            if (auto* out = static_cast<float*> (jack->portGetBuffer (port, (jack_nframes_t) numSamples)))
                juce::FloatVectorOperations::clear (out, numSamples);
    }

    inBlock.store (false);
}

int JackAudioDevice::processCallback (jack_nframes_t numSamples, void* device)
{
    static_cast<JackAudioDevice*> (device)->process ((int) numSamples);
    return 0;
}

int JackAudioDevice::xrunCallback (void* device)
{
    // Nothing resets the count, so it runs on across open() and close().
    static_cast<JackAudioDevice*> (device)->xruns.fetch_add (1);
    return 0;
}

void JackAudioDevice::shutdownCallback (jack_status_t, const char*, void* device)
{
    // libjack's thread: a flag and a message, nothing that reaches libjack.
    auto& self = *static_cast<JackAudioDevice*> (device);
    // The flag goes first: handleAsyncUpdate() does nothing unless it finds it set.
    self.serverGone.store (true);
    self.triggerAsyncUpdate();
}
} // namespace qm::eng
