#pragma once

#include "engine/core/Engine.h"
#include "engine/core/SafePropertiesFile.h"
#include "song/ActiveSong.h"
#include "song/ProjectFolder.h"

#include <functional>
#include <memory>

namespace qm
{
class MainComponent;
class PluginCatalogue;
class PluginScanJob;

/** What the studio windows ask of the application: the services they share with the other windows,
    and the hooks through which they reach each other, Setup and the karaoke window without knowing
    their classes. The application's shared context implements it and outlives every window. Hooks
    may be empty; callers test them first. Message thread only. */
struct StudioContext
{
    /** Keeps its receiver of device notices installed while it lives. */
    class NoticeReceiver
    {
    public:
        virtual ~NoticeReceiver() = default;
    };

    StudioContext (eng::Engine& e, eng::SafePropertiesFile& s, PluginCatalogue& catalogue, PluginScanJob& scanJob, ActiveSong& active)
        : engine (e), settings (s), pluginCatalogue (catalogue), pluginScanJob (scanJob), activeSong (active)
    {
    }

    virtual ~StudioContext() = default;

    /** Closes and reopens the audio device with its setup; does nothing while the active song records.
        Fails, with one sentence for the user that names what failed, unless a device is open after it. */
    virtual juce::Result restartAudio() = 0;
    /** Puts a receiver of device notices in front; when the handle goes, the receiver installed
        before it is current again. */
    [[nodiscard]] virtual std::unique_ptr<NoticeReceiver> installNoticeReceiver (std::function<void (const juce::String&)>) = 0;
    /** Starts a named worker thread that a quit stops (through stop, when given) and waits for;
        false when none could start. */
    virtual std::function<bool (const juce::String&, std::function<void()> work, std::function<void()> stop)> workerStarter() = 0;

    eng::Engine& engine;
    /** The user settings ("openSongs", "lastSong", ...). */
    eng::SafePropertiesFile& settings;
    PluginCatalogue& pluginCatalogue;
    PluginScanJob& pluginScanJob;
    /** Which open song owns the audio device, the karaoke window's among them. */
    ActiveSong& activeSong;

    // Filled by the studio's window list while it lives.
    std::function<void (const ProjectFolder&, MainComponent& requester)> openSong;
    std::function<void()> newSong;
    std::function<void (MainComponent&)> closeSong;
    std::function<juce::StringArray()> openSongNames;
    std::function<void (int)> showSongWindow;
    std::function<void()> rememberOpenSongs;
    /** Whether a studio window has the song folder open. */
    std::function<bool (const juce::File& songFolder)> isOpenInStudio;

    // Filled by the application.
    std::function<void()> openSetup;
    std::function<bool()> isKaraokeOpen;
    /** Whether the karaoke window has the song folder open. */
    std::function<bool (const juce::File& songFolder)> isOpenInKaraoke;
    std::function<void()> openKaraoke;

    JUCE_DECLARE_NON_COPYABLE (StudioContext)
};
} // namespace qm
