#pragma once

#include "app/DeviceWatcher.h"
#include "app/Workers.h"
#include "engine/core/Engine.h"
#include "engine/core/SafePropertiesFile.h"
#include "plugins/PluginCatalogue.h"
#include "plugins/PluginScanJob.h"
#include "studio/StudioContext.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm
{
/** The services every window shares and the hooks through which the windows reach each other
    without knowing each other's classes: the studio's context, and what the application and the
    karaoke window use besides. One exists, made by the application after the engine and deleted
    before it. Message thread only.

    While it lives, the engine's plug-in load gate asks its catalogue: plug-ins that crashed the
    program while loading stay unloaded, and every other one is marked before it loads. */
struct AppContext : public StudioContext
{
    AppContext (eng::Engine&, eng::SafePropertiesFile&);
    ~AppContext() override;

    /** Closes and reopens the audio device with its setup, leaving out an input or output that is
        no longer listed; does nothing while the active song records, and stops it otherwise. Errors
        fall back to restarting the last device. With no device left to open, the one chosen stays
        chosen (it is saved so, and switched back to when it returns). Fails, with one sentence that
        names what failed, unless a device is open after it. */
    juce::Result restartAudio() override;
    /** Makes the device watcher: a lost device stops the active song, is reported and the device
        is reopened 1500 ms later; a returning one is switched back unless the active song records. */
    void watchDevices();

    [[nodiscard]] std::unique_ptr<NoticeReceiver> installNoticeReceiver (std::function<void (const juce::String&)>) override;
    std::function<bool (const juce::String&, std::function<void()>, std::function<void()>)> workerStarter() override;

private:
    // What the studio context's references name: made after it, and nothing reads them before.
    // Declared ahead of the members below, so that they still go after the workers and the watcher.
    PluginCatalogue ownPluginCatalogue;
    PluginScanJob ownPluginScanJob;
    ActiveSong ownActiveSong;

public:
    /** Shows a device notice in the receiver installed last that is still there; nowhere when none is. */
    std::function<void (const juce::String&)> notifyAll;

    std::unique_ptr<DeviceWatcher> deviceWatcher;
    /** Every window's and Setup's worker threads; the application waits for them at quit. */
    Workers workers;
    /** Delayed callbacks hold a weak reference and do nothing once the context has gone. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

private:
    /** The reopen after a device loss, owned so that a quit before it is due cancels it. */
    struct AudioRestart final : public juce::Timer
    {
        explicit AudioRestart (AppContext& c) : context (c) {}
        void timerCallback() override   { stopTimer(); (void) context.restartAudio(); }
        AppContext& context;
    };

    struct ReceiverStack;
    class InstalledReceiver;

    std::shared_ptr<ReceiverStack> receivers;
    AudioRestart audioRestart { *this };

    JUCE_DECLARE_NON_COPYABLE (AppContext)
};
} // namespace qm
