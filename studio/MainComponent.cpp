/*
 * Opens, shows, saves and closes the one song a window holds, and connects its panels to each
 * other. Opening always unloads the old song first, then creates the session and builds the panels
 * on it, with callbacks that lead back here to switch tabs, show banners or start a recording.
 * Unloading runs the other way: stop, save, close the windows that use the song, drop the panels
 * and drop the session last. Answers that arrive later, from alerts or the microphone request,
 * first check that the window, and where it matters the song, is still the same.
 */
#include "studio/MainComponent.h"

#include "audio/TimeTexts.h"
#include "drums/panels/DrumLibrary.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "drums/panels/StepEditor.h"
#include "engine/devices/DeviceManager.h"
#include "look/Palette.h"
#include "plugins/PluginBrowser.h"
#include "plugins/PluginManagerPanel.h"
#include "song/Autosaver.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/ArrangeView.h"
#include "studio/EffectsRack.h"
#include "studio/FailedSaveQuestion.h"
#include "studio/MixerPanel.h"
#include "studio/StudioContext.h"
#include "studio/TransportBar.h"
#include "studio/TunerView.h"

namespace qm
{
namespace
{
constexpr int transportHeight = 56, bannerHeight = 30, bottomHeight = 258, tabStripHeight = 30, sideWidth = 240;
constexpr int tabRadioGroup = 101;
} // namespace

MainComponent::MainComponent (StudioContext& context)
    : app (context),
      engine (context.engine),
      settings (context.settings),
      pluginCatalogue (context.pluginCatalogue),
      pluginScanJob (context.pluginScanJob)
{
    setWantsKeyboardFocus (true);
    addAndMakeVisible (sidePanel);

    // The selected track is read when an item is added, not when this is set up, so one callback
    // serves every later selection.
    const auto addToSelectedTrack = [this] (const juce::String& payload) { addFromLibrary (payload, selection.track); };
    // Without a song there is no effects rack, and the request to show it does nothing.
    const auto showEffects = [this] { if (effectsRack != nullptr) showBottomTab (1); };
    sidePanel.onAdd = addToSelectedTrack;
    sidePanel.onShowEffects = showEffects;

    pluginBrowser = std::make_unique<PluginBrowser> (pluginCatalogue, pluginScanJob);
    pluginBrowser->onAddPlugin = addToSelectedTrack;
    pluginBrowser->onDragStart = showEffects;
    pluginBrowser->onManage = [this] { showPluginManager(); };
    // Scanning is refused only while the active song records; with no active song it is allowed.
    pluginBrowser->canScan = [this]
    {
        auto* owner = app.activeSong.getActive();
        return owner == nullptr || ! owner->isRecording();
    };
    sidePanel.setTabContent (1, pluginBrowser.get());

    int index = 0;

    for (auto* tab : { &mixerTab, &effectsTab, &drumsTab })
    {
        addAndMakeVisible (*tab);
        tab->setClickingTogglesState (true);
        tab->setRadioGroupId (tabRadioGroup);
        tab->setWantsKeyboardFocus (false);
        tab->setColour (juce::TextButton::buttonOnColourId, palette::raisedHover);
        // The index is captured by value, so each button keeps its own number: 0, 1 or 2, as
        // showBottomTab expects.
        tab->onClick = [this, index] { showBottomTab (index); };
        ++index;
    }

    mixerTab.setToggleState (true, juce::dontSendNotification);
    addChildComponent (banner);

    commands.registerAllCommandsForTarget (this);
    commands.setFirstCommandTarget (this);
    addKeyListener (commands.getKeyMappings());
    setApplicationCommandManagerToWatch (&commands);

    setSize (1280, 800);
}

MainComponent::~MainComponent()
{
    // The session stops while its panels and windows still exist; they are taken down after it.
    if (session != nullptr)
        session->stop();

    if (pluginManager != nullptr)
        delete pluginManager.getComponent();

    closeOwnedWindows();
    dropSong (false);
    // The browser is declared after the side panel and so is destroyed before it: the panel has to
    // let go of it here.
    sidePanel.setTabContent (1, nullptr);
    // The key mappings belong to the command manager, a member that goes before the Component base
    // that holds the listener list.
    removeKeyListener (commands.getKeyMappings());

    // The menu bar model's own destructor runs after the command manager has gone.
    setApplicationCommandManagerToWatch (nullptr);
}

//==============================================================================
void MainComponent::loadSong (const ProjectFolder& folder)
{
    unloadSong();
    session = openSession (engine, folder);
    // The marker is cleared as soon as openSession returns, whether or not it gave a session;
    // showOpenedSong reports a missing one.
    pluginCatalogue.clearLoadingMarker();
    showOpenedSong (folder);
}

// The choice to discard is used up here: the exchange resets it, so this unload skips the save and
// the next one saves again. A save that fails is shown but does not stop the unload.
void MainComponent::unloadSong()
{
    createdUntitled = false;

    if (session != nullptr)
    {
        session->stop();

        // A song just saved by the quit's question is not written again.
        if (! std::exchange (discardChanges, false) && ! session->saveIfChanged())
            showFailure (saveFailureText());
    }

    closeOwnedWindows();
    dropSong (true);
}

void MainComponent::dropSong (bool clearSelection)
{
    // The active song tracker refers to this session, so it has to forget it while the session
    // still exists.
    if (session != nullptr)
        app.activeSong.forget (*session);

    // The editor windows show plug-ins of this song and must close before the session goes.
    pluginWindows.closeAll();
    // The side panel does not own the drum library, so it lets go of the page before the library
    // is deleted.
    sidePanel.setTabContent (2, nullptr);

    // The panels and the autosaver were all built on a reference to the session, so it is reset
    // last.
    drumLibrary.reset();
    stepEditor.reset();
    effectsRack.reset();
    mixer.reset();
    arrangeView.reset();
    transportBar.reset();
    autosaver.reset();
    session.reset();

    if (clearSelection)
        selection.clear();
}

juce::String MainComponent::saveFailureText() const
{
    if (session == nullptr)
        return failedSave::sentence ({});

    // Asked before the last file error, because a missing folder needs Save As and no advice about
    // the disk would help.
    if (session->isFolderGone())
        return folderGoneText;

    return failedSave::sentence (session->lastFileError());
}

void MainComponent::showFailure (const juce::String& text)
{
    juce::Logger::writeToLog (text);
    banner.show (text);
}

void MainComponent::closeOwnedWindows()
{
    // The tuner listens to the engine's input and the export and calibration dialogs hold the song:
    // they go now, before the song or the engine can.
    tunerBox.reset();
    // The box was built around a reference to the tuner, so the box has to go first.
    tuner.reset();

    // A pointer is null once its dialog has closed by itself, and deleting null does nothing.
    for (auto* window : { exportWindow.getComponent(), calibrationWindow.getComponent() })
        delete window;
}

void MainComponent::closeSong()
{
    // Both values are read before unloadSong, which clears the "Untitled" flag and the session
    // they come from. Without a session the song does not count as untouched, so the empty folder
    // is never worked on.
    const bool untouched = isUntouchedNewSong();
    const auto folder = session != nullptr ? session->folder.folder : juce::File();

    unloadSong();

    if (! untouched)
        return;

    const auto audio = folder.getChildFile (songFolder::audioFolderName);

    // A single file at any depth in the audio folder keeps the whole song folder, edit file
    // included.
    if (audio.findChildFiles (juce::File::findFiles, true).isEmpty())
    {
        // Only what a new song is made of goes: anything else put into the folder stays with it.
        folder.getChildFile (songFolder::editFileName).deleteFile();
        audio.deleteRecursively();

        // Hidden files do not count here: a folder with nothing else in it is deleted along with
        // them.
        if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 0)
            folder.deleteRecursively();
    }
}

void MainComponent::saveOrAsk (const juce::String& discardButtonText, std::function<void()> proceed)
{
    // A choice left from an earlier question must not make a later unload skip its save.
    discardChanges = false;

    if (session == nullptr || session->saveIfChanged())
    {
        proceed();
        return;
    }

    failedSave::ask (session->folder.folder, session->lastFileError(), discardButtonText, *this,
                     [safe = SafePointer<MainComponent> (this), shown = session.get(), proceed = std::move (proceed)]
    {
        // The alert is asynchronous, so by now the window may be gone or show another song. The
        // old session's pointer is only compared, never followed.
        if (safe == nullptr || safe->session.get() != shown)
            return;

        // Set before proceed runs, so that an unload inside it does not repeat the save that just
        // failed.
        safe->discardChanges = true;
        proceed();
    });
}

// closeSong deletes files on a true answer, so every condition has to hold: one track, one step to
// undo or a new name for the song is enough to keep it.
bool MainComponent::isUntouchedNewSong() const
{
    return createdUntitled
        && session != nullptr
        && songFolder::isUntitled (session->folder.folder)
        && session->trackCount() == 0
        && ! session->hasUnsavedChanges()
        && ! session->canUndo()
        && ! session->isRecording();
}

void MainComponent::newSong()
{
    // When the application supplies its own way to make a new song, that one takes over and this
    // window's song stays untouched here.
    if (app.newSong)
    {
        app.newSong();
        return;
    }

    // The new folder is made before the old song is unloaded, so a failure leaves the current song
    // open.
    ProjectFolder made;

    if (const auto result = makeUntitledSong (made); result.failed())
    {
        banner.show (result.getErrorMessage());
        return;
    }

    unloadSong();
    session = openSession (engine, made);
    pluginCatalogue.clearLoadingMarker();
    showOpenedSong (made);
    // This has to come after unloadSong, which clears the flag.
    createdUntitled = true;
}

juce::Result MainComponent::makeUntitledSong (ProjectFolder& made)
{
    const auto parent = songsFolder();
    parent.createDirectory();
    return songFolder::create (parent, songFolder::uniqueName (parent, "Untitled"), made);
}

void MainComponent::showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}

void MainComponent::showOpenedSong (const ProjectFolder& folder)
{
    // The old song has been unloaded by now, so after a failed open the window stays without a
    // song and without panels.
    if (session == nullptr)
    {
        showWarning ("Couldn't open song", "Quillmere couldn't read " + folder.folder.getFullPathName());
        return;
    }

    // The session gets false when the claim is refused, and the banner tells the user why nothing
    // starts.
    session->onClaimAudio = [this]
    {
        if (app.activeSong.claim (*session))
            return true;

        banner.show ("Another song is recording. Stop it there first.");
        return false;
    };
    app.activeSong.request (*session);

    session->setHearYourself (settings.getBoolValue ("hearYourself", false));
    session->lowLatencyMonitoring = settings.getBoolValue ("lowLatencyMonitoring", true);

    autosaver = std::make_unique<Autosaver> (*session, 60000);
    // A finished recording is saved at once instead of waiting for the autosaver's next turn.
    session->onRecordingFinished = [this] { autosaver->saveNow(); };
    session->onWarning = [this] (const juce::String& text) { banner.show (text); };
    session->onRecordingStopped = [] (const juce::String& text) { showWarning ("Recording stopped", text); };

    transportBar = std::make_unique<TransportBar> (*session);
    transportBar->onRecord = [this] { record(); };
    transportBar->onAudioSettings = [this] { showAudioSettings(); };
    transportBar->onRenameSong = [this] { renameSongDialog(); };
    transportBar->onHearYourselfChanged = [this] (bool on)
    {
        settings.setValue ("hearYourself", on);
        settings.saveIfNeeded();
    };
    addAndMakeVisible (*transportBar);

    arrangeView = std::make_unique<ArrangeView> (*session, selection);
    arrangeView->onClipMenu = [this] (eng::Clip* clip, int track, double time) { showContextMenu (clip, track, time); };
    arrangeView->onMessage = [this] (const juce::String& text) { banner.show (text); };
    arrangeView->onShowTuner = [this] (int track, juce::Component& anchor) { showTuner (track, anchor); };
    arrangeView->onNeedInput = [this] (int) { banner.show ("Pick an input for this track first (the box under its name)."); };
    arrangeView->onDropEffect = [this] (const juce::String& payload, int track) { addFromLibrary (payload, track); };
    arrangeView->onDrumsAdded = [this] { showBottomTab (2); };
    arrangeView->onFolderGone = [this] { banner.show (folderGoneText); };
    arrangeView->onShowTrackEffects = [this] (int track)
    {
        selection.selectTrack (track);
        showBottomTab (1);
    };
    addAndMakeVisible (*arrangeView);

    mixer = std::make_unique<MixerPanel> (*session);
    addAndMakeVisible (*mixer);

    effectsRack = std::make_unique<EffectsRack> (*session, selection);
    effectsRack->onNotice = [this] (const juce::String& text) { banner.show (text); };
    // An identifier the catalogue does not know gives a description with an empty
    // fileOrIdentifier, which is passed on as null.
    effectsRack->findPluginType = [this] (const juce::String& identifier) -> std::unique_ptr<juce::PluginDescription>
    {
        auto type = pluginCatalogue.typeForIdentifier (identifier);

        if (type.fileOrIdentifier.isEmpty())
            return {};

        return std::make_unique<juce::PluginDescription> (type);
    };
    effectsRack->onOpenPlugin = [this] (eng::Plugin& plugin) { openPluginWindow (plugin); };
    effectsRack->onPluginLoadReturned = [this] { pluginCatalogue.clearLoadingMarker(); };
    // The rack and the step editor are added hidden; showBottomTab, called once all the bottom
    // panels exist, decides which one is seen.
    addChildComponent (*effectsRack);

    stepEditor = std::make_unique<StepEditor> (*session, selection);
    stepEditor->onAddDrumTrack = [this] { addDrumTrack(); };
    stepEditor->onPatternSelected = [this] { showBottomTab (2); };
    addChildComponent (*stepEditor);

    drumLibrary = std::make_unique<DrumLibrary> (*session, selection);
    drumLibrary->onNotice = [this] (const juce::String& text) { banner.show (text); };
    drumLibrary->onShowStepEditor = [this] { showBottomTab (2); };
    sidePanel.setTabContent (2, drumLibrary.get());

    // Applies the tab that was last chosen to the new panels, so opening another song keeps the
    // user on the same tab.
    showBottomTab (bottomTab);

    settings.setValue ("lastSong", folder.folder.getFullPathName());
    settings.saveIfNeeded();

    if (auto* device = engine.getDeviceManager().deviceManager.getCurrentAudioDevice();
        device != nullptr && isBluetoothDeviceName (device->getName()))
        banner.show (device->getName() + " is Bluetooth, which adds a long delay. Choose your audio interface in Audio Settings.");

    if (const auto recovered = session->recoverTakes(); recovered > 0)
    {
        // Saved straight away, so that the recovered takes are in the song even if this session is
        // interrupted too.
        autosaver->saveNow();
        banner.show ("Recovered " + juce::String (recovered) + " take(s) from an interrupted session.");
    }

    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (folder.folder.getFileNameWithoutExtension() + " - Quillmere");

    if (app.rememberOpenSongs)
        app.rememberOpenSongs();

    // The new panels have no bounds until this runs. They were also added after the banner and lie
    // in front of it, so it is raised again afterwards.
    resized();
    banner.toFront (false);

    // JUCE can give the keyboard focus only to a component that is on screen.
    if (isShowing())
        grabKeyboardFocus();
}

// The tab buttons work without a song too, hence the null checks; the number is kept for the
// panels of the next song. The buttons are set without notification, so that their onClick does
// not call back into this method.
void MainComponent::showBottomTab (int tab)
{
    bottomTab = tab;

    if (mixer != nullptr)          mixer->setVisible (tab == 0);
    if (effectsRack != nullptr)    effectsRack->setVisible (tab == 1);
    if (stepEditor != nullptr)     stepEditor->setVisible (tab == 2);

    mixerTab.setToggleState (tab == 0, juce::dontSendNotification);
    effectsTab.setToggleState (tab == 1, juce::dontSendNotification);
    drumsTab.setToggleState (tab == 2, juce::dontSendNotification);
}

void MainComponent::showTuner (int track, juce::Component& anchor)
{
    const auto input = session->inputName (track);
    const auto channel = session->inputChannel (input);

    if (channel < 0)
    {
        banner.show ("Pick an input for this track to use the tuner.");
        return;
    }

    // Closes a tuner that is already open, but also an export or calibration dialog.
    closeOwnedWindows();
    tuner = std::make_unique<TunerView> (engine.getDeviceManager().deviceManager, channel, input);
    tunerBox = std::make_unique<juce::CallOutBox> (*tuner, anchor.getScreenBounds(), nullptr);
    tunerBox->setVisible (true);
    tunerBox->enterModalState (true, juce::ModalCallbackFunction::create ([safe = SafePointer<MainComponent> (this),
                                                                            box = tunerBox.get()] (int)
    {
        // The box's address tells which call-out was dismissed: a late answer from an earlier one
        // must not close the tuner opened since.
        if (safe != nullptr && safe->tunerBox.get() == box)
            safe->closeOwnedWindows();
    }));
}

void MainComponent::addDrumTrack()
{
    if (session == nullptr)
        return;

    // A negative index means there is no drum track to show, so the selection and the tab stay as
    // they are.
    if (const auto track = drumui::drumTrackFor (*session, selection, true); track >= 0)
    {
        selection.selectTrack (track);
        showBottomTab (2);
    }
}

void MainComponent::openPluginWindow (eng::Plugin& plugin)
{
    if (! pluginWindows.open (plugin))
        banner.show (pluginProblemText (&plugin));
}

//==============================================================================
void MainComponent::record()
{
    if (session == nullptr)
        return;

    // Stopping never waits for consent: a take must be able to end after it was withdrawn.
    if (session->isRecording())
    {
        session->toggleRecord();
        return;
    }

    if (! microphoneAllowed())
    {
        // Once access is granted this method runs again from the top. The permission is checked
        // once more before that, so a grant that the check does not confirm ends here instead of
        // asking in circles.
        ensureMicrophoneAccess ([safe = SafePointer<MainComponent> (this)]
        {
            if (safe != nullptr && safe->microphoneAllowed())
                safe->record();
        });
        return;
    }

    // An empty reason means nothing is known to stand in the way; the start itself can still fail
    // and then gets an alert instead of a banner.
    if (const auto reason = session->whyCannotRecord(); reason.isNotEmpty())
        banner.show (reason);
    else if (const auto started = session->toggleRecord(); started.failed())
        showWarning ("Recording didn't start", started.getErrorMessage());   // where a take the disk stops is said
}

void MainComponent::ensureMicrophoneAccess (std::function<void()> then)
{
    if (microphoneAllowed())
    {
        if (then != nullptr)
            then();

        return;
    }

    requestMicrophone ([safe = SafePointer<MainComponent> (this), then = std::move (then)] (bool granted)
    {
        // The system's answer can come after the window has closed; then neither the help text nor
        // the action follows.
        if (safe == nullptr)
            return;

        if (! granted)
        {
            showWarning ("Quillmere can't hear your audio interface", microphoneHelpText() + " Then try again.");
            return;
        }

        // The audio device was opened before access was granted, so it is restarted first, and the
        // waiting action runs after that.
        safe->engine.getDeviceManager().deviceManager.restartLastAudioDevice();

        if (then != nullptr)
            then();
    });
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (palette::base);

    auto area = getLocalBounds();

    if (transportBar != nullptr)
        area.removeFromTop (transportHeight);

    // Makes the same cuts as resized, so that the strip's background lies exactly behind the tab
    // buttons; a change to one needs the other.
    const auto bottom = area.removeFromBottom (bottomHeight);
    g.setColour (palette::panel);
    g.fillRect (bottom.withHeight (juce::jmin (tabStripHeight, bottom.getHeight())));
    g.setColour (palette::lineSoft);
    g.fillRect (bottom.withHeight (1));
}

void MainComponent::resized()
{
    // Each cut takes its part of what is left, so the order sets the layout. At 1280 x 800 with a
    // song, 56 go to the transport bar and 258 to the bottom; the side panel takes 240 of the
    // width and the arrange view keeps 1040 x 486.
    auto area = getLocalBounds();

    if (transportBar != nullptr)
        transportBar->setBounds (area.removeFromTop (transportHeight));

    // The banner takes nothing from the area: it lies over the top of the arrange view, so showing
    // it moves no panel.
    banner.setBounds (0, transportHeight, getWidth(), bannerHeight);

    auto bottom = area.removeFromBottom (bottomHeight);
    // The tabs are 22 high, 30 less 4 above and below, and start at x = 10, 90 and 170.
    auto strip = bottom.removeFromTop (tabStripHeight).reduced (0, 4);
    strip.removeFromLeft (10);

    for (auto* tab : { &mixerTab, &effectsTab, &drumsTab })
    {
        tab->setBounds (strip.removeFromLeft (76));
        strip.removeFromLeft (4);
    }

    // The bottom panels share one rectangle because only one is visible at a time, so switching
    // tabs needs no new layout.
    for (auto* panel : { static_cast<juce::Component*> (mixer.get()), static_cast<juce::Component*> (effectsRack.get()),
                         static_cast<juce::Component*> (stepEditor.get()) })
        if (panel != nullptr)
            panel->setBounds (bottom);

    sidePanel.setBounds (area.removeFromRight (sideWidth));

    if (arrangeView != nullptr)
        arrangeView->setBounds (area);
}
} // namespace qm
