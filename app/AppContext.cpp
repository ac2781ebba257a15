#include "app/AppContext.h"

#include "app/QuillmereBehaviour.h"
#include "engine/devices/DeviceManager.h"
#include "song/Session.h"

namespace qm
{
struct AppContext::ReceiverStack
{
    std::vector<std::pair<int, std::function<void (const juce::String&)>>> entries;
    int nextId = 0;
};

class AppContext::InstalledReceiver final : public NoticeReceiver
{
public:
    InstalledReceiver (std::weak_ptr<ReceiverStack> s, int receiverId) : stack (std::move (s)), id (receiverId) {}

    ~InstalledReceiver() override
    {
        if (auto s = stack.lock())
            std::erase_if (s->entries, [this] (const auto& entry) { return entry.first == id; });
    }

private:
    std::weak_ptr<ReceiverStack> stack;
    const int id;

    JUCE_DECLARE_NON_COPYABLE (InstalledReceiver)
};

AppContext::AppContext (eng::Engine& e, eng::SafePropertiesFile& s)
    : StudioContext (e, s, ownPluginCatalogue, ownPluginScanJob, ownActiveSong),
      ownPluginCatalogue (e, PluginCatalogue::settingsFileFor (e)),
      ownPluginScanJob (ownPluginCatalogue),
      receivers (std::make_shared<ReceiverStack>())
{
    // One hook for the device watching to call; who answers it is decided by the receiver stack,
    // so a receiver that goes away hands the notices back to the one before it.
    notifyAll = [stack = std::weak_ptr<ReceiverStack> (receivers)] (const juce::String& text)
    {
        if (auto s = stack.lock(); s != nullptr && ! s->entries.empty())
        {
            auto receiver = s->entries.back().second;   // a copy: the receiver may remove itself
            receiver (text);
        }
    };

    if (auto* behaviour = dynamic_cast<QuillmereBehaviour*> (&engine.getEngineBehaviour()))
    {
        behaviour->shouldSkipPlugin = [this] (const juce::String& id) { return pluginCatalogue.crashedWhileLoading (id); };
        behaviour->beforePluginLoad = [this] (const juce::String& id) { pluginCatalogue.markLoading (id); };
    }

    watchDevices();
}

AppContext::~AppContext()
{
    audioRestart.stopTimer();
    deviceWatcher.reset();
    pluginScanJob.stop (3000);

    // The engine outlives the context; its gate must not reach the catalogue once that has gone.
    if (auto* behaviour = dynamic_cast<QuillmereBehaviour*> (&engine.getEngineBehaviour()))
    {
        behaviour->shouldSkipPlugin = nullptr;
        behaviour->beforePluginLoad = nullptr;
    }

    *alive = false;
}

void AppContext::restartAudio()
{
    if (auto* song = activeSong.getActive())
    {
        if (song->isRecording())
            return;

        song->stop();
    }

    auto& devices = engine.getDeviceManager().deviceManager;
    auto setup = devices.getAudioDeviceSetup();

    // A device that has gone cannot be reopened: the one that is still there goes on without it.
    if (auto* type = devices.getCurrentDeviceTypeObject())
    {
        type->scanForDevices();

        if (! type->getDeviceNames (true).contains (setup.inputDeviceName))
            setup.inputDeviceName = {};

        if (! type->getDeviceNames (false).contains (setup.outputDeviceName))
            setup.outputDeviceName = {};
    }

    devices.closeAudioDevice();

    if (devices.setAudioDeviceSetup (setup, true).isNotEmpty())
        devices.restartLastAudioDevice();
}

void AppContext::watchDevices()
{
    auto& devices = engine.getDeviceManager().deviceManager;
    deviceWatcher.reset();

    const auto lost = [this, &devices] (const juce::String& names)
    {
        if (auto* song = activeSong.getActive())
            song->stop();   // also while it records: its input or output has gone

        auto* open = devices.getCurrentAudioDevice();
        notifyAll (names + " was disconnected. "
                   + (open != nullptr ? "Now using " + open->getName() + "." : juce::String ("No audio device is available."))
                   + " Plug it back in and Quillmere will switch back.");

        audioRestart.startTimer (1500);
    };

    const auto back = [this, &devices] (const DeviceWatcher::Roles& roles)
    {
        if (auto* song = activeSong.getActive(); song != nullptr && song->isRecording())
            return;

        auto setup = devices.getAudioDeviceSetup();
        setup.inputDeviceName = roles.input;
        setup.outputDeviceName = roles.output;

        if (devices.setAudioDeviceSetup (setup, true).isNotEmpty())
            return;

        const auto names = roles.input == roles.output || roles.input.isEmpty() ? roles.output
                                                                                : roles.input + " and " + roles.output;
        notifyAll ("Switched back to " + names + ".");
    };

    deviceWatcher = std::make_unique<DeviceWatcher> (devices, lost, back);
}

std::unique_ptr<AppContext::NoticeReceiver> AppContext::installNoticeReceiver (std::function<void (const juce::String&)> receiver)
{
    const auto id = receivers->nextId++;
    receivers->entries.emplace_back (id, std::move (receiver));
    return std::make_unique<InstalledReceiver> (receivers, id);
}

std::function<bool (const juce::String&, std::function<void()>, std::function<void()>)> AppContext::workerStarter()
{
    return workers.starter();
}
} // namespace qm
