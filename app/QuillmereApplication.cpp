#include "app/QuillmereApplication.h"

#include "app/CreateEngine.h"
#include "app/LowLatencyBuffer.h"
#include "engine/devices/DeviceManager.h"
#include "plugins/PluginScanWorker.h"

namespace qm
{
QuillmereApplication::~QuillmereApplication() = default;

const juce::String QuillmereApplication::getApplicationName()
{
    return "Quillmere";
}

const juce::String QuillmereApplication::getApplicationVersion()
{
    return "0.1.0";
}

bool QuillmereApplication::moreThanOneInstanceAllowed()
{
    // Scan workers run beside the one user-facing copy.
    return pluginscan::isPluginScanCommandLine (getCommandLineParameters());
}

juce::PropertiesFile::Options QuillmereApplication::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere";
    options.filenameSuffix = "settings";
    // JUCE would put the folder straight into the home folder here; it belongs with the user's
    // other application settings, where Windows keeps it too.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quillmere").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

void QuillmereApplication::initialise (const juce::String& commandLine)
{
    // A scan worker makes nothing else: no settings, no look, no windows.
    if (pluginscan::isPluginScanCommandLine (commandLine))
    {
        if (! pluginscan::startPluginScanWorker (commandLine, {}))
            quit();

        return;
    }

    settings.setStorageParameters (settingsOptions());
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    engine = createEngine ("Quillmere", true);

    if (auto* userSettings = settings.getUserSettings())
        lowLatencyBuffer::applyOnce (engine->getDeviceManager().deviceManager, *userSettings);

    appContext = std::make_unique<AppContext> (*engine, settings);
    appContext->openSetup = [this] { showSetup(); };
    quitRequest = std::make_unique<SystemQuitRequest> ([this] { systemRequestedQuit(); });
    showStart();

    if (shouldShowSetupAtStart (setupIsComplete(), *settings.getUserSettings()))
        showSetup();
}

bool QuillmereApplication::shouldShowSetupAtStart (bool setupComplete, const juce::PropertySet& userSettings)
{
    return ! setupComplete && ! userSettings.getBoolValue ("setupSeen", false);
}

void QuillmereApplication::showStart()
{
    startWindow.reset();
    startWindow = std::make_unique<StartWindow> ([this] (StartScreen::Mode mode) { switchTo (mode); },
                                                 [this] { showSetup(); });
}

void QuillmereApplication::switchTo (StartScreen::Mode mode)
{
    // Posted, because the switch deletes the window whose card asked for it.
    juce::MessageManager::callAsync ([app = this, mode] { app->performSwitch (mode); });
}

void QuillmereApplication::performSwitch (StartScreen::Mode)
{
    // The studio and karaoke windows take over from the start window once they exist;
    // until then the start window stays, so the program always has a window to close.
}

void QuillmereApplication::showSetup()
{
    if (setupWindow != nullptr)
    {
        setupWindow->toFront (true);
        return;
    }

    setupWindow = std::make_unique<SetupWindow>();
    // Posted by the window: deleting it here is safe.
    setupWindow->onClose = [this]
    {
        setupWindow.reset();
        settings.getUserSettings()->setValue ("setupSeen", true);
        settings.saveIfNeeded();
    };
}

void QuillmereApplication::anotherInstanceStarted (const juce::String&)
{
    // A second start opens the song folders on its command line once songs can be opened.
}

void QuillmereApplication::systemRequestedQuit()
{
    quit();
}

void QuillmereApplication::shutdown()
{
    quitRequest.reset();
    setupWindow.reset();
    startWindow.reset();
    appContext.reset();
    engine.reset();
    settings.closeFiles();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace qm
