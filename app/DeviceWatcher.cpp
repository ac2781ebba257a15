#include "app/DeviceWatcher.h"

namespace qm
{
DeviceWatcher::DeviceWatcher (juce::AudioDeviceManager& m,
                              std::function<void (const juce::String&)> lost,
                              std::function<bool (const Roles&)> back)
    : manager (m), onDevicesLost (std::move (lost)), onDevicesBack (std::move (back)), current (currentRoles())
{
    manager.addChangeListener (this);
}

DeviceWatcher::~DeviceWatcher()
{
    manager.removeChangeListener (this);
}

DeviceWatcher::Roles DeviceWatcher::currentRoles() const
{
    if (auto* device = manager.getCurrentAudioDevice(); device == nullptr || ! device->isOpen())
        return {};

    const auto setup = manager.getAudioDeviceSetup();
    return { setup.inputDeviceName, setup.outputDeviceName };
}

juce::StringArray DeviceWatcher::availableNames() const
{
    auto* type = manager.getCurrentDeviceTypeObject();

    if (type == nullptr)
        return {};

    type->scanForDevices();
    auto names = type->getDeviceNames (true);
    names.addArray (type->getDeviceNames (false));
    return names;
}

void DeviceWatcher::check()
{
    const auto now = currentRoles();
    const auto available = availableNames();

    // A device the manager still holds that is no longer open stopped working under its names.
    auto* device = manager.getCurrentAudioDevice();
    const auto stopped = device != nullptr && ! device->isOpen();

    // The manager keeps a device for as long as its own name is listed, and it is named after its
    // output: an input can vanish under it with the names unchanged.
    const auto listed = [&available] (const juce::String& name) { return name.isEmpty() || available.contains (name); };

    if (now == current && missing.isEmpty() && listed (now.input) && listed (now.output))
        return;

    // Names already missing were reported when they went.
    juce::StringArray gone;

    for (const auto& name : { current.input, current.output })
        if (name.isNotEmpty() && (! listed (name) || stopped) && ! missing.contains (name) && ! gone.contains (name))
            gone.add (name);

    if (! gone.isEmpty())
    {
        wanted = current;
        missing.strings.removeIf ([&available] (const juce::String& name) { return available.contains (name); });
        missing.addArray (gone);

        if (onDevicesLost != nullptr)
            onDevicesLost (gone.joinIntoString (" and "));
    }
    else if (! missing.isEmpty() && retryDue)
    {
        auto back = now;
        auto inUseAgain = false;
        juce::StringArray stillMissing;

        for (const auto& name : missing)
        {
            if (! available.contains (name))
            {
                stillMissing.add (name);
                continue;
            }

            // Opened again some other way (the reopen after the loss): offered all the same, to be told.
            if (name == now.input || name == now.output)
            {
                inUseAgain = true;
                continue;
            }

            if (name == wanted.input)
                back.input = name;

            if (name == wanted.output)
                back.output = name;
        }

        const auto offered = std::exchange (missing, stillMissing);

        // A switch that failed is offered again at the next look.
        if ((back != now || inUseAgain) && onDevicesBack != nullptr && ! onDevicesBack (back))
        {
            missing = offered;
            retryDue = false;
        }
    }

    current = currentRoles();

    if (missing.isEmpty())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (lookIntervalMs);
}
} // namespace qm
