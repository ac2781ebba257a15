/*
 * Checks the context menus of the arrange area: what they list, tick and enable for a clip, a
 * track and the empty area, and what choosing an entry does. A test loads a song, gets a menu from
 * contextMenuFor, reads its texts or picks an entry by text, then looks at the song, the selection
 * or the undo list. A menu keeps the state of the moment it was built, so a new one is asked for
 * after a change. The last test opens real menu windows instead.
 */
#include "tests/studio/WindowTestKit.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "engine/core/IDs.h"
#include "engine/model/AudioClipBase.h"
#include "engine/model/SourceFileReference.h"
#include "studio/ArrangeView.h"
#include "tests/plugins/PanelTestKit.h"

namespace qm::test
{
namespace
{
// The expected strings use the notation of menuTexts: # starts a heading, * a ticked entry, two
// spaces a plain one, and --- is a separator.
class ClipMenuTest : public WindowContentTest
{
protected:
    /** Lists three files of the song's "Audio" folder as the takes of the first clip of track 0, the second one current. */
    void giveThreeTakes()
    {
        juce::ValueTree takes (eng::IDs::TAKES);
        juce::AudioBuffer<float> quiet (2, 4800);
        quiet.clear();

        for (int i = 1; i <= 3; ++i)
        {
            const auto file = song().folder.folder.getChildFile (songFolder::audioFolderName).getChildFile ("Track 1_Take_" + juce::String (i) + ".wav");
            ASSERT_TRUE (writeWav (file, quiet, 48000.0, 16));
            takes.appendChild (juce::ValueTree (eng::IDs::TAKE, { { eng::IDs::source, eng::SourceFileReference::sourceTextFor (*song().edit, file) } }), nullptr);
        }

        // No undo manager is passed, so adding the list of takes makes no undo step.
        clipOf (0)->state.appendChild (takes, nullptr);
        ASSERT_TRUE (song().chooseTake (clipOf (0), 1));
    }

    eng::AudioClipBase& audioClip()     { return *dynamic_cast<eng::AudioClipBase*> (clipOf (0)); }

    // The text must match exactly, so "Takes (3)" also checks the count. The result is a copy and
    // outlives a temporary menu passed in. When nothing matches, the test is marked as failed and
    // goes on with an empty menu instead of a null pointer.
    static juce::PopupMenu subMenu (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().subMenu != nullptr)
                return *it.getItem().subMenu;

        ADD_FAILURE() << "no sub-menu " << text;
        return {};
    }

    /** The texts of the enabled items. */
    static juce::StringArray enabled (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;

        // An entry that opens a sub-menu is judged by its own state, not by that of the entries
        // inside it.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isEnabled && ! it.getItem().isSeparator && ! it.getItem().isSectionHeader)
                texts.add (it.getItem().text);

        return texts;
    }
};
} // namespace

TEST_F (ClipMenuTest, EachKindOfPlaceGetsItsOwnMenu)
{
    loadSongWithTracks (1);
    auto* drums = song().addDrums ("rock", 8.0, 1);
    ASSERT_NE (drums, nullptr);
    const auto drumTrack = song().trackIndexOf (*drums);

    EXPECT_EQ (menuTexts (content.contextMenuFor (drums, drumTrack)).joinIntoString ("|"),
               "# " + drums->getName() + "|  Split at Playhead|  Duplicate|  Move By...|---|  Delete recording");
    EXPECT_EQ (menuTexts (content.contextMenuFor (clipOf (0), 0)).joinIntoString ("|"),
               "# ramp|  Split at Playhead|  Duplicate|  Move By...|---|  Fade in|  Fade out|  Gain|---|  Delete recording");

    giveThreeTakes();
    const auto withTakes = content.contextMenuFor (clipOf (0), 0);
    EXPECT_EQ (menuTexts (withTakes).joinIntoString ("|"),
               "# ramp|  Split at Playhead|  Duplicate|  Move By...|---|  Fade in|  Fade out|  Gain|---|  Takes (3)|---|  Delete recording");
    EXPECT_EQ (menuTexts (subMenu (withTakes, "Takes (3)")), juce::StringArray ({ "  Take 1", "* Take 2", "  Take 3" }));
    choose (subMenu (withTakes, "Takes (3)"), "Take 3");
    EXPECT_EQ (song().currentTake (clipOf (0)), 2);

    selection().clear();
    EXPECT_EQ (menuTexts (content.contextMenuFor (nullptr, 0)).joinIntoString ("|"),
               "# Track 1|  Rename|  Colour|---|  Mute Track|  Solo Track|  Arm Track|---|  Delete track");
    // Asking for a track's menu also selects that track; the selection was cleared just before.
    EXPECT_EQ (selection().track, 0);
    // The song has two tracks by now, so index 5 lies past the last one and gets the menu of the
    // empty area.
    EXPECT_EQ (menuTexts (content.contextMenuFor (nullptr, 5)).joinIntoString ("|"),
               "  Add Track|  Add drum track|  Import Audio...|  Add Marker");
}

TEST_F (ClipMenuTest, FadesAndGainsAreTickedWithinTheirToleranceAndSetByChoosing)
{
    loadSongWithTracks (1);

    struct Case { double fadeIn; float gainDb; const char* tickedFade; const char* tickedGain; };
    // The middle case is just outside both tolerances: 12 ms is 2 ms off Short, and 2 dB is 1 dB
    // off +3 dB. The fade-out stays at 0.5 s, so mixing up the two fades would show in the ticks.
    const Case cases[] {
        { 0.010, 3.0f, "* Short (10 ms)", "* +3 dB" },
        { 0.012, 2.0f, "", "" },
        { 0.0, -12.0f, "* None", "* -12 dB" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (song().setFades (*clipOf (0), c.fadeIn, 0.5));
        ASSERT_TRUE (song().setClipGain (*clipOf (0), c.gainDb));
        const auto menu = content.contextMenuFor (clipOf (0), 0);

        const auto ticked = [] (const juce::StringArray& items)
        {
            for (const auto& item : items)
                if (item.startsWith ("*"))
                    return item;

            return juce::String();
        };

        EXPECT_EQ (ticked (menuTexts (subMenu (menu, "Fade in"))), c.tickedFade) << c.fadeIn;
        EXPECT_EQ (ticked (menuTexts (subMenu (menu, "Gain"))), c.tickedGain) << c.gainDb;
        // Removing the asterisks and spaces makes the list the same whichever entry is ticked: "*
        // +3 dB" becomes "+3dB".
        EXPECT_EQ (menuTexts (subMenu (menu, "Gain")).joinIntoString ("|").removeCharacters ("* "),
                   "+6dB|+3dB|0dB|-3dB|-6dB|-12dB");
    }

    // Each choice keeps the other fade, and is one step.
    const auto steps = song().edit->getUndoManager().getUndoDescriptions().size();
    // The fade-in is set first, so it must survive the choice of a fade-out. The menu is built
    // anew for each choice, so none works from an older state.
    choose (subMenu (content.contextMenuFor (clipOf (0), 0), "Fade in"), "Long (1 s)");
    choose (subMenu (content.contextMenuFor (clipOf (0), 0), "Fade out"), "Medium (100 ms)");
    choose (subMenu (content.contextMenuFor (clipOf (0), 0), "Gain"), "+6 dB");
    EXPECT_EQ (audioClip().getFadeIn(), 1.0);
    EXPECT_NEAR (audioClip().getFadeOut(), 0.1, 1e-9);
    EXPECT_EQ (audioClip().getGainDB(), 6.0f);
    EXPECT_EQ (song().edit->getUndoManager().getUndoDescriptions().size(), steps + 3);
}

TEST_F (ClipMenuTest, WhileRecordingOnlyNamingAndColouringStayEnabled)
{
    loadSongWithTracks (1);
    giveThreeTakes();
    // Built before recording starts and kept for contrast: its takes still count as enabled later,
    // when a new menu has them disabled.
    const auto idle = content.contextMenuFor (clipOf (0), 0);
    armVocal (content);
    content.record();
    ASSERT_TRUE (song().isRecording());

    const auto clipMenu = content.contextMenuFor (clipOf (0), 0);
    EXPECT_EQ (enabled (clipMenu), juce::StringArray());
    // Sub-menus are checked separately, since a disabled parent entry says nothing about the state
    // of the entries inside.
    EXPECT_EQ (enabled (subMenu (clipMenu, "Fade in")), juce::StringArray());
    EXPECT_EQ (enabled (subMenu (clipMenu, "Takes (3)")), juce::StringArray());
    EXPECT_EQ (enabled (subMenu (idle, "Takes (3)")).size(), 3);

    const auto trackMenu = content.contextMenuFor (nullptr, 0);
    EXPECT_EQ (enabled (trackMenu), juce::StringArray ({ "Rename", "Colour", "Mute Track", "Solo Track" }));
    EXPECT_EQ (enabled (subMenu (trackMenu, "Colour")).size(), 8);
    EXPECT_EQ (enabled (content.contextMenuFor (nullptr, 5)), juce::StringArray());
}

TEST_F (ClipMenuTest, AnEntryChosenAfterItsClipWentDoesNothing)
{
    loadSongWithTracks (1);
    selection().clear();
    ASSERT_TRUE (song().setClipGain (*clipOf (0), 0.0f));
    const auto menu = content.contextMenuFor (clipOf (0), 0);

    song().undo();
    ASSERT_TRUE (song().deleteClip (clipOf (0)));
    // Taken after the deletion and compared as a whole list, so a step replaced by another would
    // be noticed, not just an added one.
    const auto steps = song().edit->getUndoManager().getUndoDescriptions();

    choose (subMenu (menu, "Gain"), "+6 dB");
    choose (subMenu (menu, "Fade in"), "Long (1 s)");
    EXPECT_EQ (song().edit->getUndoManager().getUndoDescriptions(), steps);
    EXPECT_EQ (song().track (0)->getClips().size(), 0);
}

TEST_F (ClipMenuTest, TrackAndEmptyAreaEntries)
{
    loadSongWithTracks (1);
    // Starts on another tab, so that finding tab 2 further down shows that adding the drum track
    // switched to it.
    content.showBottomTab (0);
    auto& undo = song().edit->getUndoManager();

    // A colour is one step of its own.
    choose (subMenu (content.contextMenuFor (nullptr, 0), "Colour"), "Teal");
    // Teal has index 2 in the track colours and in the menu alike.
    EXPECT_EQ (song().track (0)->getColour(), trackColour (2));
    EXPECT_EQ (menuTexts (subMenu (content.contextMenuFor (nullptr, 0), "Colour"))[2], "* Teal");
    song().undo();
    EXPECT_NE (song().track (0)->getColour(), trackColour (2));

    choose (content.contextMenuFor (nullptr, 0), "Rename");
    EXPECT_NE (content.getArrangeView()->header (0)->nameLabel().getCurrentTextEditor(), nullptr);
    // Passing true discards the text, so the rename ends without changing the name.
    content.getArrangeView()->header (0)->nameLabel().hideEditor (true);

    const auto steps = undo.getUndoDescriptions().size();
    // With one track in the song, index 1 is already past the last track.
    choose (content.contextMenuFor (nullptr, 1), "Add drum track");
    ASSERT_EQ (song().trackCount(), 2);
    EXPECT_EQ (song().track (1)->getName(), "Drums");
    EXPECT_EQ (song().track (1)->getColour(), trackColour (3));
    EXPECT_EQ (selection().track, 1);
    EXPECT_EQ (content.getBottomTab(), 2);
    // The track, its name and its colour make one step together, so the single undo below removes
    // it all.
    EXPECT_EQ (undo.getUndoDescriptions().size(), steps + 1);
    song().undo();
    EXPECT_EQ (song().trackCount(), 1);
}
// The menus as shown, kept as pictures: the clip menu at least 220 px wide, and the Window menu.
TEST_F (ClipMenuTest, TheClipMenuShowsAtLeast220Wide)
{
    loadSongWithTracks (1);
    giveThreeTakes();
    app.openSongNames = [] { return juce::StringArray { "Song", "Demo" }; };
    app.showSongWindow = [] (int) {};

    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    // A menu opens as a new desktop component, so the one at the index of the earlier count is the
    // menu, and null means none is open. This holds while no other window opens or closes during
    // the test.
    const auto shownMenu = [&] { return desktop.getNumComponents() > windowsBefore ? desktop.getComponent (windowsBefore) : nullptr; };

    content.showContextMenu (clipOf (0), 0, 1.0);
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() != nullptr && shownMenu()->isShowing(); }));
    EXPECT_GE (shownMenu()->getWidth(), 220);
    saveScreenshot (*shownMenu(), "studio-clip-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    // The first menu must be gone before the next one opens, or shownMenu would still find the
    // first.
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() == nullptr; }));

    content.getMenuForIndex (6, "Window").showMenuAsync (juce::PopupMenu::Options().withTargetComponent (content));
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() != nullptr && shownMenu()->isShowing(); }));
    saveScreenshot (*shownMenu(), "studio-window-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() == nullptr; }));

    app.openSongNames = nullptr;
    app.showSongWindow = nullptr;
}
} // namespace qm::test
