/*
 * Adds effects and plugins to a loaded song by the routes a user has, the side panel, a drop on
 * the arrange view and the window content's addFromLibrary, and checks where they land. Each test
 * loads a song, sets the selection or fills a chain, triggers the add and then reads the chain,
 * the selection, the bottom tab or the banner. The last test covers the plugin manager dialog,
 * which must not open twice.
 */
#include "tests/studio/WindowTestKit.h"

#include "engine/plugins/Plugin.h"
#include "engine/plugins/PluginManager.h"
#include "studio/ArrangeView.h"
#include "plugins/PluginWindows.h"

namespace qm::test
{
namespace
{
class AddFromLibraryTest : public WindowContentTest
{
protected:
    // Lists a chain in order by the part of each type after "quillmere.". Track -1 is the master,
    // and without a clip ID the track's own chain is read. A type without that prefix gives an
    // empty string but still counts towards the size.
    juce::StringArray effects (int track, eng::EditItemID clip = {})
    {
        juce::StringArray ids;

        for (auto* plugin : song().effectsOf ({ track, clip }))
            ids.add (plugin->getPluginType().fromFirstOccurrenceOf ("quillmere.", false, false));

        return ids;
    }

    juce::String banner()   { return content.getBanner().getMessage(); }
};
} // namespace

TEST_F (AddFromLibraryTest, AnEffectGoesToTheChosenChainAndShowsTheRack)
{
    loadSongWithTracks (3);

    // No track selected: the master, and the selection stays empty.
    selection().clear();
    content.getSidePanel().onAdd ("reverb");
    // The effect belongs at the end, after whatever the master chain already holds.
    EXPECT_EQ (effects (-1).indexOf ("reverb"), effects (-1).size() - 1);
    EXPECT_EQ (selection().track, -1);
    EXPECT_EQ (content.getBottomTab(), 1);

    // A range on track 1: a drop there cuts the range into a clip of its own; on track 2 it goes to the track.
    const auto rangeOnTrack1 = [this] { selection().selectRange (clipOf (1)->itemID, 1, { 1.0, 2.0 }); };
    rangeOnTrack1();
    content.getArrangeView()->onDropEffect ("eq", 2);
    EXPECT_EQ (effects (2), juce::StringArray ("eq"));
    EXPECT_EQ (selection().track, 2);
    EXPECT_EQ (song().track (1)->getClips().size(), 1);

    // The drop on track 2 moved the selection there, so the range has to be selected again.
    rangeOnTrack1();
    content.getArrangeView()->onDropEffect ("eq", 1);
    EXPECT_EQ (effects (1), juce::StringArray());
    // Cutting out 1 s to 2 s leaves three clips: the part before, the range itself and the part
    // after.
    EXPECT_EQ (song().track (1)->getClips().size(), 3);
    // The cut-out part must have become the selected clip. It carries the effect, while the
    // track's own chain stays empty.
    auto* part = eng::findClipForID (*song().edit, selection().clip);
    ASSERT_NE (part, nullptr);
    EXPECT_EQ (part->getPosition().getStart(), 1.0);
    EXPECT_EQ (effects (1, part->itemID), juce::StringArray ("eq"));
}

TEST_F (AddFromLibraryTest, WhatCannotBeAddedIsSaidExceptForAChainPreset)
{
    loadSongWithTracks (1);

    // Fills the track's chain to its capacity. The null check ends the loop if an effect is
    // refused early, which would otherwise repeat for ever.
    while (song().effectsOf ({ 0, {} }).size() < song().chainCapacity ({ 0, {} }) && song().addEffect ({ 0, {} }, "eq", -1) != nullptr)
        ;

    struct Case { const char* item; const char* notice; };
    // The chain stays full for all three cases, so the last one also shows that a plugin that
    // isn't installed is reported in preference to the full chain.
    const Case cases[] {
        { "eq", "This chain is full. Remove an effect to make room." },
        { "chain:Karaoke Voice", "" },
        { "plugin:VST3-Gone-1234-5678", "That plugin is no longer installed. Scan again in the Plugins tab." },
    };

    for (const auto& c : cases)
    {
        // Cleared first, so that a notice left by the previous case can't be taken for this one's.
        content.getBanner().show ("");
        content.addFromLibrary (c.item, 0);
        EXPECT_EQ (banner(), c.notice) << c.item;
    }

    armVocal (content);
    content.record();
    ASSERT_TRUE (song().isRecording());
    // Aimed at the master, which this test has not filled, so the notice comes from the recording
    // and not from a full chain.
    content.addFromLibrary ("reverb", -1);
    EXPECT_EQ (banner(), "Effects can't be added while recording.");
}

TEST_F (AddFromLibraryTest, APluginOpensItsEditorShowsTheRackAndClearsTheLoadingMarker)
{
    juce::OwnedArray<juce::PluginDescription> found;
    engine->getPluginManager().pluginFormatManager.getFormat (0)->findAllTypesForFile (found, QM_FIXTURE_VST3_BUNDLE);
    ASSERT_EQ (found.size(), 1);
    // The identifier passed to addFromLibrary is looked up among the known plugins, so the fixture
    // plugin must be registered before the call.
    engine->getPluginManager().knownPluginList.addType (*found[0]);

    loadSongWithTracks (1);
    selection().clear();
    content.addFromLibrary ("plugin:" + found[0]->createIdentifierString(), 0);

    ASSERT_EQ (song().effectsOf ({ 0, {} }).size(), 1);
    EXPECT_EQ (selection().track, 0);
    EXPECT_EQ (content.getBottomTab(), 1);
    EXPECT_FALSE (app.pluginCatalogue.getLoadingMarker().exists());
    // Waits with messages running, since the window need not be up when addFromLibrary returns. It
    // is recognised by its type among the top-level windows, not by its title.
    EXPECT_TRUE (pumpUntil ([]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (dynamic_cast<PluginWindows::Window*> (juce::TopLevelWindow::getTopLevelWindow (i)) != nullptr)
                return true;

        return false;
    }));
}

TEST_F (AddFromLibraryTest, ThePluginManagerAskedForTwiceIsOneDialog)
{
    content.showPluginManager();
    content.showPluginManager();
    EXPECT_EQ (dialogsNamed ("Plugins").size(), 1);
    // The menu item must also lead to the dialog that is already open.
    choose (content.getMenuForIndex (5, "Audio"), "Plugins...");
    EXPECT_EQ (dialogsNamed ("Plugins").size(), 1);
}
} // namespace qm::test
