/*
 * Runs playback and the settings around it: position, loop, punch, click, track inputs, arming and
 * monitoring. Changes that would disturb a take, such as moving the loop or switching an input,
 * are ignored while one is recording. A timer started by play and by toggleRecord watches the
 * running transport, calling checkRecording during a take and otherwise stopping at the song's
 * end. Inputs are looked up by their displayed name, and changes to inputs or arming lead to
 * updateDirectMonitor, which works out the monitored channels afresh. Devices are shared across
 * the engine, so monitor modes are set only while audioActive holds.
 */
#include "song/Session.h"

#include "engine/core/Engine.h"
#include "engine/core/PropertyStorage.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "export/LoudnessMeterPlugin.h"

namespace qm
{
namespace
{
bool isPlainInputNumber (const juce::String& trimmedName)
{
    auto digits = trimmedName;

    if (digits.startsWithIgnoreCase ("input "))
        digits = digits.substring (6).trim();

    // "3", "Input 3" and an empty name say no more than the label does, while "Mic 1" does.
    // containsOnly is true for an empty string, so the second condition decides that case.
    return digits.containsOnly ("0123456789") && (digits.isNotEmpty() || trimmedName.isEmpty());
}

// Click settings are song content but no undo step: they must not join the step before them.
template <typename Type>
void setWithoutUndo (juce::CachedValue<Type>& value, Type newValue)
{
    value.getValueTree().setProperty (value.getPropertyID(), juce::VariantConverter<Type>::toVar (newValue), nullptr);
}

eng::InputDevice::MonitorMode monitorModeFor (bool hear)
{
    return hear ? eng::InputDevice::MonitorMode::automatic : eng::InputDevice::MonitorMode::off;
}
} // namespace

// Channels count from zero and labels from one: channel 0 named "Mic" becomes "Input 1 (Mic)", and
// channel 2 named "3" becomes "Input 3". Other methods find devices by comparing these strings, so
// they must all be built here.
juce::String inputDisplayName (const juce::String& deviceName, int firstChannel)
{
    const auto name = deviceName.trim();
    const auto label = "Input " + juce::String (juce::jmax (0, firstChannel) + 1);
    return isPlainInputNumber (name) ? label : label + " (" + name + ")";
}

juce::String inputDeviceName (const eng::InputDevice& device)
{
    if (auto* wave = dynamic_cast<const eng::WaveInputDevice*> (&device); wave != nullptr && ! wave->getChannels().empty())
        return inputDisplayName (wave->getName(), wave->getChannels().front());

    return device.getName();
}

//==============================================================================
void Session::play()
{
    if (onClaimAudio && ! onClaimAudio())
        return;

    auto& transport = edit->getTransport();

    // Pressing play while the song already runs keeps the loudness measured so far; a start from
    // rest begins a new measurement.
    if (! transport.isPlaying())
        resetLoudness();

    transport.play (false);
    startTimerHz (20);
}

void Session::stop()
{
    // recordingStopped reads this flag while the transport is stopping, so it is lowered after
    // that call. Left raised, it would keep a later device failure from being explained.
    stoppingOnPurpose = true;
    edit->getTransport().stop (false, false);
    stoppingOnPurpose = false;
}

void Session::togglePlay()
{
    if (isPlaying())
        stop();
    else
        play();
}

bool Session::isPlaying() const         { return edit->getTransport().isPlaying(); }

void Session::setPosition (double seconds)
{
    if (! isRecording())
        edit->getTransport().setPosition (seconds);
}

double Session::length() const          { return edit->getLength(); }

void Session::resetLoudness()
{
    if (auto* meter = loudnessMeter())
        meter->resetIntegrated();
}

void Session::setLoopRange (eng::TimeRange range)
{
    if (! isRecording())
        edit->getTransport().setLoopRange (range);
}

eng::TimeRange Session::loopRange() const   { return edit->getTransport().getLoopRange(); }

void Session::setLooping (bool shouldLoop)
{
    if (isRecording())
        return;

    edit->getTransport().looping = shouldLoop;

    // Loop and punch exclude each other: switching one on switches the other off, while switching
    // one off leaves the other as it is.
    if (shouldLoop)
        edit->recordingPunchInOut = false;
}

bool Session::isLooping() const         { return edit->getTransport().looping.get(); }

void Session::setPunchInOut (bool shouldPunch)
{
    if (isRecording())
        return;

    edit->recordingPunchInOut = shouldPunch;

    if (shouldPunch)
        edit->getTransport().looping = false;
}

bool Session::isPunchInOut() const      { return edit->recordingPunchInOut.get(); }

void Session::setMetronome (bool on)
{
    setWithoutUndo (edit->clickTrackEnabled, on);

    if (! edit->clickTrackEmphasiseBars.get())
        setWithoutUndo (edit->clickTrackEmphasiseBars, true);
}

bool Session::isMetronomeOn() const     { return edit->clickTrackEnabled.get(); }

void Session::setClickVolume (float gain)
{
    setWithoutUndo (edit->clickTrackGain, juce::jlimit (0.2f, 1.0f, gain));
}

// Limited on reading too, since the song may hold a value that did not come through
// setClickVolume: a gain of 0.05 reads as 0.2.
float Session::clickVolume() const      { return juce::jlimit (0.2f, 1.0f, edit->clickTrackGain.get()); }

void Session::setCountIn (int mode)
{
    // Kept in the engine's storage and not in the edit, so unlike the click settings it does not
    // belong to one song.
    edit->engine.getPropertyStorage().setProperty (eng::SettingID::countInMode, mode);
}

int Session::countIn() const
{
    return (int) edit->engine.getPropertyStorage().getProperty (eng::SettingID::countInMode, 0);
}

//==============================================================================
juce::StringArray Session::inputNames() const
{
    juce::StringArray names;

    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
        if (device->isEnabled())
            names.add (inputDeviceName (*device));

    return names;
}

// Finds the first input that has the track among its targets. A track index that does not exist
// gives null, just as a track without an input does.
eng::InputDeviceInstance* Session::inputInstance (int trackIndex) const
{
    if (auto* t = track (trackIndex))
        for (auto* input : edit->getEditInputDevices().getInputInstances())
            if (input->getTargets().contains (t->itemID))
                return input;

    return nullptr;
}

juce::String Session::inputName (int trackIndex) const
{
    auto* input = inputInstance (trackIndex);
    return input != nullptr ? inputDeviceName (input->owner) : juce::String();
}

int Session::inputChannel (const juce::String& displayName) const
{
    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
        if (! device->getChannels().empty() && inputDeviceName (*device) == displayName)
            return device->getChannels().front();

    return -1;
}

void Session::setInput (int trackIndex, const juce::String& displayName)
{
    auto* t = track (trackIndex);

    if (t == nullptr || isRecording())
        return;

    auto* current = inputInstance (trackIndex);

    // Choosing the same input again changes nothing, so the track stays armed if it was.
    if (current != nullptr && inputDeviceName (current->owner) == displayName)
        return;

    auto* undoManager = &edit->getUndoManager();

    if (current != nullptr)
    {
        // Recording is switched off while the track is still a target of the old input; after the
        // removal the input would no longer be found through the track.
        current->setRecordingEnabled (t->itemID, false);
        current->removeTarget (t->itemID, undoManager);
    }

    // An empty name means no input, and the track is then simply left without one.
    if (displayName.isNotEmpty())
    {
        // The assignment lives in the edit; only the song that owns the device plays on it.
        if (audioActive)
            edit->getTransport().ensureContextAllocated();

        for (auto* input : edit->getEditInputDevices().getInputInstances())
        {
            if (dynamic_cast<eng::WaveInputDevice*> (&input->owner) != nullptr && inputDeviceName (input->owner) == displayName)
            {
                input->setTarget (t->itemID, false, undoManager);

                if (audioActive)
                    input->owner.setMonitorMode (monitorModeFor (hearYourself));

                break;
            }
        }
    }

    edit->restartPlayback();
    updateDirectMonitor();
}

float Session::inputLevel (int trackIndex)
{
    const auto name = inputName (trackIndex);

    if (name.isEmpty())
        return 0.0f;

    const auto channel = inputChannel (name);
    // Channels 0 to 63 are read. A name that matches no device gives -1, and this reads as
    // silence, like a channel beyond that range.
    return channel >= 0 && channel < 64 ? inputPeaks.takePeak (channel) : 0.0f;
}

void Session::setArmed (int trackIndex, bool armed)
{
    if (isRecording())
        return;

    if (auto* input = inputInstance (trackIndex))
    {
        // An input that was found implies that the track exists, so track() needs no null test.
        const auto id = track (trackIndex)->itemID;

        // One input records into one track at a time.
        if (armed)
            for (const auto& other : input->getTargets())
                if (other != id)
                    input->setRecordingEnabled (other, false);

        input->setRecordingEnabled (id, armed);
        edit->restartPlayback();
    }

    updateDirectMonitor();
}

bool Session::isArmed (int trackIndex) const
{
    auto* input = inputInstance (trackIndex);
    return input != nullptr && input->isRecordingEnabled (track (trackIndex)->itemID);
}

void Session::setHearYourself (bool hear)
{
    if (isRecording())
        return;

    // Remembered even for a song without audio; setAudioActive applies it once the song becomes
    // active.
    hearYourself = hear;

    if (! audioActive)
        return;

    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
        device->setMonitorMode (monitorModeFor (hear));

    updateDirectMonitor();
}

void Session::setAudioActive (bool active)
{
    if (active)
    {
        audioActive = true;
        edit->getTransport().ensureContextAllocated();
        // Called with its own value to set the monitor modes again, as another song may have
        // changed them on the shared devices.
        setHearYourself (hearYourself);
        return;
    }

    // A song in the middle of a take keeps its audio, so a caller cannot count on the context
    // being freed.
    if (isRecording())
        return;

    // Lowered first, so that any monitor update on the way down yields no channels. Playback is
    // stopped and the monitor emptied before the playback context is freed.
    audioActive = false;
    stop();
    directMonitor.setChannels ({});
    edit->getTransport().freePlaybackContext();
}

// Collects the channels of enabled inputs that have at least one armed track. A device on channels
// 2 and 3 with an armed track sets bits 2 and 3, and an empty result means that nothing is
// monitored directly.
juce::BigInteger Session::directMonitorChannels() const
{
    juce::BigInteger channels;

    if (! hearYourself)
        return channels;

    auto& audioDevices = edit->engine.getDeviceManager().deviceManager;

    // Monitoring the voice on the computer's own speakers would feed back.
    if (audioDevices.getCurrentAudioDevice() != nullptr
        && isBuiltInSpeakerName (audioDevices.getAudioDeviceSetup().outputDeviceName))
        return channels;

    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
    {
        if (! device->isEnabled())
            continue;

        auto* input = edit->getEditInputDevices().getInstanceFor (*device);
        const auto targets = input != nullptr ? input->getTargets() : juce::Array<eng::EditItemID>();

        if (std::any_of (targets.begin(), targets.end(), [input] (auto id) { return input->isRecordingEnabled (id); }))
            for (auto channel : device->getChannels())
                if (channel >= 0 && channel < 64)
                    channels.setBit (channel);
    }

    return channels;
}

void Session::updateDirectMonitor()
{
    directMonitor.setChannels (audioActive ? directMonitorChannels() : juce::BigInteger());
}

juce::StringArray Session::pausedPluginNames() const
{
    juce::StringArray names;

    for (auto* plugin : pausedPlugins)
        names.add (plugin->getName());

    return names;
}

//==============================================================================
void Session::timerCallback()
{
    auto& transport = edit->getTransport();

    // The timer ends itself once the transport rests, whoever stopped it, so stop() need not deal
    // with it.
    if (! transport.isPlaying())
    {
        stopTimer();
        return;
    }

    if (transport.isRecording())
    {
        // At 20 ticks a second, every fifth one checks the take, so the disk and the devices are
        // looked at about four times a second.
        if (++checkTicks >= 5)
        {
            checkTicks = 0;
            checkRecording();
        }

        // Leaving here lets a take run on past the end of the song.
        return;
    }

    if (transport.looping.get())
        return;

    const auto end = length();

    // A song with content stops at the first tick at or after its end. An empty one has no end to
    // reach, so it plays on while the metronome is on and otherwise stops at once.
    if (end > 0.0 ? transport.getPosition() >= end : ! isMetronomeOn())
        stop();
}

void Session::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto offset = recordingOffsetMs();
    const auto recording = isRecording();

    for (auto* device : edit->engine.getDeviceManager().getWaveInputDevices())
    {
        // Written only where it differs by more than 0.001 ms, so if the write itself brings
        // another change message, that one finds nothing left to do.
        if (std::abs (device->getRecordAdjustmentMs() - offset) > 0.001)
            device->setRecordAdjustmentMs (offset);

        // Monitor modes are engine-wide: a song in the background must leave the active one's alone.
        if (audioActive && ! recording && device->getMonitorMode() != monitorModeFor (hearYourself))
            device->setMonitorMode (monitorModeFor (hearYourself));
    }

    updateDirectMonitor();
}

} // namespace qm
