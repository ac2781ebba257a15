#include "app/QuillmereApplication.h"

#include "app/CreateEngine.h"
#include "app/KaraokeContextOf.h"
#include "app/KeyRepeats.h"
#include "app/LogFile.h"
#include "app/LowLatencyBuffer.h"
#include "engine/core/LogSink.h"
#include "engine/devices/DeviceManager.h"
#include "plugins/PluginScanWorker.h"
#include "karaoke/KaraokeView.h"
#include "prep/LyricsSearch.h"
#include "prep/VocalSeparator.h"
#include "song/Session.h"
#include "song/SongFolder.h"

#include <iostream>
#include <unistd.h>

namespace qm
{
QuillmereApplication::QuillmereApplication (ModeWindows windows, eng::Engine::Options options,
                                            std::function<void (eng::Engine&)> prepare)
    : modeWindows (std::move (windows)), engineOptions (std::move (options)), prepareEngine (std::move (prepare))
{
}

QuillmereApplication::~QuillmereApplication()
{
    eng::SafePropertiesFile::setSaveFailureHandler ({});

    if (log != nullptr)
        eng::LogSink::setWriter ({});
}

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
    // JUCE would lock one copy per machine and hand a later start's command line over to nobody;
    // initialise keeps one copy per user, and lets scan workers run beside it.
    return true;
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

    // Without a display every window would fail: say so and end, before anything is made. Only a display
    // the user named is opened: with none, JUCE would try :0, which may be another user's server.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).trim().isEmpty()
        || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cerr << "Quillmere needs a graphical display, and none could be opened (is DISPLAY set?)." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // A later copy hands its command line over before it makes any settings, look or engine.
    // Copies meet in the user's runtime folder, so the rule holds also when settings can't be written.
    oneCopy = std::make_unique<OneCopyPerUser> (OneCopyPerUser::placesFor (OneCopyPerUser::runtimeFolder(),
                                                                           juce::File (settingsOptions().folderName)),
                                                OneCopyPerUser::abstractNameForUser());

    if (! oneCopy->isFirstCopy())
    {
        // Songs named relative to where this copy started mean the same to the running one.
        if (oneCopy->handOver (songFolder::withAbsolutePaths (commandLine, juce::File::getCurrentWorkingDirectory())))
        {
            oneCopy.reset();
            quit();
            return;
        }

        // The first copy is quitting and took nothing: once it has ended, this one starts as the first.
        if (! oneCopy->waitToBeFirst (quittingCopyWaitMs))
        {
            std::cerr << "Quillmere is already running and didn't answer. Try again in a moment." << std::endl;
            oneCopy.reset();
            setApplicationReturnValue (1);
            quit();
            return;
        }
    }

    if (const auto lyricsService = lyricsServiceForTesting (juce::SystemStats::getEnvironmentVariable (lyricsServiceVariable, {}));
        lyricsService.isNotEmpty())
        lyrics::setServiceAddressForTesting (lyricsService);

    // libjack complains on the terminal about every look for a server that isn't running: its lines,
    // and whatever else is logged, go to a file beside the settings, kept to its last 256 kB.
    const auto logPath = juce::File (settingsOptions().folderName).getChildFile ("Quillmere.log");
    logFile::keepTail (logPath, 256 * 1024);
    log = std::make_unique<juce::FileLogger> (logPath, "Quillmere " + getApplicationVersion(), -1);   // cut above
    eng::LogSink::takeJuceLines();
    eng::LogSink::setWriter ([file = log.get()] (const juce::String& line) { file->logMessage (line); });

    // Any settings file's save the disk refuses, on whichever thread it was saved.
    eng::SafePropertiesFile::setSaveFailureHandler ([this, weak = std::weak_ptr<bool> (alive)] (const juce::File&, const eng::FileError& cause)
    {
        juce::MessageManager::callAsync ([this, weak, cause]
        {
            if (weak.lock() != nullptr)
                settingsNotSaved (cause);
        });
    });

    settings = std::make_unique<eng::SafePropertiesFile> (settingsOptions());
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    strictPastes = std::make_unique<StrictUtf8Filter::ForEveryEditor>();
    engine = createEngine ("Quillmere", true, engineOptions);

    if (prepareEngine)
        prepareEngine (*engine);

    lowLatencyBuffer::applyOnce (engine->getDeviceManager().deviceManager, *settings);
    appContext = std::make_unique<AppContext> (*engine, *settings);
    appContext->openSetup = [this] { showSetup(); };
    quitRequest = std::make_unique<SystemQuitRequest> ([this] { systemRequestedQuit(); });
    inputQueueWatch = std::make_unique<InputQueueWatch>();
    keyRepeats::sendWithoutKeyUps();
    removeSeparationLeftovers();
    startNotice = settingsNotice (juce::File (settingsOptions().folderName), *settings, engine->getPropertyStorage(),
                                  appContext->pluginCatalogue, *measuredLatencyFile (*engine));
    // A settings place already said to be unwritable is not said again at its first save.
    settingsFailureSaid = startNotice.contains ("Couldn't save settings");

    if (oneCopy->holdsNoPlace())
        startNotice = (startNotice + " " + noPlaceForOneCopyText).trim();
    showStart();

    if (shouldShowSetupAtStart (setupIsComplete(), *settings))
        showSetup();

    // Later starts queued up meanwhile are answered now, with everything in place.
    oneCopy->startListening ([this] (const juce::String& line) { anotherInstanceStarted (line); });
}

bool QuillmereApplication::shouldShowSetupAtStart (bool setupComplete, const juce::PropertySet& userSettings)
{
    return ! setupComplete && ! userSettings.getBoolValue ("setupSeen", false);
}

void QuillmereApplication::removeSeparationLeftovers()
{
    // A separation killed with the program left its partial stems in its song's folder; only one
    // copy runs per user, so none is being written but by this one, which starts after this point.
    const auto started = juce::Time::getCurrentTime();
    appContext->workers.starter() ("Separation leftovers", [library = karaokeFolder(), started]
    {
        for (const auto& song : juce::RangedDirectoryIterator (library, false, juce::String ("*") + songFolder::extension,
                                                               juce::File::findDirectories))
            VocalSeparator::removeLeftoversIn (song.getFile().getChildFile (songFolder::audioFolderName), started);
    }, {});
}

void QuillmereApplication::showStart()
{
    startWindow.reset();
    startWindow = std::make_unique<StartWindow> ([this] (StartScreen::Mode mode) { switchTo (mode); },
                                                 [this] { showSetup(); }, std::exchange (startNotice, {}));
}

juce::String QuillmereApplication::settingsNotice (const juce::File& folder, const eng::SafePropertiesFile& userSettings,
                                                   const eng::PropertyStorage& engineSettings, const PluginCatalogue& pluginLists,
                                                   const eng::SafePropertiesFile& measuredLatencies)
{
    juce::StringArray sentences;

    if (folder.existsAsFile())
        sentences.add ("Couldn't save settings: " + folder.getFullPathName() + " is a file, not a folder. Move it away, then start Quillmere again.");
    else if (! folder.isDirectory() || ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        sentences.add ("Couldn't save settings: " + folder.getFullPathName() + " can't be written to. Make it writable, then start Quillmere again.");

    // A folder where a settings file belongs can't be read, moved aside by us or saved over: only
    // the user can clear it.
    for (const auto& file : { userSettings.getFile(), engineSettings.getFile(), pluginLists.getFile(), measuredLatencies.getFile() })
        if (file.isDirectory())
            sentences.add ("Couldn't save settings: " + file.getFullPathName() + " is a folder, not a file. Move it away, then start Quillmere again.");

    const auto keptAside = [&sentences] (const juce::File& kept, const juce::String& whatWasReset)
    {
        if (kept != juce::File())
            sentences.add ("Couldn't read " + whatWasReset + "; the old file is kept as " + kept.getFullPathName() + ".");
    };

    keptAside (userSettings.getKeptAside(), "your settings, so they are back to their defaults");
    keptAside (engineSettings.getKeptAside(), "the audio device and plug-in settings, so they are back to their defaults");
    keptAside (pluginLists.getKeptAside(), "the lists of skipped, crashed and hidden plug-ins, so they start empty");
    keptAside (measuredLatencies.getKeptAside(), "the measured latencies and recording offset, so they are back to their defaults");
    return sentences.joinIntoString (" ");
}

void QuillmereApplication::settingsNotSaved (const eng::FileError& cause)
{
    if (std::exchange (settingsFailureSaid, true))
        return;

    const auto text = cause.couldnt ("save settings");
    juce::Logger::writeToLog (text);

    // Where start-up says what it found about the settings, else where the open windows say notices.
    if (startWindow != nullptr)
        startWindow->setNotice ((startWindow->getNotice() + " " + text).trim());
    else if (appContext != nullptr)
        appContext->notifyAll (text);
    else
        startNotice = (startNotice + " " + text).trim();
}

void QuillmereApplication::switchTo (StartScreen::Mode mode)
{
    // Posted, because the switch deletes the window whose card asked for it.
    juce::MessageManager::callAsync ([app = this, mode] { app->performSwitch (mode); });
}

void QuillmereApplication::performSwitch (StartScreen::Mode mode)
{
    const auto studio = mode == StartScreen::Mode::studio;

    // A mode whose windows do not exist leaves the start window up, so there is always one to close.
    if (appContext == nullptr || (studio ? modeWindows.makeStudio == nullptr : modeWindows.makeKaraoke == nullptr))
        return;

    startWindow.reset();

    if (studio)
    {
        if (songWindows != nullptr)
            return songWindows->show();

        makeStudioWindows();
        songWindows->restoreOpenSongs();
        return;
    }

    if (karaokeWindow != nullptr)
        return karaokeWindow->bringToFront();

    appContext->isKaraokeOpen = [this] { return karaokeWindow != nullptr; };
    appContext->isOpenInKaraoke = [this] (const juce::File& songFolder)
    {
        auto* song = karaokeWindow != nullptr ? karaokeWindow->openSession() : nullptr;
        return song != nullptr && song->folder.folder == songFolder;
    };
    karaokeWindow = modeWindows.makeKaraoke (karaokeContextOf (*appContext));
    karaokeWindow->onOpenStudio = [this] { switchTo (StartScreen::Mode::studio); };
    karaokeWindow->onClose = [this] { closeKaraokeWindow(); };
}

void QuillmereApplication::makeStudioWindows()
{
    songWindows = modeWindows.makeStudio (*appContext);
    appContext->openKaraoke = [this] { switchTo (StartScreen::Mode::karaoke); };
}

void QuillmereApplication::closeKaraokeWindow()
{
    // The last window of the program: closing it quits, even while its song records (shutdown saves it).
    if (songWindows == nullptr || songWindows->visibleWindowCount() == 0)
        return systemRequestedQuit();

    if (auto* song = karaokeWindow->openSession(); song != nullptr && song->isRecording())
        return;

    // Posted: the window is still inside its close handler.
    juce::MessageManager::callAsync ([app = this] { app->karaokeWindow.reset(); });
}

void QuillmereApplication::finishKaraokeTake()
{
    // Deleting the window would drop a take still recording; its clip belongs in the saved song.
    if (auto* song = karaokeWindow->openSession(); song != nullptr && song->isRecording())
    {
        song->stop();
        song->reportNow();
        song->save();
    }
}

void QuillmereApplication::showSetup()
{
    if (setupWindow != nullptr)
    {
        setupWindow->toFront (true);
        return;
    }

    setupWindow = std::make_unique<SetupWindow> (appContext->workers.starter(), [&devices = engine->getDeviceManager().deviceManager]
    {
        auto* device = devices.getCurrentAudioDevice();
        return device != nullptr && device->isOpen() && ! device->getActiveInputChannels().isZero();
    });
    // Posted by the window: deleting it here is safe.
    setupWindow->onClose = [this]
    {
        setupWindow.reset();
        settings->setValue ("setupSeen", true);
        settings->saveIfNeeded();
    };
}

void QuillmereApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (appContext == nullptr || modeWindows.makeStudio == nullptr)
        return;

    // Only song folders named by absolute paths are read from another copy's command line.
    const auto folders = songFolder::fromCommandLine (commandLine);

    if (folders.isEmpty())
        return;

    for (const auto& folder : folders)
    {
        ProjectFolder opened;

        if (songFolder::open (folder, opened).failed())
            continue;

        // Someone is waiting for this song: the window that holds it comes forward and says why.
        if (karaokeWindow != nullptr && appContext->isOpenInKaraoke (opened.folder))
        {
            karaokeWindow->bringToFront();
            karaokeWindow->showNotice (songFolder::displayName (opened.folder) + " is open in Karaoke. Close it there first.");
            continue;
        }

        // Opens just the named songs: the ones open last time are not restored now.
        if (songWindows == nullptr)
        {
            startWindow.reset();
            makeStudioWindows();
        }

        songWindows->openSong (opened);
    }
}

void QuillmereApplication::systemRequestedQuit()
{
    auto saveStudioThenQuit = [this]
    {
        if (songWindows != nullptr)
            songWindows->saveBeforeQuit ([this] { quitNow(); });
        else
            quitNow();
    };

    if (karaokeWindow != nullptr)
        karaokeWindow->saveBeforeQuit (std::move (saveStudioThenQuit));
    else
        saveStudioThenQuit();
}

juce::String QuillmereApplication::lyricsServiceForTesting (const juce::String& value)
{
    // Only a server on this machine, spoken to in plain http: the seam must not send a user's
    // searches anywhere else.
    const juce::String prefix ("http://127.0.0.1");

    if (! value.startsWith (prefix))
        return {};

    const auto rest = value.substring (prefix.length());

    if (rest.isEmpty())
        return value;

    const auto port = rest.substring (1);

    if (! rest.startsWithChar (':') || port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789")
        || port.getIntValue() < 1 || port.getIntValue() > 65535)
        return {};

    return value;
}

void QuillmereApplication::shutdown()
{
    eng::SafePropertiesFile::setSaveFailureHandler ({});
    *alive = false;

    // A later start waits for the lock, which goes only once everything here has.
    if (oneCopy != nullptr)
        oneCopy->stopListening();

    inputQueueWatch.reset();
    quitRequest.reset();
    setupWindow.reset();
    startWindow.reset();

    if (karaokeWindow != nullptr)
    {
        finishKaraokeTake();
        karaokeWindow.reset();
    }

    if (songWindows != nullptr)
    {
        songWindows->closeAll();
        songWindows.reset();
    }

    // A dialog may outlive its window (audio settings does) and shows the engine: it goes before it.
    const auto anyDialog = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return dialog;

        return nullptr;
    };

    while (auto* dialog = anyDialog())
        delete dialog;

    // Nothing may run once the context and the engine have gone: what can stop stops, the rest
    // (an export's finisher) is waited for.
    if (appContext != nullptr)
        appContext->workers.stopAndWait();

    appContext.reset();
    engine.reset();
    settings.reset();
    strictPastes.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // libjack's threads may still report: no line reaches the file once it is let go of.
    eng::LogSink::setWriter ({});
    log.reset();
    oneCopy.reset();
}

void QuillmereApplication::quitNow()
{
    // From here on a later start waits for this copy to end instead of handing its songs to it.
    if (oneCopy != nullptr)
        oneCopy->stopListening();

    quit();
}
} // namespace qm
