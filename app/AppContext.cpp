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

namespace
{
    /** The device the user chose, as the device manager keeps it: what a device that went leaves behind. */
    juce::AudioDeviceManager::AudioDeviceSetup withChosenNames (juce::AudioDeviceManager& devices,
                                                                juce::AudioDeviceManager::AudioDeviceSetup setup)
    {
        if (auto chosen = devices.createStateXml(); chosen != nullptr
             && chosen->getStringAttribute ("deviceType") == devices.getCurrentAudioDeviceType())
        {
            const auto both = chosen->getStringAttribute ("audioDeviceName");
            setup.inputDeviceName = both.isNotEmpty() ? both : chosen->getStringAttribute ("audioInputDeviceName");
            setup.outputDeviceName = both.isNotEmpty() ? both : chosen->getStringAttribute ("audioOutputDeviceName");
        }

        return setup;
    }

    juce::String restartFailure (juce::AudioIODeviceType* type, const juce::StringArray& missing, const juce::String& unopened)
    {
        if (type != nullptr && type->getTypeName() == "JACK" && type->getDeviceNames (true).isEmpty()
             && type->getDeviceNames (false).isEmpty())
            return "Couldn't restart audio: the JACK server isn't running. Start it, then try again.";

        if (missing.size() > 1)
            return "Couldn't restart audio: " + missing.joinIntoString (" and ") + " aren't connected. Connect them, then try again.";

        if (missing.size() == 1)
            return "Couldn't restart audio: " + missing[0] + " isn't connected. Connect it, then try again.";

        if (unopened.isNotEmpty())
            return "Couldn't restart audio: " + unopened + " didn't open. Check that no other program is using it, then try again.";

        return "Couldn't restart audio: no audio device is chosen. Choose one in Audio Settings.";
    }
}

juce::Result AppContext::restartAudio()
{
    if (auto* song = activeSong.getActive())
    {
        if (song->isRecording())
            return juce::Result::fail ("Couldn't restart audio during a take. Stop recording, then try again.");

        song->stop();
    }

    auto& devices = engine.getDeviceManager().deviceManager;
    auto* open = devices.getCurrentAudioDevice();
    auto setup = devices.getAudioDeviceSetup();

    // A device that stopped working (or was already let go of) is reopened as the user chose it.
    if (open == nullptr || ! open->isOpen())
        setup = withChosenNames (devices, setup);

    // A device that has gone cannot be reopened: the one that is still there goes on without it.
    juce::StringArray missing;
    auto* type = devices.getCurrentDeviceTypeObject();

    if (type != nullptr)
    {
        type->scanForDevices();

        for (auto* name : { &setup.inputDeviceName, &setup.outputDeviceName })
        {
            if (name->isNotEmpty() && ! type->getDeviceNames (name == &setup.inputDeviceName).contains (*name))
            {
                missing.addIfNotAlreadyThere (*name);
                name->clear();
            }
        }
    }

    devices.closeAudioDevice();

    if (setup.inputDeviceName.isEmpty() && setup.outputDeviceName.isEmpty())
        devices.setAudioDeviceSetup (setup, missing.isEmpty());   // with devices gone, what was chosen stays chosen
    else if (devices.setAudioDeviceSetup (setup, true).isNotEmpty())
        devices.restartLastAudioDevice();

    if (auto* device = devices.getCurrentAudioDevice(); device != nullptr && device->isOpen())
        return juce::Result::ok();

    return juce::Result::fail (restartFailure (type, missing, setup.outputDeviceName.isNotEmpty() ? setup.outputDeviceName : setup.inputDeviceName));
}

void AppContext::watchDevices()
{
    auto& devices = engine.getDeviceManager().deviceManager;
    deviceWatcher.reset();

    const auto lost = [this, &devices] (const juce::String& names)
    {
        if (auto* song = activeSong.getActive())
            song->stop();   // also while it records: its input or output has gone

        // A device that stopped working may still be the manager's until the reopen: it is not in use.
        auto* open = devices.getCurrentAudioDevice();
        const auto inUse = open != nullptr && open->isOpen();
        const auto notice = names + " was disconnected. "
                          + (inUse ? "Now using " + open->getName() + "." : juce::String ("No audio device is available."))
                          + " Plug it back in and Quillmere will switch back.";
        juce::Logger::writeToLog (notice);
        notifyAll (notice);

        audioRestart.startTimer (1500);
    };

    const auto back = [this, &devices] (const DeviceWatcher::Roles& roles)
    {
        if (auto* song = activeSong.getActive(); song != nullptr && song->isRecording())
            return true;   // not switched back, and not later either

        const auto previous = devices.getAudioDeviceSetup();
        auto* before = devices.getCurrentAudioDevice();
        const auto wasWorking = before != nullptr && before->isOpen();
        const auto inUse = wasWorking && previous.inputDeviceName == roles.input && previous.outputDeviceName == roles.output;
        auto setup = previous;
        setup.inputDeviceName = roles.input;
        setup.outputDeviceName = roles.output;

        // Already open again (the reopen after the loss found them): only the notice is left.
        if (! inUse)
        {
            // A device that stopped working under these names is let go of before they open again.
            devices.closeAudioDevice();

            if (devices.setAudioDeviceSetup (setup, true).isNotEmpty())
            {
                // What worked plays on; with nothing working, the next look tries again.
                if (! wasWorking)
                    return false;

                devices.setAudioDeviceSetup (previous, false);
                return true;
            }
        }

        audioRestart.stopTimer();   // nothing left to reopen
        const auto names = roles.input == roles.output || roles.input.isEmpty() ? roles.output
                                                                                : roles.input + " and " + roles.output;
        juce::Logger::writeToLog ("Switched back to " + names + ".");
        notifyAll ("Switched back to " + names + ".");
        return true;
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
