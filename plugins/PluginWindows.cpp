/*
 * Keeps one editor window per external plug-in, in a map keyed by the plug-in's item ID. open()
 * either raises the existing window or creates one and starts the timer, which drops windows whose
 * plug-in has left its list and stops once none remain. A title-bar close goes through the message
 * loop back to the map, guarded by a shared flag and the window's serial number.
 */
#include "plugins/PluginWindows.h"

#include "engine/plugins/ExternalPlugin.h"
#include "look/Palette.h"

namespace qm
{

PluginWindows::PluginWindows() = default;

// The flag is cleared first: a close already posted holds a plain pointer to this object, and on
// seeing the flag it returns without using it.
PluginWindows::~PluginWindows()
{
    *alive = false;
    windows.clear();
    stopTimer();
}

bool PluginWindows::open (eng::Plugin& plugin)
{
    auto* external = dynamic_cast<eng::ExternalPlugin*> (&plugin);

    if (external == nullptr || external->getAudioPluginInstance() == nullptr)
        return false;

    const auto id = plugin.itemID;

    if (auto found = windows.find (id); found != windows.end())
    {
        found->second->toFront (true);
        return true;
    }

    const auto serial = nextSerial++;

    auto close = [this, id, serial, flag = alive]
    {
        if (! *flag)
            return;

        // The ID may by now belong to a newer window: a close from serial 1 that finds serial 2
        // erases nothing.
        if (auto found = windows.find (id); found != windows.end() && found->second->serial == serial)
            windows.erase (found);
    };

    windows[id] = std::make_unique<Window> (plugin, serial, std::move (close));
    startTimerHz (2);
    return true;
}

void PluginWindows::closeAll()
{
    windows.clear();
    stopTimer();
}

PluginWindows::Window* PluginWindows::getWindow (eng::EditItemID id) const
{
    const auto found = windows.find (id);
    return found != windows.end() ? found->second.get() : nullptr;
}

void PluginWindows::timerCallback()
{
    for (auto i = windows.begin(); i != windows.end();)
    {
        // The window holds a counted reference to its plug-in, so it can still be asked after
        // leaving its list. erase() returns the next entry, which keeps the loop valid.
        if (i->second->getPlugin().getOwnerList() == nullptr)
            i = windows.erase (i);
        else
            ++i;
    }

    if (windows.empty())
        stopTimer();
}

//==============================================================================
PluginWindows::Window::Window (eng::Plugin& p, int serialNumber, std::function<void()> close)
    : juce::DocumentWindow (p.getName(), palette::panel, juce::DocumentWindow::closeButton, true),
      serial (serialNumber),
      plugin (&p),
      onClose (std::move (close))
{
    setUsingNativeTitleBar (true);

    // Relies on open() having checked that the plug-in is external and has an instance; both are
    // dereferenced here without a test.
    auto& instance = *dynamic_cast<eng::ExternalPlugin&> (p).getAudioPluginInstance();

    // createEditorIfNeeded hands back an editor that is already active, which this window would then
    // delete a second time: an editor open elsewhere gets the generic one here.
    juce::AudioProcessorEditor* editor = nullptr;

    if (instance.getActiveEditor() == nullptr)
        editor = instance.createEditorIfNeeded();

    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (instance);

    // The window now owns the editor and takes its size from it.
    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

PluginWindows::Window::~Window()
{
    // Deletes the editor while the plug-in is still referenced, because an editor must not outlive
    // its processor.
    clearContentComponent();
    onClose = nullptr;
    plugin = nullptr;
}

void PluginWindows::Window::closeButtonPressed()
{
    if (onClose == nullptr)
        return;

    // Emptying the member makes a second click return above. Posting the call keeps the window
    // from being deleted inside its own button callback.
    auto close = std::move (onClose);
    onClose = nullptr;
    juce::MessageManager::callAsync (std::move (close));
}

} // namespace qm
