/*
 * Runs playback, recording, levels and audio devices for the open song. voiceTrack is the state
 * they share: it is the track the next recording goes to, and it moves on when a take has been
 * recorded. Level changes go straight to the tracks through UndoGesture, while device changes go
 * to the engine's device manager and are read back into the boxes afterwards.
 */
#include "karaoke/KaraokeView.h"

#include "engine/core/Decibels.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/UndoGesture.h"

namespace qm
{
void KaraokeView::playPause()
{
    if (session == nullptr || session->isRecording())
        return;

    // Within the last half second Play starts over: in a song of 180 seconds, from 179.5 on it
    // goes back to 0.
    if (! session->isPlaying() && session->position() >= positionSlider.getMaximum() - 0.5)
        session->setPosition (0.0);

    session->togglePlay();
}

void KaraokeView::toggleRecord()
{
    if (session == nullptr || voiceTrack < 0)
        return;

    if (session->isRecording())
    {
        session->toggleRecord();
        showRecordingState();
        return;
    }

    if (session->inputName (voiceTrack).isEmpty())
        return showNotice ("Choose your microphone first (bottom left).");

    // Remembered so that a failed start can put back both the track and its armed state.
    const auto previousTake = voiceTrack;
    const auto previousWasArmed = session->isArmed (previousTake);

    // A last take with some length already holds singing, so a new track is made for this one. An
    // empty last take is used again.
    if (const auto takeList = takes::list (*session); ! takeList.empty() && takeList.back().end > takeList.back().start)
        newTakeTrack();

    session->setArmed (voiceTrack, true);
    takes::setAudible (*session, voiceTrack, true);
    takeStart = session->position();
    const auto started = session->toggleRecord();

    // The session's own state decides whether recording began, and the result only supplies the
    // reason when it didn't.
    if (session->isRecording())
    {
        const auto takeList = takes::list (*session);
        showNotice ("Recording " + (takeList.empty() ? juce::String() : takeList.back().name) + ". Press Record (or R) again to stop.");
    }
    else if (started.failed())
    {
        // The takes stay as they were: the track made for this one goes again.
        if (voiceTrack != previousTake)
        {
            // Deleted while voiceTrack still points at the new track; only then does it go back to
            // the earlier one.
            session->deleteTrack (voiceTrack);
            voiceTrack = previousTake;
            session->setArmed (voiceTrack, previousWasArmed);
            session->save();
            refreshInputChannels();
            refreshTakes();
        }

        showNotice (started.getErrorMessage());
    }

    showRecordingState();
}

void KaraokeView::showRecordingState()
{
    const bool recording = session != nullptr && session->isRecording();
    playButton.setActive (session != nullptr && session->isPlaying() && ! recording);
    recordButton.setActive (recording);
}

void KaraokeView::newTakeTrack()
{
    if (session == nullptr || session->isRecording())
        return;

    // Read before voiceTrack moves on, so the new take keeps the microphone of the previous one.
    const auto input = session->inputName (voiceTrack);
    const int next = takes::add (*session, voiceTrack);

    // A negative index means no track was added, and voiceTrack stays on the old one.
    if (next < 0)
        return;

    voiceTrack = next;

    if (input.isNotEmpty())
        session->setInput (voiceTrack, input);

    session->setArmed (voiceTrack, true);
    session->save();
    refreshInputChannels();
}

void KaraokeView::setHearYourself (bool on)
{
    if (session == nullptr)
        return;

    // The speaker warning doesn't stop the switch. A recording in progress does: then neither the
    // session nor the stored setting changes.
    if (on && session->outputIsBuiltInSpeaker())
        showNotice ("You're on this computer's speakers: plug in headphones first, or your voice will feed back.");

    if (session->isRecording())
        return;

    session->setHearYourself (on);
    context.settings.setValue ("hearYourself", on);
}

void KaraokeView::originalLevelChanged()
{
    auto* track = session != nullptr ? session->track (originalTrack) : nullptr;

    if (track == nullptr)
        return;

    // Part of the held slider's step, or a step of its own (a click, a reset).
    const double v = originalSlider.getValue();
    UndoGesture::directWrite (*session, [track, v]
    {
        // Zero mutes the track and leaves its volume alone. Above that the slider maps linearly to
        // decibels: 1 gives -30 dB, 100 gives 0 dB, and 30 gives about -21.2 dB.
        track->setMute (v <= 0.0);

        if (v > 0.0)
            if (auto* volume = track->getVolumePlugin())
                volume->setVolumeDb ((float) ((v - 1.0) * 30.0 / 99.0 - 30.0));
    });
}

void KaraokeView::musicLevelChanged()
{
    auto* track = session != nullptr ? session->track (backingTrack) : nullptr;
    auto* volume = track != nullptr ? track->getVolumePlugin() : nullptr;

    if (volume == nullptr)
        return;

    const auto db = (float) musicSlider.getValue();
    UndoGesture::directWrite (*session, [volume, db] { volume->setVolumeDb (db); });
}

void KaraokeView::useDevice (bool isInput, const juce::String& deviceName)
{
    // Refreshing puts the boxes back to the device in use, undoing a choice that can't be taken
    // now.
    if (deviceName.isEmpty() || (session != nullptr && session->isRecording()))
        return refreshDevices();

    auto& devices = context.engine.getDeviceManager().deviceManager;
    auto setup = devices.getAudioDeviceSetup();

    if ((isInput ? setup.inputDeviceName : setup.outputDeviceName) == deviceName)
        return;

    // Playback stops before the device under it is changed.
    if (session != nullptr)
        session->stop();

    (isInput ? setup.inputDeviceName : setup.outputDeviceName) = deviceName;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    const auto error = devices.setAudioDeviceSetup (setup, true);

    if (error.isNotEmpty())
        showNotice ("Couldn't use " + deviceName + ": " + error);
    else
        showNotice ((isInput ? "Listening to " : "Playing through ") + deviceName + ".");

    // The boxes are read again after 600 ms, so they show the device really in use even when the
    // change failed. The view may be gone by then, hence the safe pointer.
    juce::Timer::callAfterDelay (600, [safe = juce::Component::SafePointer<KaraokeView> (this)]
    {
        if (safe != nullptr)
        {
            safe->refreshDevices();
            safe->refreshInputChannels();
        }
    });
}

void KaraokeView::refreshDevices()
{
    inputBox.clear (juce::dontSendNotification);
    outputBox.clear (juce::dontSendNotification);
    auto& devices = context.engine.getDeviceManager().deviceManager;

    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        // Item ids start at 1 because a JUCE combo box keeps 0 for "nothing selected". The boxes
        // are filled without notification, so this isn't taken for a choice by the user.
        inputBox.addItemList (type->getDeviceNames (true), 1);
        outputBox.addItemList (type->getDeviceNames (false), 1);
    }

    const auto setup = devices.getAudioDeviceSetup();
    inputBox.setText (setup.inputDeviceName, juce::dontSendNotification);
    outputBox.setText (setup.outputDeviceName, juce::dontSendNotification);
}

void KaraokeView::refreshInputChannels()
{
    channelBox.clear (juce::dontSendNotification);

    if (session == nullptr)
        return;

    const auto names = session->inputNames();
    channelBox.addItemList (names, 1);

    // If the track's input isn't among the current ones, for example after a device change, the
    // first one takes its place. During a recording the input is left alone.
    if (voiceTrack >= 0 && ! names.contains (session->inputName (voiceTrack)) && ! names.isEmpty() && ! session->isRecording())
    {
        session->setInput (voiceTrack, names[0]);
        session->setArmed (voiceTrack, true);
    }

    channelBox.setText (session->inputName (voiceTrack), juce::dontSendNotification);
    resized();
}
} // namespace qm
