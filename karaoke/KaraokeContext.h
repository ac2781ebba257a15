#pragma once

#include "engine/core/Engine.h"
#include "engine/core/SafePropertiesFile.h"
#include "karaoke/JobRunner.h"

namespace qm
{
class Session;

/** What the karaoke window and its view use of the application, handed down by the application
    (which fills it from its shared context) so that they need nothing above their own floor. Hooks may be empty;
    callers test them first. */
struct KaraokeContext
{
    eng::Engine& engine;
    /** The user settings ("hearYourself", "lyricsInEnglishLetters", ...). */
    eng::SafePropertiesFile& settings;
    /** The worker helper: every job thread starts through it, so a quit can stop and wait for it. */
    JobRunner::Starter startWorker;

    /** The song that owns the audio device: ask for it, claim it before play or record (false when
        another song records), and drop a song that goes. */
    std::function<void (Session&)> requestAudio;
    std::function<bool (Session&)> claimAudio;
    std::function<void (Session&)> forgetSong;

    /** Puts a receiver of device notices in front; the handle puts the one before it back when it goes. */
    std::function<std::shared_ptr<void> (std::function<void (const juce::String&)>)> installNoticeReceiver;
    /** Whether a studio window has the song folder open. */
    std::function<bool (const juce::File& songFolder)> isOpenInStudio;
    std::function<void()> openSetup;
    /** Closes and reopens the audio device with its setup; nothing while the song that owns it records.
        Fails, with a sentence for the user, unless a device is open after it. */
    std::function<juce::Result()> restartAudio;
};
} // namespace qm
