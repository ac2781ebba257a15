/*
 * Tests the effects rack from selection to sound chain: the selection and the Master button decide
 * the chosen chain, and menus, clicks, card drags and drops then edit that chain through the
 * session. Checks read the chain, the undo list, the collected notices and the painted pixels. The
 * rack learns of selection changes through the message loop and of edits made behind its back on a
 * tick, so a test pumps or calls tickForTesting() before it looks. The last test stands outside
 * the fixture because it needs an engine whose plug-in loads pass through the load gate.
 */
#include "tests/studio/StudioTestKit.h"

#include "effects/Effect.h"
#include "engine/model/AudioTrack.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "effects/EffectCatalogue.h"
#include "look/DragText.h"
#include "look/Fonts.h"
#include "song/Selection.h"
#include "studio/EffectsRack.h"
#include "tests/plugins/GatedProgram.h"
#include "tests/plugins/PluginTestKit.h"

namespace qm::test
{

namespace
{
    // The result points into the menu passed in, so that menu must outlive it. Nested calls on a
    // temporary addMenu() work because the temporary lives to the end of the whole expression.
    const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu != nullptr)
                return it.getItem().subMenu.get();

        // A missing submenu is recorded as a failure without ending the test. The static empty
        // menu gives callers something valid to dereference, so a nested lookup fails in the same
        // way and does not crash.
        ADD_FAILURE() << "no submenu " << text;
        static const juce::PopupMenu none;
        return &none;
    }

    /** The fixture plug-in's description, found in a copy of its bundle in the folder. */
    std::unique_ptr<juce::PluginDescription> fixtureType (eng::Engine& engine, const juce::File& folder)
    {
        // The array owns the descriptions it is given and deletes them on return, so the caller
        // gets a copy, or null when nothing was found.
        juce::OwnedArray<juce::PluginDescription> found;
        engine.getPluginManager().pluginFormatManager.getFormat (0)->findAllTypesForFile (
            found, pluginkit::fixtureCopy (folder).getFullPathName());
        EXPECT_EQ (found.size(), 1);
        return found.isEmpty() ? nullptr : std::make_unique<juce::PluginDescription> (*found[0]);
    }

    // The text is the whole payload; the source component is null, as no real component starts
    // these drags.
    juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& text, juce::Point<int> at)
    {
        return { text, nullptr, at };
    }
} // namespace

/** The rack over a window's selection, at 900 x 230 in a window of its own. */
class EffectsRackTest : public StudioTest
{
protected:
    // The rack holds a reference to the selection, and tests change it directly to steer the rack.
    Selection selection;
    std::unique_ptr<EffectsRack> rack;
    std::unique_ptr<HostWindow> host;
    // Gathers over the whole test, also across several show() calls, so a check on it covers what
    // was said earlier too.
    juce::StringArray notices;

    void show (int width = 900, int height = 230)
    {
        host.reset();
        rack = std::make_unique<EffectsRack> (*s, selection);
        rack->onNotice = [this] (const juce::String& text) { notices.add (text); };
        host = std::make_unique<HostWindow> (*rack, width, height);
    }

    void TearDown() override
    {
        // The window refers to the rack and the rack to the session, so they are taken down in
        // that order before the base class does its part.
        host.reset();
        rack.reset();
        StudioTest::TearDown();
    }

    // A chain is named by a track index with an empty clip id, or by -1 with a clip id. With -1
    // and an empty id it is the master chain.
    static Session::ChainRef trackChain (int i)     { return { i, {} }; }
    eng::Clip& clipOf (int track)                   { return *s->track (track)->getClips()[0]; }

    /** Reverb, Delay / Echo and EQ on the first track, that track selected and the rack shown. */
    void showThree()
    {
        addTracks ({ "Guitar" });
        for (auto id : { "reverb", "delay", "eq" })
            ASSERT_NE (s->addEffect (trackChain (0), id, -1), nullptr);
        // Clears the three additions from the undo list, so undo counts and names in a test start
        // from its own edits, and undoing until nothing is left stops at these three effects.
        clearUndo();
        selection.selectTrack (0);
        show();
    }

    /** Presses a card at a point in it and drags it to a point of the rack in steps. */
    void dragCard (int card, juce::Point<int> to, bool release = true)
    {
        // 40 px into the card is left of the icon column, which starts at 115, so the press takes
        // hold of the card and neither bypasses nor deletes it.
        const auto from = rack->cardBounds (card).getTopLeft() + juce::Point<int> (40, 20);
        mouse.move (*rack, from);
        mouse.down (*rack, from);

        for (int step = 1; step <= 4; ++step)
            mouse.drag (*rack, from + (to - from) * step / 4);

        if (release)
            mouse.up (*rack, to);
    }

    void drop (const juce::String& text, int x)
    {
        // Follows the order of a real drag: the rack is asked whether it is interested, then told
        // of the entry, then of the drop. The assertion also means that a text the rack refuses at
        // the drop must still have passed the first question.
        const auto details = dragOf (text, { x, rack->getCardsY() + 20 });
        ASSERT_TRUE (rack->isInterestedInDragSource (details));
        rack->itemDragEnter (details);
        rack->itemDropped (details);
    }

    juce::StringArray chainIds()    { return effectIds (*s, rack->chosenChain()); }

    /** Whether the header shows that title alone, over the rows the cards' outlines leave alone. */
    testing::AssertionResult showsTitle (const juce::String& text, juce::Colour colour)
    {
        const auto shown = snapshot (*rack);
        // Paints the expected header from scratch and compares the 400 px text area pixel by
        // pixel, so wrong wording, a wrong colour and leftover text all fail. The last two header
        // rows are left out for the cards' outlines.
        const auto expected = paintImage (rack->getWidth(), rack->getHeight(), [&] (juce::Graphics& g)
        {
            g.fillAll (palette::panel);
            g.setFont (capsFont (9.5f));
            g.setColour (colour);
            g.drawText (text, 12, 0, 400, EffectsRack::headerHeight, juce::Justification::centredLeft, true);
        });

        for (int y = 0; y < EffectsRack::headerHeight - 2; ++y)
            for (int x = 12; x < 412; ++x)
                if (shown.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    return testing::AssertionFailure() << "\"" << text << "\" not shown: pixel (" << x << ", " << y << ") differs";

        return testing::AssertionSuccess();
    }
};

TEST_F (EffectsRackTest, TheChosenChainFollowsTheSelectionAndMasterTurnsOffWithATrack)
{
    addTracks ({ "Guitar", "Vocal" });
    const auto plain = clipOf (0).itemID;
    const auto withEffects = clipOf (1).itemID;
    ASSERT_NE (s->addEffect ({ -1, withEffects }, "reverb", -1), nullptr);
    show();

    struct Case { const char* what; std::function<void()> select; bool master; Session::ChainRef expected; };
    // A selected part names its clip even when the clip has no effects, since an effect added
    // there goes on the part. A whole clip is named only if it has effects of its own; otherwise
    // its track is, so the same clip gives { -1, plain } with a part and { 0, {} } without.
    const Case cases[] {
        { "no track",                    [&] { selection.clear(); },                                            false, { -1, {} } },
        { "Master on",                   [&] { selection.selectTrack (1); },                                     true,  { -1, {} } },
        { "a clip with a part",          [&] { selection.selectRange (plain, 0, { 1.0, 2.0 }); },                false, { -1, plain } },
        { "a clip with its own effects", [&] { selection.selectClip (withEffects, 1); },                         false, { -1, withEffects } },
        { "a clip without effects",      [&] { selection.selectClip (plain, 0); },                               false, { 0, {} } },
        { "a track",                     [&] { selection.selectTrack (1); },                                     false, { 1, {} } },
    };

    for (const auto& c : cases)
    {
        // Select first, let the rack take it in, then set Master. With the click first, the track
        // selection that follows would turn Master off again.
        c.select();
        pumpMessageLoop (5);

        // The button toggles, so it is clicked only when its state differs from the one the case
        // wants.
        if (c.master != rack->getMasterButton().getToggleState())
            mouse.click (rack->getMasterButton());

        const auto chain = rack->chosenChain();
        EXPECT_EQ (chain.track, c.expected.track) << c.what;
        EXPECT_EQ (chain.clip, c.expected.clip) << c.what;
    }

    // Master on, then a track is selected: Master goes off and the track's chain shows.
    mouse.click (rack->getMasterButton());
    ASSERT_TRUE (rack->getMasterButton().getToggleState());
    EXPECT_EQ (rack->chosenChain().track, -1);
    EXPECT_TRUE (showsTitle ("MASTER  EFFECTS", palette::faint));
    // The last case left track 1 selected, so choosing track 0 is a real change for the rack to
    // react to.
    selection.selectTrack (0);
    ASSERT_TRUE (pumpUntil ([&] { return ! rack->getMasterButton().getToggleState(); }));
    EXPECT_EQ (rack->chosenChain().track, 0);
    EXPECT_TRUE (showsTitle ("GUITAR  EFFECTS", palette::faint));
}

TEST_F (EffectsRackTest, AnAddOnAPartCutsItIntoAClipOfItsOwnInOneUndoStep)
{
    addTracks ({ "Guitar", "Vocal" });
    const auto clip = clipOf (1).itemID;
    selection.selectRange (clip, 1, { 1.0, 2.0 });
    show();
    EXPECT_TRUE (showsTitle ("SELECTED PART: EFFECTS YOU ADD GO ON IT ONLY", palette::accent));

    // Cutting 1.0 to 2.0 out of the clip leaves three: the piece before, the part and the piece
    // after. The part is a new clip with an id of its own, which the selection now holds with its
    // range emptied.
    choose (*subMenu (*subMenu (rack->addMenu(), "Space"), "Reverb"), "Default");
    ASSERT_EQ (s->track (1)->getClips().size(), 3);
    ASSERT_NE (selection.clip, clip);
    EXPECT_FALSE (selection.rangeStart < selection.rangeEnd);
    auto* part = eng::findClipForID (*s->edit, selection.clip);
    ASSERT_NE (part, nullptr);
    EXPECT_DOUBLE_EQ (part->getPosition().time.getStart(), 1.0);
    EXPECT_EQ (rack->chosenChain().clip, part->itemID);
    EXPECT_EQ (chainIds(), juce::StringArray ({ "reverb" }));
    EXPECT_EQ (rack->getShownPlugin(), rack->getPlugins()[0]);
    EXPECT_TRUE (showsTitle ("EFFECTS ON THIS PART OF " + part->getName().toUpperCase(), palette::accent));
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Effect on part of a recording" }));

    // One undo has to take back both the cut and the effect, so the track is down to a single clip
    // and that clip has no effects.
    s->undo();
    EXPECT_EQ (s->track (1)->getClips().size(), 1);
    EXPECT_TRUE (s->effectsOf ({ -1, clip }).isEmpty());

    // A part under 0.01 s adds nothing, and says why.
    selection.selectRange (clip, 1, { 1.0, 1.005 });
    choose (*subMenu (*subMenu (rack->addMenu(), "Space"), "Reverb"), "Default");
    EXPECT_EQ (s->track (1)->getClips().size(), 1);
    // The undo above left no steps, so zero here shows that the refused part was not cut and left
    // no empty step behind.
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (notices, juce::StringArray ({ "That effect couldn't be added." }));
}

TEST_F (EffectsRackTest, TheAddMenuOffersChainsThenEachCategoryAndEachItemAdds)
{
    addTracks ({ "Guitar" });
    selection.selectTrack (0);
    show();
    const auto menu = rack->addMenu();

    // In these lists an item starts with two spaces, a section header with a hash, and a separator
    // is three dashes.
    EXPECT_EQ (menuTexts (menu), juce::StringArray ({ "  Chains", "---", "  Space", "  Tone", "  Dynamics", "  Modulation",
                                                      "  Drive & Amp", "  Pitch & Utility" }));
    EXPECT_EQ (menuTexts (*subMenu (menu, "Chains")),
               juce::StringArray ({ "  Vocal", "  Karaoke Voice", "  Acoustic Guitar", "  Electric Clean", "  Electric Crunch",
                                    "  Bass DI", "  Master Bus" }));
    EXPECT_EQ (menuTexts (*subMenu (*subMenu (menu, "Space"), "Reverb")),
               juce::StringArray ({ "  Default", "---", "  Room", "  Vocal Plate", "  Karaoke Plate", "  Hall", "  Chamber", "  Ambience" }));

    // Looks up a submenu for each category of the catalogue, so a category missing from the menu
    // fails inside subMenu(), and an effect missing from its category makes the sum fall short.
    int effectsOffered = 0;
    for (auto category : effects::effectCategories())
        effectsOffered += menuTexts (*subMenu (menu, category)).size();
    EXPECT_EQ (effectsOffered, 31);

    clearUndo();
    choose (*subMenu (*subMenu (menu, "Space"), "Reverb"), "Hall");
    ASSERT_EQ (chainIds(), juce::StringArray ({ "reverb" }));
    EXPECT_EQ (dynamic_cast<Effect*> (rack->getPlugins()[0])->getPresetName(), "Hall");
    EXPECT_EQ (rack->getShownPlugin(), rack->getPlugins()[0]);
    ASSERT_NE (rack->getPanel(), nullptr);
    // The panel keeps 12 px at either side, 900 - 24 = 876, and ends at 82 + 142 = 224, 6 px above
    // the rack's lower edge.
    EXPECT_EQ (rack->getPanel()->getBounds(), juce::Rectangle<int> (12, 82, 876, 142));

    // The effect and its preset are one step: one undo takes the effect away.
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Add effect" }));
    s->undo();
    EXPECT_TRUE (chainIds().isEmpty());

    clearUndo();
    choose (*subMenu (menu, "Chains"), "Vocal");
    EXPECT_GT (chainIds().size(), 2);
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Add Vocal chain" }));

    // A full chain takes no chain, and nothing is said.
    while (s->addEffect (trackChain (0), "eq", -1) != nullptr) {}
    // The loop above ends when addEffect() gives null, which it does once the chain has reached
    // its limit.
    const auto full = chainIds();
    clearUndo();
    choose (*subMenu (rack->addMenu(), "Chains"), "Bass DI");
    EXPECT_EQ (chainIds(), full);
    EXPECT_EQ (undoSteps(), 0);
    EXPECT_TRUE (notices.isEmpty());
}

TEST_F (EffectsRackTest, TheIconColumnBypassesOrDeletesWithEitherButtonAndNeverSelects)
{
    // Points are relative to the card. The column starts at x = 115, so 114 still selects; inside
    // it, y up to 22 bypasses and from 23 deletes. The right-button cases show that the place
    // decides, not the button.
    struct Case { juce::Point<int> at; juce::ModifierKeys button; const char* expected; };
    const Case cases[] {
        { { 115, 10 }, juce::ModifierKeys::leftButtonModifier, "bypass" },
        { { 115, 22 }, juce::ModifierKeys::leftButtonModifier, "bypass" },
        { { 140, 23 }, juce::ModifierKeys::leftButtonModifier, "delete" },
        { { 130, 8 }, juce::ModifierKeys::rightButtonModifier, "bypass" },
        { { 130, 40 }, juce::ModifierKeys::rightButtonModifier, "delete" },
        { { 114, 10 }, juce::ModifierKeys::leftButtonModifier, "select" },
    };

    showThree();

    for (const auto& c : cases)
    {
        ASSERT_EQ (rack->getPlugins().size(), 3);
        // Another card is shown first, so a click that selects card 1 makes a visible change and
        // one that must not select can be told apart.
        rack->showPanel (rack->getPlugins()[2]);
        auto* card = rack->getPlugins()[1];
        const auto at = rack->cardBounds (1).getTopLeft() + c.at;
        mouse.move (*rack, at);
        // currentModifiers is JUCE's global state. It is set to match the event, so code that asks
        // the global and code that asks the event see the same button.
        juce::ModifierKeys::currentModifiers = c.button;
        mouse.down (*rack, at, c.button);
        mouse.up (*rack, at);

        const juce::String what (c.expected);
        EXPECT_EQ (s->isEffectBypassed (card), what == "bypass") << what;
        EXPECT_EQ (rack->getPlugins().contains (card), what != "delete") << what;
        EXPECT_EQ (rack->getShownPlugin() == card, what == "select") << what;

        // A plain selection makes no undo step, hence the check. The tick then lets the rack
        // reread the chain, so the next case starts with three cards again.
        if (s->canUndo())
            s->undo();

        rack->tickForTesting();
    }
}

TEST_F (EffectsRackTest, TheCardMenuBypassesAndDeletesAndIsOffWhileRecording)
{
    showThree();
    EXPECT_EQ (menuTexts (rack->cardMenu (0)), juce::StringArray ({ "# Reverb", "  Bypass", "---", "  Delete effect" }));

    choose (rack->cardMenu (0), "Bypass");
    EXPECT_TRUE (s->isEffectBypassed (rack->getPlugins()[0]));
    // The menu is built anew from the card's state on each call, so the text has changed to the
    // opposite action.
    EXPECT_EQ (menuTexts (rack->cardMenu (0))[1], "  Turn on");
    choose (rack->cardMenu (0), "Delete effect");
    EXPECT_EQ (chainIds(), juce::StringArray ({ "delay", "eq" }));
    // The newest step comes first in this list.
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Remove effect", "Bypass effect" }));

    startRecording();
    const auto whileRecording = rack->cardMenu (0);

    for (juce::PopupMenu::MenuItemIterator it (whileRecording); it.next();)
        if (! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
            EXPECT_FALSE (it.getItem().isEnabled) << it.getItem().text;
}

TEST_F (EffectsRackTest, DraggingACardMovesItToTheGapOrRemovesItOutsideTheRow)
{
    showThree();
    // Gap k lies 4 px before the place of card k, with cards 158 px apart. The pointer holds a
    // card 40 px from its left edge, so 40 is added to bring that edge onto the gap: for k = 3 the
    // pointer is at getCardsX() + 510.
    const auto gap = [this] (int k) { return juce::Point<int> (rack->getCardsX() + 158 * k - 4 + 40, rack->getCardsY() + 20); };

    struct Case { int card; juce::Point<int> to; juce::StringArray expected; };
    // Gaps are counted with the dragged card still in the row. Card 0 dropped at gap 3 ends at
    // index 2, and for card 1 the gaps 1 and 2 are its own two sides, so nothing moves. A release
    // far to the right at row height goes to the end and does not remove.
    const Case cases[] {
        { 0, gap (3), { "delay", "eq", "reverb" } },
        { 1, gap (1), { "reverb", "delay", "eq" } },
        { 1, gap (2), { "reverb", "delay", "eq" } },
        { 2, gap (0), { "eq", "reverb", "delay" } },
        { 0, { 900, 60 }, { "delay", "eq", "reverb" } },
    };

    for (const auto& c : cases)
    {
        dragCard (c.card, c.to);
        EXPECT_EQ (chainIds(), c.expected) << c.card << " to " << c.to.toString();

        // A loop and not a single undo, because the cases that move nothing have nothing to undo.
        while (s->canUndo())
            s->undo();

        rack->tickForTesting();
    }

    EXPECT_TRUE (notices.isEmpty());

    // Well above the row the card is removed on release, and one undo brings it back.
    dragCard (1, { 200, rack->getCardsY() - 40 }, false);
    const auto ghost = snapshot (*rack);
    saveScreenshot (*rack, "effects-rack-removing.png");
    // Card 1 is not the shown card, so its fill would be palette::raised; finding none of it means
    // that its place is empty.
    EXPECT_EQ (countPixels (ghost, rack->cardBounds (1), palette::raised, 2), 0) << "the card left its place";
    mouse.up (*rack, { 200, rack->getCardsY() - 40 });
    EXPECT_EQ (chainIds(), juce::StringArray ({ "reverb", "eq" }));
    EXPECT_EQ (notices, juce::StringArray ({ "Removed Delay / Echo. Ctrl+Z brings it back." }));
    s->undo();
    rack->tickForTesting();
    EXPECT_EQ (chainIds(), juce::StringArray ({ "reverb", "delay", "eq" }));
}

TEST_F (EffectsRackTest, TheGhostSaysWhatAReleaseDoes)
{
    showThree();
    // The grab point is (40, 20) into the card, so the ghost's second line starts 28 px left of the pointer.
    const auto secondLine = [] (juce::Point<int> pointer) { return juce::Rectangle<int> (pointer.x - 28, pointer.y + 4, 126, 16); };
    const auto removing = palette::record.brighter (0.3f);

    // At row height, so a release would move the card.
    const juce::Point<int> inside { 250, 60 };
    dragCard (0, inside, false);
    auto image = snapshot (*rack);
    // Dim text marks the hint for moving and the brightened record colour the one for removing.
    // Both counts are checked, so a ghost that drew the two hints over each other would fail.
    EXPECT_GT (countPixels (image, secondLine (inside), palette::dim, 20), 20) << "Drop between effects to move";
    EXPECT_EQ (countPixels (image, secondLine (inside), removing, 20), 0);

    // Below the cards this time, while the dragging test above leaves the row at the top. The same
    // press goes on, so the hint has to change in mid-drag.
    const juce::Point<int> outside { 700, 120 };
    mouse.drag (*rack, outside);
    image = snapshot (*rack);
    EXPECT_GT (countPixels (image, secondLine (outside), removing, 20), 20) << "Release to remove";
    EXPECT_EQ (countPixels (image, secondLine (outside), palette::dim, 20), 0);
    saveScreenshot (*rack, "effects-rack-ghost.png");
    mouse.up (*rack, outside);
}

TEST_F (EffectsRackTest, WhileRecordingChainEditsAreRefusedWithTheNotice)
{
    showThree();
    startRecording();
    selection.selectTrack (0);
    rack->tickForTesting();
    const auto before = chainIds();

    rack->showAddMenu();
    // dismissAllActiveMenus() returns true if there was a menu to close, so false shows that none
    // was open.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu opened";
    // Six attempts follow one another, with one notice due for each: the add menu, the bypass
    // icon, the delete icon, two card drags and a drop.
    mouse.click (*rack, rack->cardBounds (0).getTopLeft() + juce::Point<int> (130, 10));
    mouse.click (*rack, rack->cardBounds (0).getTopLeft() + juce::Point<int> (130, 40));
    dragCard (0, { 900, 60 });
    dragCard (0, rack->cardBounds (2).getTopRight());
    // drop() asserts that the rack is interested, so even while recording the rack accepts the
    // drag and refuses at the release, where it can say why.
    drop ("effect:reverb", 20);

    EXPECT_EQ (chainIds(), before);
    EXPECT_FALSE (s->isEffectBypassed (rack->getPlugins()[0]));
    ASSERT_EQ (notices.size(), 6);
    for (const auto& n : notices)
        EXPECT_EQ (n, EffectsRack::recordingNotice);
}

TEST_F (EffectsRackTest, AnEditMadeElsewhereShowsWithinOneTickAndABypassedStripeIsFaint)
{
    showThree();
    auto image = snapshot (*rack);
    const auto stripe = [this] (int card) { return rack->cardBounds (card).getTopLeft() + juce::Point<int> (1, 20); };
    // The first card is the shown one from the start, which is why its fill below is the hover
    // colour and that of card 1 the plain one.
    EXPECT_TRUE (pixelIs (image, stripe (0).x, stripe (0).y, juce::Colour (0xff8b6cff))) << "Space";
    EXPECT_TRUE (pixelIs (image, stripe (2).x, stripe (2).y, juce::Colour (0xffff4fa3))) << "Tone";
    EXPECT_TRUE (pixelIs (image, rack->cardBounds (0).getX() + 60, rack->getCardsY() + 42, palette::raisedHover)) << "the shown card";
    EXPECT_TRUE (pixelIs (image, rack->cardBounds (1).getX() + 60, rack->getCardsY() + 42, palette::raised));

    // Goes to the session directly and not through the rack, so only the tick can bring the change
    // to the screen.
    s->setEffectBypassed (s->effectsOf (trackChain (0))[0], true);
    rack->tickForTesting();
    image = snapshot (*rack);
    EXPECT_TRUE (pixelIs (image, stripe (0).x, stripe (0).y, palette::faint));
    EXPECT_TRUE (showsLine (*rack, { rack->cardBounds (0).getX() + 12, rack->getCardsY() + 6, 86, 18 }, "Reverb", uiFont (12.0f, 2),
                            palette::faint, palette::raisedHover));
    saveScreenshot (*rack, "effects-rack.png");

    s->removeEffect (s->effectsOf (trackChain (0))[2]);
    rack->tickForTesting();
    EXPECT_EQ (rack->getPlugins().size(), 2);

    // The first undo brings the EQ back, the second lifts the bypass.
    s->undo();
    s->undo();
    rack->tickForTesting();
    EXPECT_EQ (chainIds(), juce::StringArray ({ "reverb", "delay", "eq" }));
    EXPECT_FALSE (s->isEffectBypassed (rack->getPlugins()[0]));

    // An undone preset shows in the card's detail too.
    s->applyPreset (rack->getPlugins()[1], "Slapback");
    rack->tickForTesting();
    EXPECT_TRUE (showsLine (*rack, { rack->cardBounds (1).getX() + 12, rack->getCardsY() + 24, 86, 16 }, "Slapback", uiFont (10.5f, 0),
                            palette::dim, palette::raised));
}

TEST_F (EffectsRackTest, DropsGoInAtTheGapAndUnknownTextsChangeNothing)
{
    showThree();
    // No 40 px are added here as in the card drag: an effect dragged in has no card under the
    // pointer, so the pointer itself is at the gap.
    const auto gapX = [this] (int k) { return rack->getCardsX() + 158 * k - 4; };

    // A drag over the row shows the marker at the gap.
    const auto over = dragOf ("effect:reverb", { gapX (2), rack->getCardsY() + 20 });
    rack->itemDragEnter (over);
    EXPECT_EQ (rack->getHoverIndex(), 2);
    const auto image = snapshot (*rack);
    EXPECT_TRUE (pixelIs (image, rack->getCardsX() + 158 * 2 - 4, rack->getCardsY() + 20, palette::accent));
    rack->itemDragExit (over);
    EXPECT_EQ (rack->getHoverIndex(), -1);

    drop ("effect:reverb", gapX (2));
    EXPECT_EQ (chainIds(), juce::StringArray ({ "reverb", "delay", "reverb", "eq" }));
    EXPECT_EQ (rack->getShownPlugin(), rack->getPlugins()[2]);
    // Gap 9 lies far past the row, so the drop goes to the end: four effects are there already and
    // the new one gets index 4.
    drop ("effect:compressor", gapX (9));
    EXPECT_EQ (chainIds()[4], "compressor");
    EXPECT_EQ (undoSteps(), 2);

    clearUndo();
    drop ("effect:chain:Bass DI", gapX (0));
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Add Bass DI chain" }));
    s->undo();

    // Texts that name nothing.
    const auto before = stateXml (*s);
    // Three drops leave two notices, so one of them is refused in silence.
    drop ("effect:plugin:VST3-Gone-1-2", gapX (0));
    drop ("effect:nosuch", gapX (0));
    drop ("effect:chain:Nosuch", gapX (0));
    EXPECT_EQ (notices, juce::StringArray ({ "That plugin is no longer installed.", "That effect couldn't be added." }));
    // Interest depends on the exact prefix, case included; what follows the prefix is not looked
    // up until the drop.
    EXPECT_FALSE (rack->isInterestedInDragSource (dragOf ("drumstyle:rock", { 20, 40 })));
    EXPECT_FALSE (rack->isInterestedInDragSource (dragOf ("Effect:reverb", { 20, 40 })));
    EXPECT_EQ (stateXml (*s), before);
}

TEST_F (EffectsRackTest, AnUninstalledPluginSaysSoAndOffersNoWindow)
{
    addTracks ({ "Guitar" });
    const auto bundles = temp.getChildFile ("bundles");
    const auto type = fixtureType (*engine, bundles);
    ASSERT_NE (type, nullptr);
    auto* plugin = s->addPlugin (trackChain (0), *type, -1);
    // Proves that the plug-in did load at first, so that the unloaded state found later comes from
    // the missing bundle.
    ASSERT_TRUE (plugin != nullptr && ! isUnloadedPlugin (plugin));
    ASSERT_TRUE (s->save());
    // The session closes before the bundle is deleted, because a library that is still loaded
    // can't be deleted on some systems. No rack exists yet that would be left with a dead session.
    s.reset();

    ASSERT_TRUE (bundles.deleteRecursively());
    s = open();
    ASSERT_NE (s, nullptr);
    selection.selectTrack (0);
    show();
    ASSERT_EQ (rack->getPlugins().size(), 1);
    EXPECT_TRUE (isUnloadedPlugin (rack->getPlugins()[0]));
    EXPECT_EQ (rack->getShownPlugin(), rack->getPlugins()[0]);
    // An external plug-in normally gets a button for its own window and a built-in effect a panel;
    // an unloaded plug-in has neither to offer.
    EXPECT_FALSE (rack->getOpenWindowButton().isVisible());
    EXPECT_EQ (rack->getPanel(), nullptr);
    EXPECT_TRUE (showsLine (*rack, { rack->getCardsX() + 12, rack->getCardsY() + 24, 86, 16 }, "Not installed", uiFont (10.5f, 0),
                            palette::meterHot, palette::raisedHover));
}

/** A plug-in dropped on the rack loads through the program's load gate, which leaves a marker
    until someone clears it. */
TEST (EffectsRackPluginDrop, AddsTheDroppedPluginOpensItAndTheOwnerClearsTheLoadingMarker)
{
    // Locals are destroyed in reverse order, which this test relies on: the window goes before the
    // rack, the rack before the session, the session before the program's engine, and the folder
    // with their files last.
    TempFolder temp;
    ScopedTheme theme;
    GatedProgram program (temp.getChildFile ("storage"));
    ProjectFolder folder;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Song", folder).wasOk());
    auto s = openSession (*program.engine, folder);
    ASSERT_NE (s, nullptr);
    ASSERT_NE (s->addTrack ("Guitar", false), nullptr);
    ASSERT_NE (s->addEffect ({ 0, {} }, "reverb", -1), nullptr);
    ASSERT_NE (s->addEffect ({ 0, {} }, "delay", -1), nullptr);

    const auto type = fixtureType (*program.engine, temp.getChildFile ("bundles"));
    ASSERT_NE (type, nullptr);
    const auto identifier = type->createIdentifierString();

    Selection selection;
    selection.selectTrack (0);
    EffectsRack rack (*s, selection);
    HostWindow host (rack, 900, 230);
    juce::StringArray asked;
    eng::Plugin* opened = nullptr;
    // The rack knows a dropped plug-in by its identifier alone and asks its owner for the
    // description. Null means not installed. The ids are noted to show that it asks once, with
    // exactly the text's identifier.
    rack.findPluginType = [&] (const juce::String& id)
    {
        asked.add (id);
        return id == identifier ? std::make_unique<juce::PluginDescription> (*type) : nullptr;
    };
    rack.onOpenPlugin = [&] (eng::Plugin& p) { opened = &p; };
    // Stands in for the owner's part: the load gate sets the marker, and the rack merely reports
    // that the load has returned.
    rack.onPluginLoadReturned = [&] { program.catalogue->clearLoadingMarker(); };

    // 4 px before the second card is gap 1, so the plug-in lands between reverb and delay and is
    // looked for at index 1 below.
    const auto details = dragOf (dragText::effect (dragText::pluginPayload (identifier)), { rack.getCardsX() + 158 - 4, 50 });
    rack.itemDragEnter (details);
    rack.itemDropped (details);

    EXPECT_EQ (asked, juce::StringArray ({ identifier }));
    ASSERT_EQ (rack.getPlugins().size(), 3);
    auto* plugin = dynamic_cast<eng::ExternalPlugin*> (rack.getPlugins()[1]);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getIdentifierString(), identifier);
    // The drop alone opens the window, with no click needed.
    EXPECT_EQ (opened, plugin);
    EXPECT_EQ (rack.getShownPlugin(), plugin);
    EXPECT_TRUE (rack.getOpenWindowButton().isVisible());
    EXPECT_EQ (rack.getPanel(), nullptr);
    EXPECT_FALSE (program.catalogue->getLoadingMarker().exists()) << "a marker left behind brands the plug-in crashed after any crash";

    // The button and a double-click on the card open it again.
    PeerMouse peer;
    // Set to null before each action, so that a pointer left from the one before can't pass for a
    // new call.
    opened = nullptr;
    peer.click (rack.getOpenWindowButton());
    EXPECT_EQ (opened, plugin);
    opened = nullptr;
    // Card height is halved for y, but x stays 40 px from the left edge to keep clear of the icon
    // column.
    peer.doubleClick (rack, rack.cardBounds (1).getCentre().withX (rack.cardBounds (1).getX() + 40));
    EXPECT_EQ (opened, plugin);
    opened = nullptr;
    peer.doubleClick (rack, rack.cardBounds (0).getCentre().withX (rack.cardBounds (0).getX() + 40));
    EXPECT_EQ (opened, nullptr) << "a built-in effect has no window";
}

} // namespace qm::test
