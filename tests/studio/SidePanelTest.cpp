/*
 * Checks the effects browser beside the arrange view: its search, row colours, dragging and double
 * clicks, and the tabs above it. The list is read as plain text lines or by pixel, and input goes
 * in through the simulated mouse and keyboard. Searching and the end of a drag depend on posted
 * messages, so the helpers pump the message loop before the results are read. Row numbers used in
 * the tests belong to the unfiltered list, in which row 0 is the Chains heading and row 9 is
 * Reverb. The last test joins the panel to an effects rack and follows a drag from one to the
 * other.
 */
#include "tests/studio/StudioTestKit.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "look/Fonts.h"
#include "song/Selection.h"
#include "studio/EffectsRack.h"
#include "studio/SidePanel.h"

namespace qm::test
{

/** The side panel at 240 x 600 in a window of its own. */
class SidePanelTest : public StudioTest
{
protected:
    std::unique_ptr<SidePanel> panel;
    std::unique_ptr<HostWindow> host;

    // The panel needs no session. It is made after the base set-up and before the window that is
    // built around it.
    void SetUp() override
    {
        StudioTest::SetUp();
        panel = std::make_unique<SidePanel>();
        host = std::make_unique<HostWindow> (*panel, 240, 600);
    }

    void TearDown() override
    {
        // The window goes first because it holds the panel, and the base class is torn down last.
        host.reset();
        panel.reset();
        StudioTest::TearDown();
    }

    SidePanel::EffectList& list()   { return panel->getList(); }

    /** The rows as "# heading" and "label|detail|id" lines. */
    juce::StringArray rows()
    {
        juce::StringArray lines;

        for (const auto& row : list().getRows())
            lines.add (row.header ? "# " + row.label : row.label + "|" + row.detail + "|" + row.id);

        return lines;
    }

    // The same rows as above but headings alone and without the leading mark, so that a test can
    // compare the groups and their order.
    juce::StringArray headings()
    {
        juce::StringArray lines;

        for (const auto& row : list().getRows())
            if (row.header)
                lines.add (row.label);

        return lines;
    }

    /** Types into the search box through the keyboard and waits for the list to follow. */
    void search (const juce::String& text)
    {
        auto& box = panel->getSearchBox();
        // The click gives the box the keyboard focus before anything is typed.
        mouse.click (box, { 5, 5 });
        box.selectAll();
        mouse.key (box, juce::KeyPress (juce::KeyPress::backspaceKey));
        mouse.type (box, text);
        ASSERT_TRUE (pumpUntil ([&] { return box.getText() == text; }, 30000));

        // The box tells the list of a change through a posted message: once a message posted
        // after it has arrived, the list has followed, even when its rows stayed the same.
        auto followed = std::make_shared<bool> (false);
        // The flag is shared with the callback, so it stays valid even if the wait below gives up
        // before the message arrives.
        juce::MessageManager::callAsync ([followed] { *followed = true; });
        ASSERT_TRUE (pumpUntil ([&] { return *followed; }, 30000));
    }

    // Rows are 30 px high, so 15 px down is the middle: row 9 gives y = 285. The coordinates are
    // those of the list, not of the panel.
    juce::Point<int> rowCentre (int row)    { return { 100, row * SidePanel::EffectList::rowHeight + 15 }; }
};

TEST_F (SidePanelTest, TheSearchFiltersChainsAndEffectsByNameCategoryAndDescription)
{
    EXPECT_EQ (panel->getSearchBox().getTextToShowWhenEmpty(), "Search 31 effects");
    EXPECT_EQ (panel->getSearchBox().getBounds(), juce::Rectangle<int> (10, 42, 220, 26));
    EXPECT_EQ (panel->getViewport().getBounds(), juce::Rectangle<int> (0, 75, 240, 525));

    const auto all = rows();
    // One Chains heading with 7 chains, then 6 category headings with 31 effects, 45 rows in all.
    // That puts the chains in rows 1 to 7, the first category in row 8 and its first effect in row
    // 9.
    ASSERT_EQ (all.size(), 1 + 7 + 6 + 31);
    EXPECT_EQ (all[0], "# Chains");
    EXPECT_EQ (all[1], "Vocal|5 fx|chain:Vocal");
    EXPECT_EQ (all[8], "# Space");
    EXPECT_EQ (all[9], "Reverb|Room, plate and hall sounds|reverb");
    EXPECT_EQ (headings(), juce::StringArray ({ "Chains", "Space", "Tone", "Dynamics", "Modulation", "Drive & Amp", "Pitch & Utility" }));
    // 45 rows of 30 px plus 8 px of padding, which is 1358 and far more than the 525 px the
    // viewport shows.
    EXPECT_EQ (list().getHeight(), 45 * 30 + 8);
    EXPECT_FALSE (panel->getViewport().getHorizontalScrollBar().isVisible());

    struct Case { const char* typed; std::function<void()> check; };
    const Case cases[] {
        { "cha", [&]
          {
              // Every chain ("chain" holds the text), then the effects that hold it.
              const auto r = rows();
              // All seven chains are still listed here, so Bass DI keeps row 6 and the effects
              // begin after the category heading in row 8.
              EXPECT_EQ (r[0], "# Chains");
              EXPECT_EQ (r[6], "Bass DI|3 fx|chain:Bass DI");
              for (int i = 9; i < r.size(); ++i)
                  if (! r[i].startsWith ("# "))
                      EXPECT_TRUE (r[i].upToLastOccurrenceOf ("|", false, false).containsIgnoreCase ("cha")) << r[i];
          } },
        { "reverb", [&]
          {
              // A heading goes when nothing under it matches, for the chains as well as for a
              // category.
              EXPECT_FALSE (headings().contains ("Chains"));
              for (const auto& line : rows())
                  EXPECT_TRUE (line.startsWith ("# ") || line.containsIgnoreCase ("reverb")) << line;
              EXPECT_TRUE (rows().contains ("Reverb|Room, plate and hall sounds|reverb"));
              EXPECT_FALSE (headings().contains ("Drive & Amp"));
          } },
        { "zzz", [&] { EXPECT_TRUE (rows().isEmpty()); EXPECT_EQ (list().getHeight(), 8); } },
    };

    // The cases run in one panel, one search replacing the other. The last one matches nothing,
    // and the list shrinks to its 8 px of padding.
    for (const auto& c : cases)
    {
        search (c.typed);
        c.check();
    }

    search ("reverb");
    const auto trimmed = rows();
    search (" reverb ");
    EXPECT_EQ (rows(), trimmed) << "surrounding spaces do not count";
    search ("");
    // Clearing the box must bring back the full list in its first order.
    EXPECT_EQ (rows(), all);
    EXPECT_EQ (list().getWidth(), 232) << "a rebuild keeps the column's width";
    EXPECT_FALSE (panel->getViewport().getHorizontalScrollBar().isVisible());
}

TEST_F (SidePanelTest, RowDotsTakeTheirColourFromTheChainNameOrTheCategory)
{
    // The name is searched for words, and the last two entries fix which word wins: vocal comes
    // before bass, and bass before master. Capitals make no difference.
    const std::pair<const char*, juce::Colour> chains[] {
        { "Vocal", trackColour (1) }, { "Karaoke Voice", trackColour (5) }, { "Acoustic Guitar", trackColour (3) },
        { "Electric Crunch", trackColour (3) }, { "Bass DI", trackColour (2) }, { "Master Bus", palette::accent },
        { "LEAD VOCAL BASS", trackColour (1) }, { "Master Bass", trackColour (2) },
    };

    for (const auto& [name, colour] : chains)
        EXPECT_EQ (SidePanel::chainColour (name), colour) << name;

    // A category that is not known takes the same colour as Space.
    const std::pair<const char*, juce::uint32> categories[] {
        { "Space", 0xff3ddcc0 }, { "Tone", 0xff4aa3ff }, { "Dynamics", 0xffffb648 }, { "Modulation", 0xffc678dd },
        { "Drive & Amp", 0xffff7a59 }, { "Pitch & Utility", 0xffa3e635 }, { "Elsewhere", 0xff3ddcc0 },
    };

    for (const auto& [name, argb] : categories)
        EXPECT_EQ (SidePanel::categoryColour (name), juce::Colour (argb)) << name;

    const auto image = snapshot (list());
    // The dot is looked for 14 px into its row, so row 1 is read at y = 44 and row 9 at y = 284.
    EXPECT_TRUE (pixelIs (image, 17, 1 * 30 + 14, trackColour (1))) << "the Vocal chain's dot";
    EXPECT_TRUE (pixelIs (image, 17, 9 * 30 + 14, juce::Colour (0xff3ddcc0))) << "Reverb's dot";
}

TEST_F (SidePanelTest, ItemsDragTheirTextAfterShowingTheEffectsAndADoubleClickAddsThePayload)
{
    int shown = 0;
    juce::StringArray added;
    // The callback looks at the window while it runs, which proves the order: a drag begun first
    // would already be active here.
    panel->onShowEffects = [&]
    {
        EXPECT_FALSE (host->isDragAndDropActive()) << "the rack is shown before the drag starts";
        ++shown;
    };
    panel->onAdd = [&] (const juce::String& payload) { added.add (payload); };

    // The text dragged is the payload behind the word effect and a colon. A double click hands
    // over the payload without that prefix, as the end of the test shows.
    struct Case { int row; juce::String text; };
    const Case cases[] { { 1, "effect:chain:Vocal" }, { 9, "effect:reverb" } };

    for (const auto& c : cases)
    {
        const auto start = rowCentre (c.row);
        mouse.move (list(), start);
        mouse.down (list(), start);
        // Five pixels from the press is not yet a drag, and six is. This keeps a slightly shaky
        // click from starting one.
        mouse.drag (list(), start + juce::Point<int> (5, 0));
        EXPECT_FALSE (host->isDragAndDropActive());
        const auto shownBefore = shown;
        mouse.drag (list(), start + juce::Point<int> (6, 0));
        ASSERT_TRUE (host->isDragAndDropActive());
        EXPECT_EQ (shown, shownBefore + 1);
        EXPECT_EQ (host->getCurrentDragDescription().toString(), c.text);
        mouse.drag (list(), start + juce::Point<int> (20, 0));
        EXPECT_EQ (shown, shownBefore + 1) << "never while a drag is active";
        mouse.up (list(), start + juce::Point<int> (20, 0));
        // The window clears the drag a little after the release, so the next case must not begin
        // until it has.
        EXPECT_TRUE (pumpUntil ([&] { return ! host->isDragAndDropActive(); }, 30000));
    }

    // A heading neither drags nor adds.
    mouse.move (list(), rowCentre (0));
    mouse.down (list(), rowCentre (0));
    mouse.drag (list(), rowCentre (0) + juce::Point<int> (30, 0));
    EXPECT_FALSE (host->isDragAndDropActive());
    mouse.up (list(), rowCentre (0) + juce::Point<int> (30, 0));
    mouse.doubleClick (list(), rowCentre (0));
    // y = 1360 is below the last row, which ends at 45 * 30 = 1350. A click there must add nothing
    // and must not look up a row 45.
    mouse.doubleClick (list(), { 100, 44 * 30 + 40 });

    // The list is compared whole afterwards, so a payload from the heading or from below the rows
    // would show up beside these two.
    mouse.doubleClick (list(), rowCentre (1));
    mouse.doubleClick (list(), rowCentre (9));
    EXPECT_EQ (added, juce::StringArray ({ "chain:Vocal", "reverb" }));
}

TEST_F (SidePanelTest, PressingAHeadingClearsTheHighlight)
{
    mouse.click (list(), rowCentre (9));
    EXPECT_EQ (list().getPressedRow(), 9);
    // Read near the right and close to the top of the row, at y = 274, to hit the row's background
    // rather than its text.
    EXPECT_TRUE (pixelIs (snapshot (list()), 200, 9 * 30 + 4, palette::raisedHover));

    mouse.click (list(), rowCentre (8));
    // -1 stands for no pressed row. A heading takes the highlight away and does not get one
    // itself.
    EXPECT_EQ (list().getPressedRow(), -1);
    EXPECT_FALSE (pixelIs (snapshot (list()), 200, 9 * 30 + 4, palette::raisedHover));
}

TEST_F (SidePanelTest, TabsSwitchOnReleaseInTheStripAndShowTheirComponentOrAPlaceholder)
{
    // Held by a pointer so that it can be deleted while its tab is the current one.
    auto drums = std::make_unique<juce::Component>();
    juce::Component plugins;
    panel->setTabContent (1, &plugins);
    panel->setTabContent (2, drums.get());
    // Handing a component to a tab that is not current must not show it.
    EXPECT_FALSE (plugins.isVisible());

    // The underline sits under the current tab, in the accent.
    EXPECT_TRUE (pixelIs (snapshot (*panel), 30, 33, palette::accent));

    // A press in the strip and a release below it switches nothing.
    mouse.move (*panel, { 90, 15 });
    mouse.down (*panel, { 90, 15 });
    // The switch happens on release, and the release must still be inside the strip. At y = 50 it
    // is below it.
    mouse.up (*panel, { 90, 50 });
    EXPECT_EQ (panel->getCurrentTab(), 0);

    // The four tabs share 240 px, 60 px each, so their middles are at x = 30, 90, 150 and 210.
    mouse.click (*panel, { 90, 15 });
    EXPECT_EQ (panel->getCurrentTab(), 1);
    EXPECT_TRUE (plugins.isVisible());
    EXPECT_EQ (plugins.getBounds(), juce::Rectangle<int> (1, 35, 239, 565));
    EXPECT_FALSE (panel->getSearchBox().isVisible());
    EXPECT_FALSE (panel->getViewport().isVisible());
    EXPECT_TRUE (pixelIs (snapshot (*panel), 90, 33, palette::accent));
    EXPECT_FALSE (pixelIs (snapshot (*panel), 30, 33, palette::accent));

    // A tab component that is deleted leaves the placeholder.
    mouse.click (*panel, { 150, 15 });
    EXPECT_EQ (panel->getCurrentTab(), 2);
    EXPECT_TRUE (drums->isVisible());
    // The panel is not told about this. It has to notice by itself that the component is gone and
    // must not use the old pointer.
    drums.reset();
    // The top of the placeholder block, 155 px high and centred in the panel: 445 / 2 gives 222 in
    // whole pixels, so its title line starts at y = 263.
    const auto b = (600 - 155) / 2;
    EXPECT_TRUE (showsLine (*panel, { 20, b + 41, 200, 20 }, "Drum styles", uiFont (13.0f, 2), palette::text, palette::panel,
                            juce::Justification::centred));

    mouse.click (*panel, { 210, 15 });
    EXPECT_EQ (panel->getCurrentTab(), 3);
    EXPECT_TRUE (showsLine (*panel, { 20, b + 41, 200, 20 }, "Song files", uiFont (13.0f, 2), palette::text, palette::panel,
                            juce::Justification::centred));
    saveScreenshot (*panel, "side-panel-files.png");

    // Emptying a tab takes its component out.
    panel->setTabContent (1, nullptr);
    // The component is taken out of the panel but not deleted, as the panel does not own what a
    // tab shows.
    EXPECT_EQ (plugins.getParentComponent(), nullptr);

    mouse.click (*panel, { 30, 15 });
    EXPECT_TRUE (panel->getSearchBox().isVisible());
}

TEST_F (SidePanelTest, AFilteredListLooksAsSpecified)
{
    search ("delay");
    saveScreenshot (*panel, "side-panel-filtered.png");
    ASSERT_FALSE (rows().isEmpty());
    // The row stores its heading in mixed case and the list draws it in capitals, so the text is
    // converted before it is compared.
    EXPECT_TRUE (showsLine (list(), { 14, 8, list().getWidth() - 28, 22 }, headings()[0].toUpperCase(), capsFont (9.5f), palette::faint));
}

/** The rack and the side panel side by side in one window, as the studio shows them. */
TEST_F (StudioTest, ADragFromTheSidePanelDropsBetweenTwoRackCards)
{
    addTracks ({ "Guitar" });
    // With -1 the effect goes to the end of the rack, so the order before the drop is delay, eq.
    ASSERT_NE (s->addEffect ({ 0, {} }, "delay", -1), nullptr);
    ASSERT_NE (s->addEffect ({ 0, {} }, "eq", -1), nullptr);
    // Clears the steps of the set-up, so that the drop is the one step left to find.
    clearUndo();

    Selection selection;
    selection.selectTrack (0);
    juce::Component both;
    EffectsRack rack (*s, selection);
    SidePanel side;
    both.addAndMakeVisible (rack);
    both.addAndMakeVisible (side);
    // One window holds both components, because the drag has to pass from the list to the rack
    // inside the same drag container.
    HostWindow host (both, 1140, 600);
    rack.setBounds (0, 0, 900, 230);
    side.setBounds (900, 0, 240, 600);

    int shown = 0;
    side.onShowEffects = [&] { ++shown; };
    auto& list = side.getList();
    const juce::Point<int> reverbRow { 100, 9 * 30 + 15 };
    mouse.move (list, reverbRow);
    mouse.down (list, reverbRow);
    // Ten pixels to the left, towards the rack, is enough to start the drag.
    mouse.drag (list, reverbRow + juce::Point<int> (-10, 0));
    ASSERT_TRUE (host.isDragAndDropActive());

    // Over the gap between the two cards, then released there.
    const auto gap = list.getLocalPoint (&rack, juce::Point<int> (rack.getCardsX() + 158 - 4, rack.getCardsY() + 20));
    // The points are in the list's coordinates, since the mouse was pressed there, although they
    // lie over the rack. The first move ends 5 px off the target so that the second is a real
    // movement.
    mouse.drag (list, gap + juce::Point<int> (0, 5));
    mouse.drag (list, gap);
    // Index 1 means between the first card and the second. The release has to wait for it, because
    // the rack updates its target as messages are handled.
    ASSERT_TRUE (pumpUntil ([&] { return rack.getHoverIndex() == 1; }));
    mouse.up (list, gap);
    ASSERT_TRUE (pumpUntil ([&] { return ! host.isDragAndDropActive(); }));

    EXPECT_EQ (shown, 1);
    // The drop inserts between the two existing effects instead of adding at the end, and it
    // counts as one undo step.
    EXPECT_EQ (effectIds (*s, { 0, {} }), juce::StringArray ({ "delay", "reverb", "eq" }));
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Add effect" }));
    EXPECT_EQ (rack.getHoverIndex(), -1);
}

} // namespace qm::test
