#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace qm
{

/** The editor windows of one studio window's external plug-ins: at most one per plug-in, each a
    top-level window of its own, closed once no plug-in list holds its plug-in any more (checked
    twice a second while windows exist).

    Message thread only. A close from the title bar is posted and removes only the very window it
    came from: each window has a serial number of its own, so a close still pending after its window
    was replaced leaves the new one open. */
class PluginWindows : private juce::Timer
{
public:
    PluginWindows();
    ~PluginWindows() override;

    /** False, with nothing opened, for a built-in plug-in or an external one without an instance.
        Brings an open window to the front. */
    bool open (eng::Plugin&);

    /** Deletes every window at once. */
    void closeAll();

    class Window;

    /** The open window of a plug-in, or null. */
    Window* getWindow (eng::EditItemID) const;
    int getNumWindows() const noexcept                  { return (int) windows.size(); }

    /** One plug-in's editor: its own when it makes one, else the generic parameter editor (also when
        its editor is already open elsewhere). Resizable only when the editor allows it. */
    class Window : public juce::DocumentWindow
    {
    public:
        Window (eng::Plugin&, int serial, std::function<void()> onClose);
        ~Window() override;

        /** Posts the close once; the window is deleted on a later turn of the message loop. */
        void closeButtonPressed() override;

        eng::Plugin& getPlugin() const noexcept         { return *plugin; }
        const int serial;

    private:
        eng::Plugin::Ptr plugin;
        std::function<void()> onClose;

        JUCE_DECLARE_NON_COPYABLE (Window)
    };

private:
    std::map<eng::EditItemID, std::unique_ptr<Window>> windows;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    int nextSerial = 1;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (PluginWindows)
};

} // namespace qm
