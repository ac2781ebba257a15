#pragma once

#include "look/DisplayClock.h"
#include "plugins/PluginScanJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

/** The studio window's Plugins tab: a scan button, "Manage...", a summary line, a search box and the
    external effects the catalogue offers. A double-click asks the owner to add a plug-in; a drag
    carries "effect:plugin:" + its identifier to the drop targets around it (a drag-and-drop
    container must enclose the browser).

    Message thread only. It polls the scan job and the catalogue four times a second while it is
    showing and rebuilds its list only when the scanning state, the catalogue's change count or the
    number of known plug-ins changed (each compared on its own, so a change that adds one to the
    count and takes one plug-in away still shows), or the search text. */
class PluginBrowser : public juce::Component
{
public:
    PluginBrowser (PluginCatalogue&, PluginScanJob&);
    ~PluginBrowser() override;

    /** Called with "plugin:" + the identifier of a double-clicked row. */
    std::function<void (const juce::String&)> onAddPlugin;
    /** Called right before a row drag starts. */
    std::function<void()> onDragStart;
    /** Called by "Manage...". */
    std::function<void()> onManage;
    /** When set and false, no scan can be started (a running one can still be stopped). */
    std::function<bool()> canScan;

    /** Rebuilds the rows and counts from the catalogue. */
    void refresh();

    /** "AU" for Audio Unit formats, else the format's name. */
    static juce::String formatLabel (const juce::PluginDescription&);

    static constexpr int rowHeight = 40;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The rows: a name line and a maker-and-format line each. */
    class List : public juce::Component
    {
    public:
        explicit List (PluginBrowser&);

        /** Keeps the selection on the same plug-in when it is among the new rows. */
        void setTypes (juce::Array<juce::PluginDescription>);

        const juce::Array<juce::PluginDescription>& getTypes() const noexcept    { return types; }
        int getSelectedRow() const noexcept                                     { return selectedRow; }

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

    private:
        PluginBrowser& owner;
        juce::Array<juce::PluginDescription> types;
        int selectedRow = -1;

        int rowAt (int y) const;

        JUCE_DECLARE_NON_COPYABLE (List)
    };

private:
    PluginCatalogue& catalogue;
    PluginScanJob& scanJob;
    juce::TextButton scanButton, manageButton { "Manage..." };
    juce::TextEditor searchBox;
    std::unique_ptr<List> list;
    juce::Viewport viewport;
    juce::String statusText;
    juce::Array<juce::PluginDescription> effects;
    int visibleCount = -1;
    int seenChangeCount = 0, seenKnownCount = 0;
    int skippedCount = 0, intelOnlyCount = 0;
    bool wasScanning = false;

    void poll();
    void scanButtonClicked();
    int knownCount() const;

    DisplayClock::Periodic polling { *this, 4, [this] { poll(); } };   // last: the first to go

    JUCE_DECLARE_NON_COPYABLE (PluginBrowser)
};

} // namespace qm
