#include "look/Fonts.h"
#include "look/Palette.h"
#include "plugins/PluginBrowser.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/plugins/PluginTestKit.h"

namespace qm::test
{

using namespace pluginkit;

/** The browser in a window of its own on the private X server, inside a drag-and-drop container,
    over a real catalogue and scan job (scanning through the test worker). */
class PluginBrowserTest : public CatalogueTest
{
protected:
    struct Host : public juce::Component, public juce::DragAndDropContainer
    {
        explicit Host (PluginBrowser& b) : browser (b)
        {
            addAndMakeVisible (browser);
            setBounds (100, 100, 320, 600);
            addToDesktop (0);
            setVisible (true);
        }

        void resized() override     { browser.setBounds (getLocalBounds()); }

        PluginBrowser& browser;
    };

    ScopedTheme theme;
    std::unique_ptr<PluginScanJob> job = std::make_unique<PluginScanJob> (*catalogue);
    std::unique_ptr<PluginBrowser> browser = std::make_unique<PluginBrowser> (*catalogue, *job);
    std::unique_ptr<Host> host = std::make_unique<Host> (*browser);
    PeerMouse mouse;

    /** Stores the two file lists as a scan leaves them, then makes the job and the browser anew over
        the catalogue that reads them. */
    void remakeWithLists (const juce::String& skipped, const juce::String& intelOnly)
    {
        host.reset();
        browser.reset();
        job.reset();
        storeValue (PluginCatalogue::skippedKey, skipped);
        storeValue (PluginCatalogue::intelOnlyKey, intelOnly);
        job = std::make_unique<PluginScanJob> (*catalogue);
        browser = std::make_unique<PluginBrowser> (*catalogue, *job);
        host = std::make_unique<Host> (*browser);
    }

    juce::TextButton& scanButton()
    {
        return *findChild<juce::TextButton> (*browser, [] (auto& b) { return b.getButtonText() != "Manage..."; });
    }

    juce::TextEditor& searchBox()       { return *findChild<juce::TextEditor> (*browser); }
    PluginBrowser::List& list()         { return *findChild<PluginBrowser::List> (*browser); }

    juce::StringArray rowNames()
    {
        juce::StringArray names;
        for (auto& t : list().getTypes())
            names.add (t.name);
        return names;
    }

    /** Runs the message loop until the browser's ticks have brought the state about. */
    static bool comesAbout (const std::function<bool()>& state)     { return pumpUntil (state, 3000); }

    void search (const juce::String& text)
    {
        searchBox().setText (text);
        pumpMessageLoop (50);
    }

    testing::AssertionResult summaryReads (const juce::String& text, juce::Colour colour = palette::faint)
    {
        return showsLine (*browser, { 12, 42, browser->getWidth() - 24, 20 }, text, uiFont (11.0f, 0), colour);
    }

    juce::Point<int> rowCentre (int row)    { return { 60, row * PluginBrowser::rowHeight + 20 }; }
};

TEST_F (PluginBrowserTest, SummaryButtonAndHelpFollowTheCatalogue)
{
    // The button is set by the first tick that finds the browser showing.
    ASSERT_TRUE (comesAbout ([&] { return scanButton().getButtonText().isNotEmpty(); }));
    EXPECT_EQ (scanButton().getButtonText(), "Scan for plugins");
    EXPECT_TRUE (scanButton().isEnabled());
    EXPECT_EQ (scanButton().findColour (juce::TextButton::buttonColourId), palette::accent);
    EXPECT_TRUE (summaryReads ("Your VST3 effects appear here once scanned."));
    const auto image = snapshot (*browser);
    EXPECT_GT (countPixels (image, { 22, 146, 276, 60 }, palette::faint, 40), 40) << "help text over the empty list";
    saveScreenshot (*browser, "qm-plugin-browser-empty.png");

    for (int i = 0; i < 12; ++i)
        known().addType (makeType ("Effect " + juce::String (i), "/p/e" + juce::String (i) + ".vst3"));
    known().addType (makeType ("Synth", "/p/s.vst3", true));
    remakeWithLists ("/p/a.vst3\n/p/b.vst3", "/p/arm.vst3");
    ASSERT_TRUE (comesAbout ([&] { return scanButton().getButtonText().isNotEmpty(); }));

    EXPECT_TRUE (summaryReads ("12 effects, 2 skipped, 1 Intel-only"));
    EXPECT_EQ (rowNames().size(), 12);
    EXPECT_EQ (scanButton().getButtonText(), "Scan again");
    EXPECT_EQ (scanButton().findColour (juce::TextButton::buttonColourId), palette::raised);
    saveScreenshot (*browser, "qm-plugin-browser.png");

    // One left, nothing skipped: singular, no parts for empty lists; a query that finds nothing
    // still counts it all and draws no help.
    known().clear();
    known().addType (makeType ("Room Reverb", "/p/r.vst3"));
    remakeWithLists ("", "");
    search ("nothing like it");
    EXPECT_TRUE (summaryReads ("1 effect"));
    EXPECT_TRUE (rowNames().isEmpty());
    EXPECT_EQ (countPixels (snapshot (*browser), { 22, 146, 276, 90 }, palette::faint, 40), 0);

    // The song records: no scan can start.
    bool mayScan = false;
    browser->canScan = [&] { return mayScan; };
    EXPECT_TRUE (comesAbout ([&] { return ! scanButton().isEnabled(); }));
    EXPECT_EQ (scanButton().getButtonText(), "Scan again");
    mouse.click (scanButton());
    EXPECT_FALSE (job->isScanning());
}

TEST_F (PluginBrowserTest, ScanningShowsProgressAndTheButtonAlwaysStops)
{
    temp.getChildFile ("Extra/HangOnScan.vst3").createDirectory();
    catalogue->addFolder (temp.getChildFile ("Extra"));
    bool mayScan = true;
    browser->canScan = [&] { return mayScan; };

    mouse.click (scanButton());
    ASSERT_TRUE (job->isScanning());
    EXPECT_EQ (scanButton().getButtonText(), "Stop scanning") << "changed at once, not at the next tick";

    ASSERT_TRUE (pumpUntil ([&] { return job->currentPluginName().isNotEmpty(); }, 5000 * childTimeScale));
    mayScan = false;
    const auto progress = "Checking " + job->currentPluginName() + "  0%";
    EXPECT_TRUE (comesAbout ([&] { return (bool) summaryReads (progress, palette::accent.brighter (0.3f)); }));
    EXPECT_TRUE (scanButton().isEnabled());
    EXPECT_EQ (scanButton().findColour (juce::TextButton::buttonColourId), palette::raised);

    const auto start = juce::Time::getMillisecondCounter();
    mouse.click (scanButton());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 900u);
    EXPECT_EQ (scanButton().getButtonText(), "Stop scanning") << "until the file in hand is done";

    ASSERT_TRUE (pumpUntil ([&] { return ! job->isScanning(); }, 5000 * childTimeScale));
    EXPECT_TRUE (comesAbout ([&] { return scanButton().getButtonText() == "Scan for plugins"; }));
    EXPECT_FALSE (scanButton().isEnabled());
    EXPECT_TRUE (summaryReads ("Your VST3 effects appear here once scanned."));
}

TEST_F (PluginBrowserTest, SearchSelectionDoubleClickAndDrag)
{
    for (auto [name, maker] : { std::pair { "Alpha Delay", "North" }, { "Bright EQ", "South Audio" }, { "Chorus", "Southwest" } })
    {
        auto t = makeType (name, juce::String ("/p/") + name + ".vst3");
        t.manufacturerName = maker;
        known().addType (t);
    }
    comesAbout ([&] { return rowNames().size() == 3; });
    ASSERT_EQ (rowNames(), juce::StringArray ({ "Alpha Delay", "Bright EQ", "Chorus" }));

    // Trimmed, case-blind, on the name and the maker only.
    const struct { const char* query; juce::StringArray rows; } searches[] = {
        { "  south ", { "Bright EQ", "Chorus" } },
        { "DELAY", { "Alpha Delay" } },
        { "VST3", {} },
        { "", { "Alpha Delay", "Bright EQ", "Chorus" } },
    };

    for (auto& s : searches)
    {
        search (s.query);
        EXPECT_EQ (rowNames(), s.rows) << s.query;
    }

    // A click selects; the selection follows the plug-in through searches while it is listed.
    mouse.click (list(), rowCentre (1));
    EXPECT_EQ (list().getSelectedRow(), 1);
    EXPECT_TRUE (pixelIs (snapshot (list()), 8, 60, palette::raisedHover));
    search ("south");
    EXPECT_EQ (list().getSelectedRow(), 0);
    search ("chorus");
    EXPECT_EQ (list().getSelectedRow(), -1);
    search ("");
    EXPECT_EQ (list().getSelectedRow(), -1);

    juce::StringArray added;
    int dragStarts = 0;
    browser->onAddPlugin = [&] (const juce::String& id) { added.add (id); };
    browser->onDragStart = [&] { ++dragStarts; };

    const auto chorus = list().getTypes()[2].createIdentifierString();
    mouse.doubleClick (list(), rowCentre (2));
    EXPECT_EQ (added, juce::StringArray ({ "plugin:" + chorus }));
    mouse.doubleClick (list(), { 60, 3 * PluginBrowser::rowHeight + 4 });     // below the rows
    EXPECT_EQ (added.size(), 1);

    // A drag from below the rows has no selection to carry.
    mouse.down (list(), { 60, 3 * PluginBrowser::rowHeight + 4 });
    mouse.drag (list(), { 80, 3 * PluginBrowser::rowHeight + 4 });
    mouse.up (list(), { 80, 3 * PluginBrowser::rowHeight + 4 });
    EXPECT_EQ (dragStarts, 0);

    // A row leaves with the mouse only once it has moved 6 pixels.
    const auto start = rowCentre (1);
    mouse.move (list(), start);
    mouse.down (list(), start);
    mouse.drag (list(), start + juce::Point<int> (5, 0));
    EXPECT_FALSE (host->isDragAndDropActive());
    mouse.drag (list(), start + juce::Point<int> (6, 0));
    EXPECT_TRUE (host->isDragAndDropActive());
    EXPECT_EQ (dragStarts, 1);
    EXPECT_EQ (host->getCurrentDragDescription().toString(), "effect:plugin:" + list().getTypes()[1].createIdentifierString());
    mouse.drag (list(), start + juce::Point<int> (20, 0));
    EXPECT_EQ (dragStarts, 1) << "never while a drag is active";
    mouse.up (list(), start + juce::Point<int> (20, 0));
    EXPECT_TRUE (pumpUntil ([&] { return ! host->isDragAndDropActive(); }, 2000));
}

TEST_F (PluginBrowserTest, APluginForgottenWithItsFolderDisappears)
{
    const auto folder = temp.getChildFile ("Plugs");
    catalogue->addFolder (folder);
    known().addType (makeType ("Inside", folder.getChildFile ("Inside.vst3").getFullPathName()));
    known().addType (makeType ("Outside", temp.getChildFile ("Else/Outside.vst3").getFullPathName()));
    comesAbout ([&] { return rowNames().size() == 2; });
    ASSERT_EQ (rowNames(), juce::StringArray ({ "Inside", "Outside" }));

    // One change more and one plug-in fewer: their sum is the same.
    catalogue->removeFolder (folder);
    comesAbout ([&] { return rowNames().size() == 1; });
    EXPECT_EQ (rowNames(), juce::StringArray ({ "Outside" }));
    EXPECT_TRUE (summaryReads ("1 effect"));
}

TEST_F (PluginBrowserTest, AHiddenBrowserWaitsAndCatchesUpWhenShown)
{
    browser->setVisible (false);
    known().addType (makeType ("Late", "/p/late.vst3"));
    pumpMessageLoop (600);
    EXPECT_TRUE (rowNames().isEmpty());

    browser->setVisible (true);
    comesAbout ([&] { return rowNames().size() == 1; });
    EXPECT_EQ (rowNames(), juce::StringArray ({ "Late" }));
}

} // namespace qm::test
