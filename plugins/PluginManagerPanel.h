#pragma once

#include "plugins/PluginScanJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

/** The content of the "Plugins" dialog: a table of every known plug-in and of the files that were
    skipped or cannot run here, with Rescan, "Try skipped again", Hide/Show and the extra folders.
    A status line counts the known plug-ins or shows a scan's progress.

    Message thread only. Its timer runs whether or not it is showing; the rows are rebuilt when a
    scan ends, after Hide/Show and after a folder is removed. */
class PluginManagerPanel : public juce::Component,
                           public juce::TableListBoxModel,
                           private juce::Timer
{
public:
    PluginManagerPanel (PluginCatalogue&, PluginScanJob&);
    ~PluginManagerPanel() override;

    /** Opens the modal "Plugins" dialog, which deletes itself (and its panel) when closed; the
        returned window lets the caller bring an open one to the front. */
    static juce::DialogWindow* showDialog (PluginCatalogue&, PluginScanJob&);

    struct Row
    {
        juce::String name, maker, format, status;
        juce::PluginDescription description;
        bool known = false;
    };

    void rebuildRows();
    const std::vector<Row>& getRows() const noexcept    { return rows; }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    PluginCatalogue& catalogue;
    PluginScanJob& scanJob;
    juce::TableListBox table;
    juce::TextButton rescanButton { "Rescan" }, retryButton { "Try skipped again" }, hideButton { "Hide" },
                     addFolderButton { "Add folder..." }, foldersButton { "Folders" };
    std::vector<Row> rows;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String statusLine;
    bool wasScanning = false;

    void timerCallback() override;
    void updateHideButton (int row);
    void toggleHidden();
    void chooseFolder();
    void showFolders();

    JUCE_DECLARE_NON_COPYABLE (PluginManagerPanel)
};

} // namespace qm
