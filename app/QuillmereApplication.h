#pragma once

#include "app/AppContext.h"
#include "app/InputQueueWatch.h"
#include "app/OneCopyPerUser.h"
#include "app/SystemQuitRequest.h"
#include "look/StartWindow.h"
#include "look/StrictUtf8Filter.h"
#include "look/Theme.h"
#include "prep/SetupWindow.h"
#include "studio/ModeWindows.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The program's application object: settings, the look, the engine, the shared context and the
    top-level windows, one of each kind at a time. One copy runs per user; a later start hands its
    command line to it and ends. */
class QuillmereApplication final : public juce::JUCEApplication
{
public:
    /** The windows of the two modes come from the factories; tests also choose the engine's options
        and prepare the engine (a test device, say) before anything uses it. */
    explicit QuillmereApplication (ModeWindows windows = {}, eng::Engine::Options engineOptions = {},
                                   std::function<void (eng::Engine&)> prepareEngineForTesting = {});
    ~QuillmereApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** Always true: JUCE's own rule keeps one copy per machine for all users. Ours keeps one per user. */
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** Opens the song folders named on a later start's command line; anything else changes nothing. */
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Posts the switch away from the start screen; the posted call runs after this returns. */
    void switchTo (StartScreen::Mode mode);
    void showStart();

    /** Opens the Setup window, or brings an open one to the front. */
    void showSetup();

    /** Whether start-up opens Setup: while setup is incomplete, until the user has seen it once. */
    static bool shouldShowSetupAtStart (bool setupComplete, const juce::PropertySet& userSettings);

    /** The options of the user settings file. */
    static juce::PropertiesFile::Options settingsOptions();

    /** What start-up tells the user about the settings, one sentence or two for each thing: that
        they can't be saved and why, and each settings file that couldn't be read, what went back to
        its defaults and where the old file is kept. Empty when all is well. */
    static juce::String settingsNotice (const juce::File& settingsFolder, const eng::SafePropertiesFile& userSettings,
                                        const eng::PropertyStorage& engineSettings, const PluginCatalogue& pluginLists,
                                        const eng::SafePropertiesFile& measuredLatencies);

    /** The environment variable through which a test points the lyrics search at its own server. */
    static constexpr const char* lyricsServiceVariable = "QM_LYRICS_SERVICE_FOR_TESTING";
    /** The variable's value when it is an http address on 127.0.0.1 (with a port or without), else empty. */
    static juce::String lyricsServiceForTesting (const juce::String& value);

private:
    /** How long a later start waits for a copy that is quitting to end. */
    static constexpr int quittingCopyWaitMs = 60000;
    /** The start window's sentence when no place to keep to one copy could be had. */
    static constexpr const char* noPlaceForOneCopyText
        = "Couldn't find a private place to keep Quillmere to one copy, so a second start will run as a second program.";

    /** Deletes, on a worker thread, the partial stems that separations killed with the program left in the karaoke library. */
    void removeSeparationLeftovers();
    void performSwitch (StartScreen::Mode mode);
    void quitNow();
    void makeStudioWindows();
    void closeKaraokeWindow();
    void finishKaraokeTake();
    /** Message thread: says, the first time in a run, that settings can't be saved and why. */
    void settingsNotSaved (const eng::FileError&);

    const ModeWindows modeWindows;
    const eng::Engine::Options engineOptions;
    const std::function<void (eng::Engine&)> prepareEngine;

    Theme theme;
    /** The program's log, beside its settings: what libraries report that is no business of the terminal. */
    std::unique_ptr<juce::FileLogger> log;
    std::unique_ptr<StrictUtf8Filter::ForEveryEditor> strictPastes;
    std::unique_ptr<eng::SafePropertiesFile> settings;
    std::unique_ptr<eng::Engine> engine;
    std::unique_ptr<AppContext> appContext;
    std::unique_ptr<ModeWindows::Studio> songWindows;
    std::unique_ptr<StartWindow> startWindow;
    std::unique_ptr<ModeWindows::Karaoke> karaokeWindow;
    std::unique_ptr<SetupWindow> setupWindow;
    std::unique_ptr<SystemQuitRequest> quitRequest;
    std::unique_ptr<OneCopyPerUser> oneCopy;
    std::unique_ptr<InputQueueWatch> inputQueueWatch;
    /** Shown by the first start window only: the user is told once. */
    juce::String startNotice;
    /** Settings that can't be saved are said once a run. */
    bool settingsFailureSaid = false;
    /** Calls posted from a failed settings save do nothing once this is gone. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (QuillmereApplication)
};
} // namespace qm
