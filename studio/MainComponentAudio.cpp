/*
 * Opens the audio settings and latency dialogs for the song in this window. Settings can open
 * without a song, calibration needs one, and both are refused while recording. Their callbacks
 * hold a SafePointer and look the session up again on each call.
 */
#include "studio/MainComponent.h"

#include "audio/AudioSettingsPanel.h"
#include "song/Session.h"
#include "studio/CalibrationDialog.h"

namespace qm
{
void MainComponent::showAudioSettings()
{
    if (session != nullptr && session->isRecording())
    {
        banner.show ("Stop recording before changing audio settings.");
        return;
    }

    // The dialog is no child of this window and may outlive it, or its song.
    auto panel = std::make_unique<AudioSettingsPanel> (engine);
    const SafePointer<MainComponent> safe (this);

    panel->onMeasureLatency = [safe]
    {
        if (safe != nullptr)
            safe->showCalibration();
    };
    panel->getRecordingOffset = [safe]
    {
        // With the window or song gone this reads as an offset of 0 ms.
        return safe != nullptr && safe->session != nullptr ? safe->session->recordingOffsetMs() : 0.0;
    };
    panel->setRecordingOffset = [safe] (double milliseconds)
    {
        if (safe != nullptr && safe->session != nullptr)
            safe->session->setRecordingOffsetMs (milliseconds);
    };

    launchDialog ("Audio Settings", std::move (panel), true);
}

void MainComponent::showCalibration()
{
    if (session == nullptr || session->isRecording())
        return;

    const SafePointer<MainComponent> safe (this);
    auto dialog = std::make_unique<CalibrationDialog> (*session, [safe] (const juce::String& text)
    {
        if (safe != nullptr)
            safe->banner.show (text);
    });

    dialog->findSongLater = [safe, folder = session->folder.folder]() -> Session*
    {
        // Another song may have been opened since. Its folder differs, so the answer is null and
        // the dialog is not handed the wrong song.
        if (safe == nullptr || safe->session == nullptr || safe->session->folder.folder != folder)
            return nullptr;

        return safe->session.get();
    };

    calibrationWindow = launchDialog ("Measure Latency", std::move (dialog), true);
}
} // namespace qm
