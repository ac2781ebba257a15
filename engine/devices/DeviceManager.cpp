/*
 * Joins the open audio device to the engine's wave devices and playback contexts. Setup runs on
 * one side: opening the device or a change message from JUCE rebuilds the wave inputs and outputs,
 * and the contexts and listeners are told afterwards. The audio callback is the other side: it
 * copies each input's channel into that input's own buffer, runs the contexts one by one and adds
 * their sound to the first output pair. The two meet in atomics and in lists that change only
 * under JUCE's callback lock.
 */
#include "engine/devices/DeviceManager.h"

#include "engine/devices/AudioThreadPriority.h"
#include "engine/devices/JackDeviceType.h"

#include "engine/core/Engine.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/core/XmlReader.h"

namespace qm::eng
{

namespace
{
    // Room reserved in advance, not a limit: the array grows if more contexts join.
    constexpr int maxContexts = 32;
    constexpr int contextBufferSize = WaveInputDevice::maxBlockSize;
}

DeviceManager::DeviceManager (Engine& e) : engine (e)
{
    for (auto& o : masterOutputs)
        o = -1;

    contexts.ensureStorageAllocated (maxContexts);
    contextBuffer.setSize (2, contextBufferSize);
    deviceManager.addChangeListener (this);
    // Registered last, once the storage and the buffer that the callback works with are in place.
    deviceManager.addAudioCallback (this);
}

DeviceManager::~DeviceManager()
{
    cancelPendingUpdate();
    // The callback comes out before the members it reads are destroyed, so no block can reach them
    // afterwards.
    deviceManager.removeAudioCallback (this);
    deviceManager.removeChangeListener (this);
    deviceManager.closeAudioDevice();
}

void DeviceManager::initialise()
{
    // Asking the JUCE manager for its types would create the system ones (and scan them).
    if (! engine.getOptions().useDefaultDeviceTypes && ! hasTestingTypes)
        return;

    // The system's types are JUCE's, but for JACK, which is the engine's own (JackDeviceType), after them
    // as JUCE orders its own.
    if (engine.getOptions().useDefaultDeviceTypes && ! hasTestingTypes && ! initialised)
    {
        // JUCE creates its own types only while its list is empty, so this call has to come before
        // JACK is added. It also uses up JUCE's one automatic scan, which is why the JACK type is
        // scanned by hand.
        deviceManager.getAvailableDeviceTypes();
        auto jack = std::make_unique<JackDeviceType>();
        jack->scanForDevices();
        deviceManager.addAudioDeviceType (std::move (jack));
    }

    // With no saved setup, or one that the reader refuses, the element is null and JUCE opens a
    // default device instead.
    auto saved = XmlReader::parse (engine.getPropertyStorage().getProperty (SettingID::audioDeviceState).toString());
    deviceManager.initialise (256, 256, saved.element.get(), true);
    initialised = true;
    // Called directly because JUCE's change message arrives later, and callers expect the wave
    // devices as soon as this returns.
    rebuildWaveDevices();
}

void DeviceManager::addDeviceTypeForTesting (std::unique_ptr<juce::AudioIODeviceType> type)
{
    deviceManager.addAudioDeviceType (std::move (type));
    // Set before initialising: it lets an engine without default types past the first check and
    // keeps the system types from being created.
    hasTestingTypes = true;

    if (engine.getEngineBehaviour().shouldBeAutoInitialised())
        initialise();
}

WaveInputDevice* DeviceManager::findWaveInputDevice (const juce::String& name) const
{
    for (auto* d : waveInputs)
        if (d->getName() == name)
            return d;

    return nullptr;
}

void DeviceManager::addContext (EditPlaybackContext& context)
{
    // A context already in the list is not added again, or it would be processed and heard twice
    // in each block.
    withCallbackLocked ([&] { contexts.addIfNotAlreadyThere (&context); });
}

void DeviceManager::removeContext (EditPlaybackContext& context)
{
    withCallbackLocked ([&] { contexts.removeFirstMatchingValue (&context); });
}

void DeviceManager::withCallbackLocked (const std::function<void()>& fn)
{
    // JUCE holds this lock around the callback, so the audio thread waits for as long as the
    // function runs. Keep it short.
    const juce::ScopedLock sl (deviceManager.getAudioCallbackLock());
    fn();
}

bool DeviceManager::isFileBeingRecorded (const juce::File& file) const
{
    return std::any_of (contexts.begin(), contexts.end(), [&] (auto* c) { return c->isRecordingFile (file); });
}

//==============================================================================
void DeviceManager::rebuildWaveDevices()
{
    // Without a device both description lists stay empty, which disables every input and removes
    // every output.
    auto* device = deviceManager.getCurrentAudioDevice();
    std::vector<WaveDeviceDescription> inputs, outputs;

    if (device != nullptr)
    {
        engine.getEngineBehaviour().describeWaveDevices (inputs, *device, true);
        engine.getEngineBehaviour().describeWaveDevices (outputs, *device, false);
    }

    auto activeIns = device != nullptr ? device->getActiveInputChannels() : juce::BigInteger();
    auto activeOuts = device != nullptr ? device->getActiveOutputChannels() : juce::BigInteger();

    auto allActive = [] (const std::vector<int>& channels, const juce::BigInteger& active)
    {
        // A device is usable only if all its channels are open: channels 2 and 3 with only 0 to 2
        // active give false. The empty check is needed because all_of is true for an empty list.
        return ! channels.empty() && std::all_of (channels.begin(), channels.end(), [&] (int c) { return active[c]; });
    };

    // Devices whose name survives keep their object, and with it their monitor mode and adjustment.
    juce::Array<WaveInputDevice*> newInputs;

    for (auto& desc : inputs)
    {
        auto* existing = [&]() -> WaveInputDevice*
        {
            for (auto* d : allWaveInputs)
                if (d->getName() == desc.name)
                    return d;

            return nullptr;
        }();

        if (existing == nullptr)
            existing = allWaveInputs.add (std::make_unique<WaveInputDevice> (desc.name, desc.channels));

        newInputs.add (existing);
    }

    // The audio callback reads the inputs and their channels: they change while no block runs.
    withCallbackLocked ([&]
    {
        // Inputs that the new device lacks stay in the owning list, so they are switched off here
        // and only the described ones are switched on again.
        for (auto* d : allWaveInputs)
            d->enabled = false;

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            auto* d = newInputs.getUnchecked ((int) i);
            d->channels = inputs[i].channels;
            d->enabled = inputs[i].enabled && allActive (inputs[i].channels, activeIns);
        }

        // After the swap the local array holds the old list, whose memory is freed once the lock
        // is released.
        waveInputs.swapWith (newInputs);
        // Mapped again because the device may have started before these inputs existed or had
        // their present channels.
        mapInputChannels (activeIns);
    });

    // The audio callback doesn't use these objects, so no lock is taken. Unlike inputs, outputs
    // are made anew each time, and pointers to the old ones end here.
    waveOutputs.clear();

    for (auto& desc : outputs)
        waveOutputs.add (std::make_unique<WaveOutputDevice> (desc.name, desc.channels, desc.enabled && allActive (desc.channels, activeOuts)));
}

void DeviceManager::saveDeviceState()
{
    // JUCE returns null while no setup has been chosen explicitly; the stored one is then left
    // alone.
    if (auto xml = deviceManager.createStateXml())
        engine.getPropertyStorage().setProperty (SettingID::audioDeviceState, xml->toString());
}

void DeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (! initialised)
        return;

    saveDeviceState();
    rebuildWaveDevices();

    // Walks a copy, so a context that joins or leaves during the call doesn't disturb the loop.
    // The rebuild comes first so that contexts find the new devices.
    for (auto* context : juce::Array<EditPlaybackContext*> (contexts))
        context->deviceChanged();

    sendChangeMessage();
}

//==============================================================================
void DeviceManager::mapInputChannels (const juce::BigInteger& activeInputs)
{
    // JUCE hands the active inputs over packed: an input's buffer index counts the active channels below it.
    for (auto* d : allWaveInputs)
    {
        // Only the first channel of an input is read. With channels 0, 2 and 3 active, channel 3
        // has two active ones below it and gets index 2; an inactive channel gets -1 and reads as
        // silence.
        auto channel = d->channels.empty() ? -1 : d->channels.front();
        d->bufferIndex = channel >= 0 && activeInputs[channel] ? activeInputs.getBitRange (0, channel).countNumberOfSetBits() : -1;
    }
}

void DeviceManager::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    blockSize = device->getCurrentBufferSizeSamples();
    threadRaised = false;
    mapInputChannels (device->getActiveInputChannels());

    // The default output is the first output pair; find where its channels sit among the active ones.
    auto active = device->getActiveOutputChannels();
    int index = 0;
    masterOutputs[0] = masterOutputs[1] = -1;

    // With only channels 1 and 2 active, channel 1 gets index 0 as the right side and the left
    // stays -1, so the callback mixes to one channel.
    for (int ch = 0; ch <= active.getHighestBit(); ++ch)
    {
        if (! active[ch])
            continue;

        if (ch < 2)
            masterOutputs[(size_t) ch] = index;

        ++index;
    }
}

void DeviceManager::audioDeviceStopped()
{
    // Zero marks the device as stopped until the next start stores a real size.
    blockSize = 0;
    triggerAsyncUpdate();   // may come from a device thread: the contexts hear of it on the message thread
}

void DeviceManager::handleAsyncUpdate()
{
    // If the device has started again before this message arrives, the size is no longer zero and
    // the contexts are not told of the stop.
    if (blockSize.load() == 0)
        for (auto* context : juce::Array<EditPlaybackContext*> (contexts))
            context->deviceStopped();
}

void DeviceManager::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                                      int numOutputs, int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // A device may call from a thread of its own each time it starts. A device that a test drives
    // from the message thread leaves that thread as it is.
    if (! threadRaised.exchange (true) && ! juce::MessageManager::existsAndIsCurrentThread())
        raiseAudioThread();

    // Contexts add to the outputs, so these must start silent; channels outside the default pair
    // stay so.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    auto left = masterOutputs[0].load(), right = masterOutputs[1].load();
    auto* outLeft = left >= 0 && left < numOutputs ? outputs[left] : nullptr;
    auto* outRight = right >= 0 && right < numOutputs ? outputs[right] : nullptr;

    for (int done = 0; done < numSamples;)
    {
        // A block larger than the context buffer is run in slices: with a buffer of 512, 1200
        // samples go as 512, 512 and 176.
        auto n = juce::jmin (numSamples - done, contextBuffer.getNumSamples());

        // Filled before any context runs, so the inputs hold the current slice by then.
        for (auto* input : waveInputs)
        {
            auto index = input->bufferIndex.load();
            auto* dest = input->samples.getWritePointer (0);

            if (index >= 0 && index < numInputs && inputs[index] != nullptr)
                juce::FloatVectorOperations::copy (dest, inputs[index] + done, n);
            else
                juce::FloatVectorOperations::clear (dest, n);
        }

        for (auto* context : contexts)
        {
            // The buffer is shared and not cleared between contexts, so what the previous one left
            // is still in it when this call starts.
            context->processBlock (contextBuffer, n);

            // With neither side present the context still runs, but its sound goes nowhere.
            if (outLeft != nullptr && outRight != nullptr)
            {
                juce::FloatVectorOperations::add (outLeft + done, contextBuffer.getReadPointer (0), n);
                juce::FloatVectorOperations::add (outRight + done, contextBuffer.getReadPointer (1), n);
            }
            else if (auto* mono = outLeft != nullptr ? outLeft : outRight)
            {
                // A one-channel output gets the mean of both sides.
                juce::FloatVectorOperations::addWithMultiply (mono + done, contextBuffer.getReadPointer (0), 0.5f, n);
                juce::FloatVectorOperations::addWithMultiply (mono + done, contextBuffer.getReadPointer (1), 0.5f, n);
            }
        }

        done += n;
    }
}

} // namespace qm::eng
