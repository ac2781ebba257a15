#pragma once

#include "app/AppContext.h"
#include "app/SystemQuitRequest.h"
#include "look/StartWindow.h"
#include "look/Theme.h"
#include "prep/SetupWindow.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The program's application object: settings, the look and the top-level windows. */
class QuillmereApplication final : public juce::JUCEApplication
{
public:
    QuillmereApplication() = default;
    ~QuillmereApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** Stub until songs can be opened: a second start's command line is ignored. */
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Posts the switch away from the start screen; the posted call runs after this returns.
        Stub until the studio and karaoke windows exist: the start window stays. */
    void switchTo (StartScreen::Mode mode);
    void showStart();

    /** Opens the Setup window, or brings an open one to the front. */
    void showSetup();

    /** Whether start-up opens Setup: while setup is incomplete, until the user has seen it once. */
    static bool shouldShowSetupAtStart (bool setupComplete, const juce::PropertySet& userSettings);

    /** The options of the user settings file. */
    static juce::PropertiesFile::Options settingsOptions();

private:
    void performSwitch (StartScreen::Mode mode);

    Theme theme;
    juce::ApplicationProperties settings;
    std::unique_ptr<eng::Engine> engine;
    std::unique_ptr<AppContext> appContext;
    std::unique_ptr<StartWindow> startWindow;
    std::unique_ptr<SetupWindow> setupWindow;
    std::unique_ptr<SystemQuitRequest> quitRequest;

    JUCE_DECLARE_NON_COPYABLE (QuillmereApplication)
};
} // namespace qm
