#include "engine/plugins/ExternalPlugin.h"
#include "plugins/PluginWindows.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/plugins/PluginTestKit.h"
#include "tests/support/ProgramEngine.h"

namespace qm::test
{

using namespace pluginkit;

/** A song on the program's engine with one track, and copies of the fixture loaded in this process
    (the known list stays empty, so each plug-in loads from its own copy). */
class PluginWindowsTest : public ::testing::Test
{
protected:
    TempFolder temp;
    ScopedTheme theme;
    std::unique_ptr<eng::Engine> engine = makeProgramEngine (temp.getChildFile ("storage"));
    std::unique_ptr<Session> song = makeSong();
    std::unique_ptr<PluginWindows> windows = std::make_unique<PluginWindows>();

    std::unique_ptr<Session> makeSong()
    {
        ProjectFolder folder;
        EXPECT_TRUE (songFolder::create (temp.getFolder(), "Song", folder).wasOk());
        auto s = openSession (*engine, folder);
        EXPECT_NE (s->addTrack ("Vocal", false), nullptr);
        return s;
    }

    eng::ExternalPlugin& addFixture (const juce::String& mode = {})
    {
        const auto bundle = fixtureCopy (temp.getChildFile ("Copy" + juce::String (++copies)), mode);
        juce::OwnedArray<juce::PluginDescription> found;
        engine->getPluginManager().pluginFormatManager.getFormat (0)->findAllTypesForFile (found, bundle.getFullPathName());
        EXPECT_EQ (found.size(), 1);
        auto* p = dynamic_cast<eng::ExternalPlugin*> (song->addPlugin ({ 0, {} }, *found[0], -1));
        EXPECT_TRUE (p != nullptr && p->getAudioPluginInstance() != nullptr);
        return *p;
    }

    PluginWindows::Window* windowOf (eng::Plugin& p)     { return windows->getWindow (p.itemID); }

    int copies = 0;
};

TEST_F (PluginWindowsTest, OnlyLoadedExternalPluginsOpenAndEachAtMostOnce)
{
    auto* builtIn = song->addEffect ({ 0, {} }, "eq", -1);
    ASSERT_NE (builtIn, nullptr);
    EXPECT_FALSE (windows->open (*builtIn));

    auto missing = makeType ("Gone", temp.getChildFile ("Gone.vst3").getFullPathName());
    auto* unloaded = song->addPlugin ({ 0, {} }, missing, -1);
    ASSERT_NE (unloaded, nullptr);
    EXPECT_FALSE (windows->open (*unloaded));
    EXPECT_EQ (windows->getNumWindows(), 0);

    auto& plugin = addFixture();
    ASSERT_TRUE (windows->open (plugin));
    auto* window = windowOf (plugin);
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "QuillmereFixtureGain");
    EXPECT_TRUE (window->isUsingNativeTitleBar());

    EXPECT_TRUE (windows->open (plugin));
    EXPECT_EQ (windows->getNumWindows(), 1);
    EXPECT_EQ (windowOf (plugin), window);

    // After closing all, the same plug-in opens a fresh window.
    windows->closeAll();
    EXPECT_EQ (windows->getNumWindows(), 0);
    ASSERT_TRUE (windows->open (plugin));
    EXPECT_EQ (windows->getNumWindows(), 1);
}

TEST_F (PluginWindowsTest, EditorsOfTheirOwnAreFixedInSizeAndTheGenericOneStandsInForNoneOrABusyOne)
{
    auto& own = addFixture();
    auto& none = addFixture ("noEditor");
    auto& busy = addFixture();

    // busy's editor is already open somewhere else.
    std::unique_ptr<juce::AudioProcessorEditor> elsewhere (busy.getAudioPluginInstance()->createEditorIfNeeded());
    ASSERT_NE (elsewhere, nullptr);

    const struct { eng::ExternalPlugin* plugin; bool generic, resizable; } cases[] = {
        { &own, false, false },
        { &none, true, true },
        { &busy, true, true },
    };

    for (auto& c : cases)
    {
        ASSERT_TRUE (windows->open (*c.plugin));
        auto* window = windowOf (*c.plugin);
        ASSERT_NE (window, nullptr);
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content) != nullptr, c.generic) << c.plugin->desc.fileOrIdentifier;
        EXPECT_EQ (window->isResizable(), c.resizable);
        EXPECT_EQ (findChild<juce::ResizableCornerComponent> (*window), nullptr) << "never a corner resizer";
    }

    EXPECT_EQ (busy.getAudioPluginInstance()->getActiveEditor(), elsewhere.get()) << "still the one open elsewhere";

    windows->closeAll();
    EXPECT_EQ (own.getAudioPluginInstance()->getActiveEditor(), nullptr) << "the window's editor told its plug-in it went";
    elsewhere.reset();
}

TEST_F (PluginWindowsTest, ClosesFollowThePluginAndAStaleCloseLeavesANewWindowOpen)
{
    auto& kept = addFixture();
    auto& removed = addFixture();
    ASSERT_TRUE (windows->open (kept));
    ASSERT_TRUE (windows->open (removed));

    // The plug-in leaves its list: its window goes at the next tick (two a second).
    ASSERT_TRUE (song->removeEffect (&removed));
    EXPECT_TRUE (pumpUntil ([&] { return windowOf (removed) == nullptr; }, 3000));
    EXPECT_NE (windowOf (kept), nullptr);

    // The title bar's close is posted: the window goes on the next turn of the loop, once.
    auto* peer = windowOf (kept)->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleUserClosingWindow();
    peer->handleUserClosingWindow();
    EXPECT_NE (windowOf (kept), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return windowOf (kept) == nullptr; }, 3000));

    // A close still pending when its window was replaced leaves the new one alone.
    ASSERT_TRUE (windows->open (kept));
    windowOf (kept)->getPeer()->handleUserClosingWindow();
    windows->closeAll();
    ASSERT_TRUE (windows->open (kept));
    pumpMessageLoop (50);
    EXPECT_NE (windowOf (kept), nullptr);

    // ... and so does one pending when the windows go.
    windowOf (kept)->getPeer()->handleUserClosingWindow();
    windows.reset();
    pumpMessageLoop (50);
}

} // namespace qm::test
