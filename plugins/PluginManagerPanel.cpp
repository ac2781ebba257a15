/*
 * Shows the catalogue's plug-in lists as table rows and turns button clicks into catalogue changes
 * or scan starts. rebuildRows() takes a snapshot of the lists, and the table's callbacks work on
 * that copy by row number, so a catalogue change shows only after the next rebuild. A running scan
 * does not call this panel: a timer polls the job four times a second, refreshes the buttons and
 * the status line, and rebuilds the rows once it sees the scan end. The folder chooser and the
 * folder menu answer later, when the panel may be closed, so their callbacks hold safe pointers.
 */
#include "plugins/PluginManagerPanel.h"

#include "look/Fonts.h"
#include "look/ModalDialog.h"
#include "look/Palette.h"
#include "plugins/PluginBrowser.h"

namespace qm
{

namespace
{
    // Begins with a full stop because paint() joins it straight onto the status line: "12 plugins
    // found.  Plugins that fail...".
    constexpr const char* fixedSentence = ".  Plugins that fail or crash are skipped; Intel-only plugins can't run on this computer.";
}

// Keeps references to both arguments, so the catalogue and the scan job must outlive the panel.
PluginManagerPanel::PluginManagerPanel (PluginCatalogue& c, PluginScanJob& j)
    : catalogue (c), scanJob (j)
{
    table.setModel (this);
    addAndMakeVisible (table);
    table.setColour (juce::ListBox::backgroundColourId, palette::well);
    table.setRowHeight (26);

    const auto flags = juce::TableHeaderComponent::defaultFlags;
    auto& header = table.getHeader();
    // paintCell() tells the columns apart by these ids, 1 to 4, so the two must change together.
    // After the id come the width, the least width and the greatest, where -1 sets no limit.
    header.addColumn ("Name", 1, 260, 30, -1, flags);
    header.addColumn ("Maker", 2, 160, 30, -1, flags);
    header.addColumn ("Format", 3, 70, 30, -1, flags);
    header.addColumn ("Status", 4, 240, 30, -1, flags);

    for (auto* b : { &rescanButton, &retryButton, &hideButton, &addFolderButton, &foldersButton })
    {
        addAndMakeVisible (b);
        // Clicking a button leaves the keyboard focus where it was, for example in the table.
        b->setWantsKeyboardFocus (false);
    }

    // A click that lands before the timer has disabled the button does no harm, since start()
    // returns at once while a scan is running.
    rescanButton.onClick = [this] { scanJob.start (false); };
    retryButton.onClick = [this] { scanJob.start (true); };
    hideButton.onClick = [this] { toggleHidden(); };
    addFolderButton.onClick = [this] { chooseFolder(); };
    foldersButton.onClick = [this] { showFolders(); };
    // Nothing is selected yet; updateHideButton() enables it once a known plug-in's row is.
    hideButton.setEnabled (false);

    setSize (820, 520);
    rebuildRows();
    startTimerHz (4);
}

PluginManagerPanel::~PluginManagerPanel()
{
    // The rows are declared after the table and so are destroyed before it; once detached, the
    // table can no longer ask for them.
    table.setModel (nullptr);
}

juce::DialogWindow* PluginManagerPanel::showDialog (PluginCatalogue& c, PluginScanJob& j)
{
    return ModalDialog::launch ("Plugins", palette::panel, std::make_unique<PluginManagerPanel> (c, j), true, true);
}

// Lists the known plug-ins first, then the skipped files, then the Intel-only ones. Rows of the
// first group alone carry a description and the known flag, which Hide/Show depends on.
void PluginManagerPanel::rebuildRows()
{
    rows.clear();

    for (const auto& d : catalogue.allTypes())
    {
        Row row { d.name, d.manufacturerName, PluginBrowser::formatLabel (d), {}, d, true };
        // Being an instrument is tested first, so a hidden instrument still reads "Instrument (not
        // used yet)".
        row.status = d.isInstrument ? "Instrument (not used yet)"
                   : catalogue.isHidden (d) ? "Hidden from the Plugins tab"
                   : "Ready";
        rows.push_back (std::move (row));
    }

    // An entry may be a path or some other identifier, and only an absolute path is shortened:
    // "/usr/lib/vst3/Echo.vst3" shows as "Echo", while a plain "Echo" stays as it is.
    for (const auto& entry : catalogue.skippedList())
        rows.push_back ({ juce::File::isAbsolutePath (entry) ? juce::File (entry).getFileNameWithoutExtension() : entry,
                          {}, {}, "Failed or crashed while scanning: skipped", {}, false });

    for (const auto& entry : catalogue.intelOnlyList())
    {
        // Cuts after the last "/" and then after the last "\", so paths in either style end as a
        // bare file name; an entry with neither stays whole.
        const auto fileName = entry.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
        // "Echo.vst3" has its dot at 4 and splits into the name "Echo" and the format "vst3". With
        // no dot, or only a leading one, the whole text is the name and the format stays empty.
        const auto dot = fileName.lastIndexOfChar ('.');
        rows.push_back ({ dot > 0 ? fileName.substring (0, dot) : fileName, {},
                          dot > 0 ? fileName.substring (dot).trimCharactersAtStart (".") : juce::String(),
                          "Intel-only, not supported", {}, false });
    }

    // Makes the table ask getNumRows() again; without it the table would go on using the old row
    // count.
    table.updateContent();
    repaint();
}

int PluginManagerPanel::getNumRows()
{
    return (int) rows.size();
}

void PluginManagerPanel::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    g.fillAll (rowIsSelected ? palette::raisedHover : (rowNumber % 2 == 1 ? palette::panel : palette::well));
}

void PluginManagerPanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // A table may ask for cells beyond the last row, so the number is checked before it is used as
    // an index.
    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return;

    const auto& row = rows[(size_t) rowNumber];
    const auto& text = columnId == 1 ? row.name : columnId == 2 ? row.maker : columnId == 3 ? row.format : row.status;
    // Only the status of a skipped or Intel-only row gets the warning colour; a known plug-in's
    // status is dimmed like its maker and format.
    const auto isStatus = columnId != 1 && columnId != 2 && columnId != 3;

    g.setColour (isStatus && ! row.known ? palette::meterHot : columnId == 1 ? palette::text : palette::dim);
    g.setFont (uiFont (12.0f, columnId == 1 ? 1 : 0));
    g.drawText (text, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginManagerPanel::selectedRowsChanged (int lastRowSelected)
{
    updateHideButton (lastRowSelected);
}

void PluginManagerPanel::updateHideButton (int row)
{
    // The range check comes first, so -1 (no selection) or a row past the end never indexes the
    // rows and simply disables the button.
    const auto known = juce::isPositiveAndBelow (row, (int) rows.size()) && rows[(size_t) row].known;
    hideButton.setEnabled (known);
    // The label names what a click will do, so a hidden plug-in offers "Show".
    hideButton.setButtonText (known && catalogue.isHidden (rows[(size_t) row].description) ? "Show" : "Hide");
}

void PluginManagerPanel::toggleHidden()
{
    const auto row = table.getSelectedRow (0);

    if (! juce::isPositiveAndBelow (row, (int) rows.size()) || ! rows[(size_t) row].known)
        return;

    const auto description = rows[(size_t) row].description;
    catalogue.setHidden (description, ! catalogue.isHidden (description));
    rebuildRows();
    table.selectRow (row, false, true);
    // Selecting a row that is already selected raises no selection callback, so the new label is
    // set directly.
    updateHideButton (row);
}

void PluginManagerPanel::chooseFolder()
{
    // Held in a member because launchAsync() returns at once and the chooser must live until the
    // user has answered.
    chooser = std::make_unique<juce::FileChooser> ("Add a folder to search for plugins",
                                                   juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                   juce::String(), true, false);

    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [safe = juce::Component::SafePointer<PluginManagerPanel> (this)] (const juce::FileChooser& fc)
                          {
                              const auto folder = fc.getResult();

                              // The pointer is null once the panel has closed; a cancelled chooser
                              // gives a file that is no directory.
                              if (safe == nullptr || ! folder.isDirectory())
                                  return;

                              safe->catalogue.addFolder (folder);
                              // No rebuild is needed here: the timer does it when the scan ends.
                              safe->scanJob.start (false);
                          });
}

void PluginManagerPanel::showFolders()
{
    // The menu's callback gets its own copy of this list, so a chosen number still means the
    // folder that was shown, even if the catalogue's list has changed since.
    const auto folders = catalogue.extraFolders();
    juce::PopupMenu menu;
    menu.addSectionHeader ("Extra folders (click to remove)");

    if (folders.isEmpty())
        menu.addItem (1, "None yet: the standard plugin folders are always searched", false);

    // Ids start at 1 because a dismissed menu answers 0; the callback turns that into -1, which
    // its range check rejects.
    for (int i = 0; i < folders.size(); ++i)
        menu.addItem (i + 1, folders.getReference (i).getFullPathName());

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&foldersButton),
                        [safe = juce::Component::SafePointer<PluginManagerPanel> (this), folders] (int chosen)
                        {
                            if (safe == nullptr || ! juce::isPositiveAndBelow (chosen - 1, folders.size()))
                                return;

                            safe->catalogue.removeFolder (folders.getReference (chosen - 1));
                            safe->rebuildRows();
                        });
}

void PluginManagerPanel::timerCallback()
{
    // Read once, so the buttons, the text and the end-of-scan test below agree within one tick.
    const auto scanning = scanJob.isScanning();
    rescanButton.setEnabled (! scanning);
    retryButton.setEnabled (! scanning && ! catalogue.skippedList().isEmpty());

    // For example, a progress of 0.426 reads "Checking Echo  43%".
    const auto line = scanning ? "Checking " + scanJob.currentPluginName() + "  "
                                     + juce::String (juce::roundToInt (scanJob.getProgress() * 100.0f)) + "%"
                               : juce::String (catalogue.getNumKnownTypes()) + " plugins found";

    // The scanning state is compared as well as the text because paint() picks the line's colour
    // by it.
    if (line != statusLine || scanning != wasScanning)
    {
        statusLine = line;
        repaint();
    }

    // Must run before wasScanning is updated below, or the change from scanning to idle would be
    // lost and the table would keep its old rows.
    if (wasScanning && ! scanning)
        rebuildRows();

    wasScanning = scanning;
}

void PluginManagerPanel::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);
    g.setFont (uiFont (12.0f, 0));
    g.setColour (scanJob.isScanning() ? palette::accent.brighter (0.3f) : palette::dim);
    // The limits keep the rectangle from going negative in a tiny window: a height of 30 leaves 6
    // pixels for the line, and a height of 10 leaves none.
    g.drawText (statusLine + fixedSentence,
                juce::Rectangle<int> (12, 12, juce::jmax (0, getWidth() - 24), juce::jmax (0, juce::jmin (20, getHeight() - 24))),
                juce::Justification::centredLeft, true);
}

void PluginManagerPanel::resized()
{
    auto area = getLocalBounds().reduced (12);

    auto bottom = area.removeFromBottom (30);
    rescanButton.setBounds (bottom.removeFromLeft (90));
    bottom.removeFromLeft (6);
    retryButton.setBounds (bottom.removeFromLeft (140));
    bottom.removeFromLeft (6);
    hideButton.setBounds (bottom.removeFromLeft (70));
    // Taken from the right edge inwards, so "Folders" ends up outermost with "Add folder..."
    // beside it.
    foldersButton.setBounds (bottom.removeFromRight (80));
    bottom.removeFromRight (6);
    addFolderButton.setBounds (bottom.removeFromRight (110));

    area.removeFromBottom (10);
    // Leaves room for the status line, which paint() draws from 12 to 32 pixels down; the table
    // starts at 12 + 24 = 36.
    area.removeFromTop (24);
    table.setBounds (area);
}

} // namespace qm
