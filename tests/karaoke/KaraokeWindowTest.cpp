#include "tests/karaoke/KaraokeTestKit.h"

#include "app/KaraokeContextOf.h"
#include "engine/model/TempoSequence.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/model/TempoSetting.h"
#include "karaoke/KaraokeWindow.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/support/MenuItems.h"
#include "tests/support/SaveQuestion.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ShownWindows.h"

namespace qm::test
{
namespace
{
/** The karaoke window over the real engine and the application's shared context. */
class KaraokeWindowTest : public KaraokeViewTest
{
protected:
    std::unique_ptr<KaraokeWindow> window;
    int quitRequests = 0;

    void SetUp() override
    {
        KaraokeViewTest::SetUp();
        view.reset();
        window = std::make_unique<KaraokeWindow> (karaokeContextOf (*app));
        window->requestQuit = [this] { ++quitRequests; };
    }

    void TearDown() override
    {
        window.reset();
        KaraokeViewTest::TearDown();
    }

    KaraokeViewForTesting shown()       { return { window->getView() }; }
    juce::PopupMenu menu()              { return window->getMenuForIndex (0, "Karaoke"); }

    static double tempoOf (Session& song)   { return song.edit->getTempoSequence().getTempo (0)->getBpm(); }

    /** Opens a prepared song in the window and changes its tempo, which only a save keeps. */
    Session& openEditedSong (const juce::String& name = "Edited")
    {
        window->getView().openSong (makeSong (name));
        auto* song = shown().session();
        EXPECT_NE (song, nullptr);
        EXPECT_TRUE (song->setTempo (100.0));
        EXPECT_TRUE (song->hasUnsavedChanges());
        return *song;
    }
};
} // namespace

TEST_F (KaraokeWindowTest, ItsTitleSizeLimitsAndMenu)
{
    EXPECT_EQ (window->getName(), "Quillmere Karaoke");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (&window->getView(), window->getContentComponent());
    EXPECT_EQ (window->getContentComponent()->getBounds().withZeroOrigin(), juce::Rectangle<int> (1100, 720));
    EXPECT_TRUE (window->isResizable());

    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (juce::Point<int> (limits->getMinimumWidth(), limits->getMinimumHeight()), juce::Point<int> (760, 520));
    EXPECT_EQ (juce::Point<int> (limits->getMaximumWidth(), limits->getMaximumHeight()), juce::Point<int> (10000, 10000));

    EXPECT_EQ (window->getMenuBarNames(), juce::StringArray { "Karaoke" });
    const juce::StringArray items { "  Choose Song...", "  From a Link...", "  Export", "  Effects on Your Voice...", "---",
                                    "  Restart Audio", "  Setup...", "  Open Studio" };
    EXPECT_EQ (menuTexts (menu()), items);
    EXPECT_EQ (menuTexts (window->getMenuForIndex (3, "anything")), items);

    const auto karaokeMenu = menu();

    for (juce::PopupMenu::MenuItemIterator it (karaokeMenu); it.next();)
        if (! it.getItem().isSeparator)
            EXPECT_TRUE (it.getItem().isEnabled && it.getItem().shortcutKeyDescription.isEmpty()) << it.getItem().text;

    // The menu as the menu bar opens it, kept as a picture.
    auto& desktop = juce::Desktop::getInstance();
    const auto windowsBefore = desktop.getNumComponents();
    const auto shownMenu = [&] { return desktop.getNumComponents() > windowsBefore ? desktop.getComponent (windowsBefore) : nullptr; };
    auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
    ASSERT_NE (bar, nullptr);
    bar->showMenu (0);
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() != nullptr && shownMenu()->isShowing(); }));
    saveScreenshot (*shownMenu(), "karaoke-window-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpUntil ([&] { return shownMenu() == nullptr; }));
}

// Setup and the studio are reached only through hooks the application sets; without them nothing
// happens. The menu's other items reach the view and the device.
// Shown once, whole: one X window at its final size, which stays.
TEST_F (KaraokeWindowTest, ShowsOnceAtItsFinalSize)
{
    window.reset();
    ShownWindows watch;
    window = std::make_unique<KaraokeWindow> (karaokeContextOf (*app));

    const auto shown = watch.settled();
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].size, window->getLocalBounds());
    EXPECT_FALSE (shown[0].gone);
}

TEST_F (KaraokeWindowTest, TheMenuActionsAndTheStudioHooks)
{
    int setups = 0, studios = 0;

    choose (menu(), "Setup...");
    choose (menu(), "Open Studio");
    mouse.click (shown().studioButton());

    app->openSetup = [&setups] { ++setups; };
    window->onOpenStudio = [&studios] { ++studios; };
    choose (menu(), "Setup...");
    choose (menu(), "Open Studio");
    mouse.click (shown().studioButton());
    EXPECT_EQ (setups, 1);
    EXPECT_EQ (studios, 2);

    // Without a song there is no take to put effects on.
    choose (menu(), "Effects on Your Voice...");
    EXPECT_EQ (shown().sheet(), nullptr);

    struct Starts final : public juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override {}
        void audioDeviceAboutToStart (juce::AudioIODevice*) override     { ++count; }
        void audioDeviceStopped() override                                { ++stops; }
        int count = 0, stops = 0;
    } starts;

    auto& devices = engine->getDeviceManager().deviceManager;
    devices.addAudioCallback (&starts);
    ASSERT_EQ (starts.count, 1);
    choose (menu(), "Restart Audio");
    EXPECT_EQ (starts.stops, 1);
    EXPECT_EQ (starts.count, 2) << "reopened";
    EXPECT_NE (devices.getCurrentAudioDevice(), nullptr);
    devices.removeAudioCallback (&starts);

    // With the device gone, the restart says what failed.
    const auto gone = devices.getCurrentAudioDevice()->getName();
    ASSERT_TRUE (eng::manualDevice::typeOf (devices)->unplug (gone));
    pumpMessageLoop (50);
    choose (menu(), "Restart Audio");
    EXPECT_EQ (shown().notice(), "Couldn't restart audio: " + gone + " isn't connected. Connect it, then try again.");

    settings->removeValue ("youtubeAgreed");
    choose (menu(), "From a Link...");
    EXPECT_NE (shown().sheet(), nullptr);
}

// The close button runs the application's close rule, or asks to quit when there is none.
TEST_F (KaraokeWindowTest, CloseRunsOnCloseOrElseAsksToQuit)
{
    window->closeButtonPressed();
    EXPECT_EQ (quitRequests, 1);

    int closes = 0;
    window->onClose = [&closes] { ++closes; };
    window->closeButtonPressed();
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (quitRequests, 1);

    // A song that saves goes on at once, saved.
    auto& song = openEditedSong();
    window->closeButtonPressed();
    EXPECT_EQ (closes, 2);
    EXPECT_FALSE (song.hasUnsavedChanges());
    EXPECT_EQ (tempoOf (*openSession (*engine, song.folder)), 100.0);
}

// When the song cannot be saved the close and a quit ask; Cancel keeps the song with its edits,
// and losing them goes on, once: a quit after such a close does not ask again.
TEST_F (KaraokeWindowTest, AFailedSaveAsksBeforeACloseOrAQuit)
{
    struct Case { const char* song; bool quit; const char* answer; bool goesOn; };
    const Case cases[] {
        { "Close cancelled", false, "Cancel", false },
        { "Closed without saving", false, "Close without saving", true },
        { "Quit cancelled", true, "Cancel", false },
        { "Quit without saving", true, "Quit without saving", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.song);
        window = std::make_unique<KaraokeWindow> (karaokeContextOf (*app));
        int wentOn = 0;
        window->onClose = [&wentOn] { ++wentOn; };
        auto& song = openEditedSong (c.song);

        auto* alert = (juce::AlertWindow*) nullptr;
        {
            FileSizeLimit full (64);

            if (c.quit)
                window->saveBeforeQuit ([&wentOn] { ++wentOn; });
            else
                window->closeButtonPressed();

            alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
        }

        EXPECT_EQ (alert->getName(), "Couldn't save \"" + juce::String (c.song) + "\"");
        EXPECT_EQ (alert->getDescription(), "Couldn't save \"" + juce::String (c.song) + "\". Check there is free disk space, then try again. Without saving, the changes since the last save are lost.");
        answerAlert (mouse, *alert, c.answer);

        EXPECT_EQ (wentOn, c.goesOn ? 1 : 0);
        ASSERT_EQ (shown().session(), &song);
        EXPECT_TRUE (song.hasUnsavedChanges());
        EXPECT_EQ (tempoOf (song), 100.0);

        if (c.goesOn)
        {
            {
                FileSizeLimit full (64);
                window->saveBeforeQuit ([&wentOn] { ++wentOn; });
                EXPECT_EQ (wentOn, 2);
                EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
            }

            // The next song's changes were never given up: its failed save asks again.
            openEditedSong (juce::String (c.song) + " next");
            auto* asked = (juce::AlertWindow*) nullptr;
            {
                FileSizeLimit full (64);
                window->saveBeforeQuit ([&wentOn] { ++wentOn; });
                asked = waitForAlert();
            }
            EXPECT_EQ (wentOn, 2);
            ASSERT_NE (asked, nullptr);
            answerAlert (mouse, *asked, "Cancel");
        }

        FileSizeLimit full (64);
        window.reset();
    }
}

// A song whose folder went read-only: the question on closing and the notice on leaving it name that
// cause, not a full disk.
TEST_F (KaraokeWindowTest, ASaveThatFailedSaysTheCauseItMet)
{
    int closes = 0;
    window->onClose = [&closes] { ++closes; };
    auto& song = openEditedSong ("Locked");
    const ReadOnlyFolder locked (song.folder.folder);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";
    const auto cause = locked.expectedError().describe();

    window->closeButtonPressed();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getDescription(), "Couldn't save \"Locked\". " + cause + " Without saving, the changes since the last save are lost.");
    answerAlert (mouse, *alert, "Cancel");
    EXPECT_EQ (closes, 0);

    EXPECT_FALSE (shown().goHome());
    EXPECT_EQ (shown().notice(), "Couldn't save the song. " + cause);
    EXPECT_TRUE (song.hasUnsavedChanges());
}

// A click into the window while another song has the device asks for the device for its song.
TEST_F (KaraokeWindowTest, BecomingActiveAsksForTheDeviceForItsSong)
{
    window->getView().openSong (makeSong ("Mine"));
    auto* mine = shown().session();
    ASSERT_NE (mine, nullptr);

    ProjectFolder otherFolder;
    ASSERT_TRUE (songFolder::create (temp.getFolder(), "Other", otherFolder).wasOk());
    auto other = openSession (*engine, otherFolder);
    juce::DocumentWindow elsewhere ("Elsewhere", juce::Colours::black, 0, true);
    elsewhere.setUsingNativeTitleBar (true);
    elsewhere.centreWithSize (300, 200);
    elsewhere.setVisible (true);

    elsewhere.toFront (true);
    ASSERT_TRUE (pumpUntil ([&] { return elsewhere.isActiveWindow(); }, 20000));
    app->activeSong.request (*other);
    ASSERT_EQ (app->activeSong.getActive(), other.get());

    window->toFront (true);
    EXPECT_TRUE (pumpUntil ([&] { return app->activeSong.getActive() == mine; }, 20000));
    app->activeSong.forget (*other);
}
} // namespace qm::test
