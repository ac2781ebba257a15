/*
 * Drives the plug-in manager panel as a user would, with real mouse clicks and key presses, and
 * checks its rows, buttons and painted status line. The fixture stores the skipped and Intel-only
 * lists, builds a scan job and a panel over the catalogue, and puts the panel on the desktop. The
 * panel catches up with the job on timed ticks, so the tests run the message loop until the
 * expected text shows instead of checking at once.
 */
#include "look/Fonts.h"
#include "look/Palette.h"
#include "plugins/PluginManagerPanel.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/plugins/PluginTestKit.h"

namespace qm::test
{

using namespace pluginkit;

/** The panel over a real catalogue and scan job, shown on the private X server. */
class PluginManagerPanelTest : public CatalogueTest
{
protected:
    ScopedTheme theme;
    std::unique_ptr<PluginScanJob> job;
    // Declared after the job it refers to, so it is destroyed first.
    std::unique_ptr<PluginManagerPanel> panel;
    PeerMouse mouse;

    /** Known types, then the two file lists as a scan leaves them; then the panel in a window. */
    void makePanel (const juce::String& skipped = {}, const juce::String& intelOnly = {})
    {
        // The old panel goes before the old job, since it holds a reference to it. Both lists are
        // then stored before the new pair is built, so the panel finds them from the start.
        panel.reset();
        job.reset();
        storeValue (PluginCatalogue::skippedKey, skipped);
        storeValue (PluginCatalogue::intelOnlyKey, intelOnly);
        job = std::make_unique<PluginScanJob> (*catalogue);
        panel = std::make_unique<PluginManagerPanel> (*catalogue, *job);
        panel->setTopLeftPosition (60, 60);
        panel->addToDesktop (0);
        panel->setVisible (true);
        // Waits for the status line to stop being the fixed text with nothing in front. A time-out
        // isn't reported here; it shows up in the later checks of the line.
        pumpUntil ([this] { return ! (bool) statusReads ({}); }, 3000);     // the first tick
    }

    juce::TextButton& button (const juce::String& label)
    {
        // The hide button changes its own label, so asking for "Hide" also finds it while it reads
        // "Show". The result is dereferenced unchecked: the label must exist.
        return *findChild<juce::TextButton> (*panel, [label] (auto& b) { return b.getButtonText() == label
                                                                               || (label == "Hide" && b.getButtonText() == "Show"); });
    }

    juce::TableListBox& table()     { return *findChild<juce::TableListBox> (*panel); }

    testing::AssertionResult statusReads (const juce::String& line, juce::Colour colour = palette::dim)
    {
        // Compares what is painted, not a stored string. Pass the line without its full stop: "3
        // plugins found" is looked for as "3 plugins found." followed by the fixed hint.
        return showsLine (*panel, { 12, 12, panel->getWidth() - 24, 20 },
                          line + ".  Plugins that fail or crash are skipped; Intel-only plugins can't run on this computer.",
                          uiFont (12.0f, 0), colour, palette::panel);
    }

    /** Runs the message loop until the panel's ticks have shown the line. */
    testing::AssertionResult comesToRead (const juce::String& line, juce::Colour colour = palette::dim)
    {
        pumpUntil ([&] { return (bool) statusReads (line, colour); }, 3000);
        // Checks once more after the wait, so that a time-out returns the assertion's own message
        // and not a bare false.
        return statusReads (line, colour);
    }

    void clickRow (int row)
    {
        auto& t = table();
        auto bounds = t.getRowPosition (row, true);
        // The row's bounds are relative to the table, as the click needs; x is fixed at 40 and y
        // is the row's middle.
        mouse.click (t, bounds.getCentre().withX (40));
    }

    // Not range-checked, so tests assert the number of rows first where it could be wrong.
    const PluginManagerPanel::Row& row (int i)      { return panel->getRows()[(size_t) i]; }
};

TEST_F (PluginManagerPanelTest, RowsShowKnownPluginsThenSkippedThenIntelOnlyFiles)
{
    // Added as Reverb, Hidden Delay, Synth but expected by name, so the panel must sort them.
    // Synth is also hidden, yet its instrument status is the one shown.
    auto hidden = makeType ("Hidden Delay", "/p/h.vst3");
    auto synth = makeType ("Synth", "/p/s.vst3", true);
    known().addType (makeType ("Reverb", "/p/r.vst3"));
    known().addType (hidden);
    known().addType (synth);
    catalogue->setHidden (hidden, true);
    catalogue->setHidden (synth, true);

    // The skipped list has one entry per line. A path is shown as its bare file name,
    // "/p/Crashy.vst3" as "Crashy", while an entry that isn't a path is shown whole.
    makePanel ("/p/Crashy.vst3\nVST3-odd-id", "/mac/ArmOnly.vst3");

    struct Expected { const char* name; const char* maker; const char* format; const char* status; bool known; };
    const Expected expected[] = {
        { "Hidden Delay", "Maker", "VST3", "Hidden from the Plugins tab", true },
        { "Reverb", "Maker", "VST3", "Ready", true },
        { "Synth", "Maker", "VST3", "Instrument (not used yet)", true },
        { "Crashy", "", "", "Failed or crashed while scanning: skipped", false },
        { "VST3-odd-id", "", "", "Failed or crashed while scanning: skipped", false },
        { "ArmOnly", "", "vst3", "Intel-only, not supported", false },
    };

    // Fatal on a mismatch, because the loop below indexes the rows by the expected count.
    ASSERT_EQ (panel->getRows().size(), std::size (expected));
    EXPECT_EQ (table().getNumRows(), (int) std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        const auto& r = row ((int) i);
        EXPECT_EQ (r.name, expected[i].name);
        EXPECT_EQ (r.maker, expected[i].maker);
        EXPECT_EQ (r.format, expected[i].format);
        EXPECT_EQ (r.status, expected[i].status);
        EXPECT_EQ (r.known, expected[i].known);
    }

    // File rows carry their status in the warning colour.
    const auto image = snapshot (*panel);
    // Header and row positions are relative to the table, while the snapshot is of the whole
    // panel, so both are shifted by the table's corner. Row 3 is Crashy, the first of the file
    // rows.
    const auto statusColumn = table().getHeader().getColumnPosition (3).translated (table().getX(), table().getY());
    const auto rowArea = table().getRowPosition (3, true).translated (table().getX(), table().getY());
    EXPECT_GT (countPixels (image, rowArea.withX (statusColumn.getX()).withWidth (200), palette::meterHot, 40), 20);
    // Counts the three known types, the hidden one and the instrument included, but none of the
    // three file rows.
    EXPECT_TRUE (comesToRead ("3 plugins found"));
    EXPECT_TRUE (button ("Try skipped again").isEnabled());
    saveScreenshot (*panel, "qm-plugin-manager.png");
}

TEST_F (PluginManagerPanelTest, HideAndShowKeepTheRowSelectedAndOnlyKnownRowsCanBeHidden)
{
    known().addType (makeType ("Reverb", "/p/r.vst3"));
    makePanel ("/p/Crashy.vst3");
    EXPECT_TRUE (comesToRead ("1 plugins found"));

    auto& hide = button ("Hide");
    // Nothing is selected yet, so there is nothing to hide.
    EXPECT_FALSE (hide.isEnabled());

    // Row 1 is the skipped file, which follows the single known plug-in.
    clickRow (1);
    EXPECT_FALSE (hide.isEnabled());
    EXPECT_EQ (hide.getButtonText(), "Hide");

    clickRow (0);
    ASSERT_TRUE (hide.isEnabled());

    mouse.click (hide);
    EXPECT_EQ (row (0).status, "Hidden from the Plugins tab");
    // Asks with a newly made description, so hiding must go by the plug-in's details and not by
    // the object.
    EXPECT_TRUE (catalogue->isHidden (makeType ("Reverb", "/p/r.vst3")));
    EXPECT_EQ (hide.getButtonText(), "Show");
    EXPECT_EQ (table().getSelectedRow (0), 0);
    EXPECT_TRUE (catalogue->visibleEffects().isEmpty());

    // The same button now reads "Show". The second click works without selecting again only
    // because the row stayed selected through the first.
    mouse.click (hide);
    EXPECT_EQ (row (0).status, "Ready");
    EXPECT_EQ (hide.getButtonText(), "Hide");
    EXPECT_EQ (table().getSelectedRow (0), 0);
    EXPECT_EQ (catalogue->visibleEffects().size(), 1);
}

TEST_F (PluginManagerPanelTest, ScanButtonsFollowTheJobAndTheRowsFollowTheScanWhenItEnds)
{
    makePanel();
    EXPECT_TRUE (comesToRead ("0 plugins found"));
    EXPECT_TRUE (panel->getRows().empty());
    EXPECT_TRUE (button ("Rescan").isEnabled());
    EXPECT_FALSE (button ("Try skipped again").isEnabled()) << "nothing skipped";

    // A scan started elsewhere (the browser) shows from the first tick.
    temp.getChildFile ("Extra/HangOnScan.vst3").createDirectory();
    // The folder's one entry hangs the scan worker, which keeps the scan running long enough to
    // check the panel in mid-scan.
    catalogue->addFolder (temp.getChildFile ("Extra"));
    job->start (false);
    // A name appears once the scan has reached a file; the status text expected below is built
    // from it.
    ASSERT_TRUE (pumpUntil ([&] { return job->currentPluginName().isNotEmpty(); }, 5000 * childTimeScale));
    // Still 0%, because the only file hasn't been finished.
    EXPECT_TRUE (comesToRead ("Checking " + job->currentPluginName() + "  0%", palette::accent.brighter (0.3f)));
    EXPECT_FALSE (button ("Rescan").isEnabled());
    EXPECT_FALSE (button ("Try skipped again").isEnabled());

    ASSERT_TRUE (pumpUntil ([&] { return ! job->isScanning(); }, 5000 * childTimeScale));
    EXPECT_TRUE (comesToRead ("0 plugins found"));
    // The status line can change before the rows are rebuilt, so the rows get a wait of their own.
    pumpUntil ([&] { return panel->getRows().size() == 1; }, 2000);
    ASSERT_EQ (panel->getRows().size(), 1u) << "rebuilt once the scan ended";
    EXPECT_EQ (row (0).status, "Failed or crashed while scanning: skipped");
    EXPECT_TRUE (button ("Try skipped again").isEnabled());
    EXPECT_TRUE (button ("Rescan").isEnabled());
}

TEST_F (PluginManagerPanelTest, TheDialogIsTitledPluginsAndEscapeClosesIt)
{
    job = std::make_unique<PluginScanJob> (*catalogue);
    // The dialog deletes itself when closed; the safe pointer then turns null, which the last
    // check waits for.
    juce::Component::SafePointer<juce::DialogWindow> dialog (PluginManagerPanel::showDialog (*catalogue, *job));
    ASSERT_NE (dialog.getComponent(), nullptr);
    pumpMessageLoop (200);

    EXPECT_EQ (dialog->getName(), "Plugins");
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_NE (dynamic_cast<PluginManagerPanel*> (dialog->getContentComponent()), nullptr);
    EXPECT_TRUE (dialog->isCurrentlyModal());

    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    // Sent through the native window's peer, so the key takes the same path as a real one,
    // keyboard focus included.
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 2000));
}

} // namespace qm::test
