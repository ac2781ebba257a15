/*
 * Defines the window's commands and main menu, and runs them. One table gives each command its
 * name, category and keys; the command manager reads it through getAllCommands and getCommandInfo,
 * with isCommandEnabled adding the live enabled and ticked state. A menu pick or key press arrives
 * at perform, which turns away what cannot run, drops key repeats of toggles and hands the rest to
 * runCommand. The selected clip is held by id and looked up on each use, so a deleted one reads as
 * null. The move and import dialogs return at once and finish in callbacks that check that the
 * window still exists.
 */
#include "studio/MainComponent.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "look/ModalDialog.h"
#include "look/Palette.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "song/UndoGesture.h"
#include "studio/ArrangeView.h"
#include "studio/ExportDialog.h"
#include "studio/StudioContext.h"

namespace qm
{
namespace
{
/** Commands that a second run would undo: their keys act once per press, however long held. */
bool isToggle (juce::CommandID id)
{
    switch (id)
    {
        // Held down, the loop key would otherwise switch looping on, off and on again. Commands
        // not listed, such as nudge, undo and zoom, do go on repeating with the key.
        case MainComponent::playPauseCommand: case MainComponent::recordCommand: case MainComponent::loopCommand:
        case MainComponent::punchCommand: case MainComponent::metronomeCommand: case MainComponent::snapCommand:
        case MainComponent::muteCommand: case MainComponent::soloCommand: case MainComponent::armCommand:
        case MainComponent::lowLatencyCommand:
            return true;
        default:
            return false;
    }
}

// The name doubles as the command's description. The category must equal a menu title for the
// Track, Transport, View and Audio menus to pick the row up.
struct CommandRow
{
    juce::CommandID id;
    const char* name;
    const char* category;
    std::vector<juce::KeyPress> keys;
};

const std::vector<CommandRow>& commandTable()
{
    using K = juce::KeyPress;
    constexpr int ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
                  alt = juce::ModifierKeys::altModifier;

    // Built once, on the first call. Row order matters: getCommandInfo finds a command at index id
    // - 1, so rows must follow the ids without gaps, starting at 1. A row added in the middle
    // without a matching id would give later commands the wrong name and keys.
    static const std::vector<CommandRow> table {
        { MainComponent::newSongCommand,         "New Song",               "File",      { K ('n', ctrl, 0) } },
        { MainComponent::openSongCommand,        "Open Song...",           "File",      { K ('o', ctrl, 0) } },
        { MainComponent::saveCommand,            "Save",                   "File",      { K ('s', ctrl, 0) } },
        { MainComponent::showInFolderCommand,    "Show Song in Folder",    "File",      {} },
        { MainComponent::undoCommand,            "Undo",                   "Edit",      { K ('z', ctrl, 0) } },
        { MainComponent::redoCommand,            "Redo",                   "Edit",      { K ('z', ctrl | shift, 0) } },
        { MainComponent::deleteCommand,          "Delete",                 "Edit",      { K (K::backspaceKey), K (K::deleteKey) } },
        { MainComponent::splitCommand,           "Split at Playhead",      "Edit",      { K ('s') } },
        { MainComponent::duplicateCommand,       "Duplicate",              "Edit",      { K ('d', ctrl, 0) } },
        { MainComponent::nudgeLeftCommand,       "Nudge Left",             "Edit",      { K (K::leftKey) } },
        { MainComponent::nudgeRightCommand,      "Nudge Right",            "Edit",      { K (K::rightKey) } },
        { MainComponent::previousTrackCommand,   "Select Previous Track",  "Track",     { K (K::upKey) } },
        { MainComponent::nextTrackCommand,       "Select Next Track",      "Track",     { K (K::downKey) } },
        { MainComponent::addTrackCommand,        "Add Track",              "Track",     { K ('t', ctrl, 0) } },
        { MainComponent::playPauseCommand,       "Play / Pause",           "Transport", { K (K::spaceKey) } },
        { MainComponent::recordCommand,          "Record",                 "Transport", { K ('r') } },
        { MainComponent::goToStartCommand,       "Go to Start",            "Transport", { K (K::returnKey), K (K::homeKey), K (K::leftKey, ctrl, 0) } },
        { MainComponent::goToEndCommand,         "Go to End",              "Transport", { K (K::endKey), K (K::rightKey, ctrl, 0) } },
        { MainComponent::loopCommand,            "Loop",                   "Transport", { K ('l') } },
        { MainComponent::punchCommand,           "Punch In/Out",           "Transport", { K ('p') } },
        { MainComponent::metronomeCommand,       "Metronome",              "Transport", { K ('k') } },
        { MainComponent::snapCommand,            "Snap to Grid",           "View",      { K ('g') } },
        { MainComponent::muteCommand,            "Mute Track",             "Track",     { K ('m') } },
        { MainComponent::soloCommand,            "Solo Track",             "Track",     { K ('s', shift, 0) } },
        { MainComponent::armCommand,             "Arm Track",              "Track",     { K ('a') } },
        { MainComponent::addMarkerCommand,       "Add Marker",             "Edit",      { K ('m', shift, 0) } },
        { MainComponent::zoomInCommand,          "Zoom In",                "View",      { K ('=', ctrl, 0) } },
        { MainComponent::zoomOutCommand,         "Zoom Out",               "View",      { K ('-', ctrl, 0) } },
        { MainComponent::audioSettingsCommand,   "Audio Settings...",      "Audio",     { K (',', ctrl, 0) } },
        { MainComponent::importAudioCommand,     "Import Audio...",        "File",      { K ('i', ctrl, 0) } },
        { MainComponent::measureLatencyCommand,  "Measure Latency...",     "Audio",     {} },
        { MainComponent::nudgeLeftFineCommand,   "Nudge Left 1 ms",        "Edit",      { K (K::leftKey, alt, 0) } },
        { MainComponent::nudgeRightFineCommand,  "Nudge Right 1 ms",       "Edit",      { K (K::rightKey, alt, 0) } },
        { MainComponent::moveByCommand,          "Move By...",             "Edit",      {} },
        { MainComponent::lowLatencyCommand,      "Low-Latency Monitoring", "Audio",     {} },
        { MainComponent::exportCommand,          "Export...",              "File",      { K ('e', ctrl, 0) } },
        { MainComponent::karaokeFromSongCommand, "Karaoke from a Song...", "File",      { K ('k', ctrl | shift, 0) } },
        { MainComponent::saveAsCommand,          "Save As...",             "File",      { K ('s', ctrl | shift, 0) } },
        { MainComponent::renameSongCommand,      "Rename Song...",         "File",      {} },
        { MainComponent::closeWindowCommand,     "Close Window",           "File",      { K ('w', ctrl, 0) } },
        { MainComponent::restartAudioCommand,    "Restart Audio",          "Audio",     {} },
    };

    return table;
}

// Counts modal components across the whole application, so a dialog opened from another window
// blocks the commands here too.
bool isModalOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}
} // namespace

//==============================================================================
juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
{
    return nullptr;
}

void MainComponent::getAllCommands (juce::Array<juce::CommandID>& ids)
{
    for (const auto& row : commandTable())
        ids.add (row.id);
}

void MainComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    // Guards the table index below: an id outside the range is reported inactive and does not
    // reach the lookup.
    if (id < newSongCommand || id > lastCommand)
    {
        info.setActive (false);
        return;
    }

    const auto& row = commandTable()[(size_t) (id - 1)];
    // Name and keys are filled in before the modal check, so the manager learns them even if it
    // asks while a dialog is open.
    info.setInfo (row.name, row.name, row.category, 0);

    for (const auto& key : row.keys)
        info.defaultKeypresses.add (key);

    if (isModalOpen())
    {
        info.setActive (false);
        return;
    }

    // isCommandEnabled writes ticked only for commands that show a tick, so it has to start out
    // false.
    bool ticked = false;
    info.setActive (isCommandEnabled (id, ticked));
    info.setTicked (ticked);
}

bool MainComponent::isCommandEnabled (juce::CommandID id, bool& ticked)
{
    const bool song = session != nullptr;
    // idle implies a song, which lets the cases below use session straight after testing idle; a
    // non-null track implies one in the same way.
    const bool idle = song && ! session->isRecording();
    auto* track = song ? session->track (selection.track) : nullptr;

    switch (id)
    {
        case newSongCommand: case openSongCommand: case audioSettingsCommand: case restartAudioCommand:
            return ! song || ! session->isRecording();

        case saveCommand: case showInFolderCommand: case playPauseCommand: case recordCommand:
        case goToStartCommand: case goToEndCommand: case zoomInCommand: case zoomOutCommand:
            return song;

        case undoCommand:
            return idle && ! session->isGestureOpen() && session->canUndo();
        case redoCommand:
            return idle && ! session->isGestureOpen() && session->canRedo();

        // The track index is enough here: runCommand decides whether the clip or the whole track
        // goes.
        case deleteCommand:
            return idle && selection.track >= 0;
        case splitCommand:
            return idle && clipForSplit() != nullptr;

        case duplicateCommand: case nudgeLeftCommand: case nudgeRightCommand:
        case nudgeLeftFineCommand: case nudgeRightFineCommand: case moveByCommand:
            return idle && selectedClip() != nullptr;

        case previousTrackCommand: case nextTrackCommand:
            return song && session->trackCount() > 0;

        case addTrackCommand: case addMarkerCommand: case importAudioCommand: case measureLatencyCommand:
        case exportCommand: case karaokeFromSongCommand: case saveAsCommand: case renameSongCommand:
            return idle;

        case loopCommand:
            ticked = song && session->isLooping();
            return idle;
        case punchCommand:
            ticked = song && session->isPunchInOut();
            return idle;
        case metronomeCommand:
            ticked = song && session->isMetronomeOn();
            return song;
        case snapCommand:
            ticked = song && session->snapMode != GridMode::off;
            return song;

        case muteCommand:
            ticked = track != nullptr && track->isMuted();
            return track != nullptr;
        case soloCommand:
            ticked = track != nullptr && track->isSolo();
            return track != nullptr;
        case armCommand:
            ticked = track != nullptr && session->isArmed (selection.track);
            return track != nullptr && idle;

        case lowLatencyCommand:
            ticked = song && session->lowLatencyMonitoring;
            return idle;

        case closeWindowCommand:
            return (! song || ! session->isRecording()) && app.closeSong != nullptr;

        default:
            return false;
    }
}

// Menu picks are not filtered for repeats. For a key, a dropped repeat still returns true, so the
// press counts as handled.
bool MainComponent::perform (const InvocationInfo& info)
{
    const auto id = info.commandID;

    // False tells the manager that the command was not handled. The modal check is repeated since
    // a dialog may have opened after the last status query.
    if (isModalOpen() || id < newSongCommand || id > lastCommand)
        return false;

    // These run with a null session. For the rest, the test below is what lets runCommand use
    // session without checking, so a command added to this list must cope with null by itself.
    const bool runsWithoutSong = id == newSongCommand || id == openSongCommand || id == audioSettingsCommand
                              || id == closeWindowCommand || id == restartAudioCommand;

    if (session == nullptr && ! runsWithoutSong)
        return false;

    // The keyboard repeats a held key as more presses: a toggle takes only the first.
    if (info.invocationMethod == InvocationInfo::fromKeyPress && isToggle (id) && ! keyRepeats.isFirstPress (info.keyPress))
        return true;

    runCommand (id);
    // Tells listeners such as menu bars and buttons to refresh, so ticks and enabled states follow
    // the change.
    commands.commandStatusChanged();
    return true;
}

void MainComponent::runCommand (juce::CommandID id)
{
    // Anything may have gone between the query and now: each command looks again.
    const auto selectTrack = [this] (int index)
    {
        // With three tracks, index 3 becomes 2 and -1 becomes 0, so stepping stops at the ends
        // instead of wrapping; with no tracks the selection stays as it is.
        if (const auto count = session->trackCount(); count > 0)
            selection.selectTrack (juce::jlimit (0, count - 1, index));
    };

    const auto nudgeSelected = [this] (bool fine, double sign)
    {
        if (auto* clip = selectedClip())
            session->nudge (*clip, sign * session->nudgeStep (fine));
    };

    // Takes a getter and a setter of Track, so mute and solo share one toggle. The current value
    // is read inside directWrite, right before it is inverted.
    const auto flipTrackFlag = [this] (bool (eng::Track::*get)() const, void (eng::Track::*set) (bool))
    {
        if (auto* t = session->track (selection.track))
            UndoGesture::directWrite (*session, [t, get, set] { (t->*set) (! (t->*get)()); });
    };

    switch (id)
    {
        case newSongCommand:        newSong(); break;
        case openSongCommand:       openSongDialog(); break;

        case saveCommand:
            // An untitled song goes through Save As instead of a plain save. During a recording it
            // is saved in place after all, as Save As is closed then.
            if (songFolder::isUntitled (session->folder.folder) && ! session->isRecording())
                saveSongAs();
            else if (! session->save())
                showFailure (saveFailureText());
            break;

        case showInFolderCommand:   revealToUser (session->folder.folder); break;
        case undoCommand:           session->undo(); break;
        case redoCommand:           session->redo(); break;

        case deleteCommand:
        {
            // Backspace and Delete also edit text: with the cursor in a text field they must not
            // remove a clip or track.
            if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr
                || session->isRecording())
                break;

            // A selected clip comes before its track. If its id no longer finds a clip, nothing is
            // deleted and the selection just moves to the track, so a stale clip cannot lead to
            // the track being removed by the same press.
            if (selection.clip.isValid())
            {
                if (auto* clip = selectedClip())
                    session->deleteClip (clip);

                selection.selectTrack (selection.track);
            }
            else if (selection.track >= 0 && arrangeView != nullptr)
            {
                arrangeView->confirmDeleteTrack (selection.track);
            }

            break;
        }

        case splitCommand:
            if (auto* clip = clipForSplit())
                if (auto* made = session->split (*clip, session->position()))
                    selection.selectClip (made->itemID, selection.track);
            break;

        case duplicateCommand:
            if (auto* clip = selectedClip())
                if (auto* copy = session->duplicate (*clip))
                    selection.selectClip (copy->itemID, selection.track);
            break;

        case nudgeLeftCommand:       nudgeSelected (false, -1.0); break;
        case nudgeRightCommand:      nudgeSelected (false, 1.0); break;
        case nudgeLeftFineCommand:   nudgeSelected (true, -1.0); break;
        case nudgeRightFineCommand:  nudgeSelected (true, 1.0); break;

        // With nothing selected the index is below 0: Up goes to track 0, and Down from -1
        // computes -1 + 1 = 0 as well.
        case previousTrackCommand:   selectTrack (selection.track < 0 ? 0 : selection.track - 1); break;
        case nextTrackCommand:       selectTrack (selection.track + 1); break;

        case addTrackCommand:
            if (arrangeView != nullptr)
                arrangeView->addTrack();

            // The new track is expected at the end of the list, hence trackCount() - 1.
            selection.selectTrack (session->trackCount() - 1);
            break;

        case playPauseCommand:       session->togglePlay(); break;
        case recordCommand:          record(); break;

        case goToStartCommand:
        case goToEndCommand:
            session->setPosition (id == goToStartCommand ? 0.0 : session->length());

            if (arrangeView != nullptr)
                arrangeView->revealPlayhead();
            break;

        // A range under 0.1 s counts as nothing and is replaced by beats 0 to 8; at a steady 120
        // beats per minute that is 8 x 0.5 = 4 s. The range is set before looping is switched on,
        // and switching off leaves it alone.
        case loopCommand:
            // Looping over nothing would loop nothing: start from the first two bars of 4/4.
            if (! session->isLooping() && session->loopRange().getLength() < 0.1)
                session->setLoopRange ({ 0.0, session->edit->getTempoSequence().toTime (8.0) });

            session->setLooping (! session->isLooping());
            break;

        case punchCommand:           session->setPunchInOut (! session->isPunchInOut()); break;
        case metronomeCommand:       session->setMetronome (! session->isMetronomeOn()); break;

        case snapCommand:
            // Any mode other than off goes to off, and off goes to beat, so a different grid
            // chosen earlier does not come back.
            session->snapMode = session->snapMode == GridMode::off ? GridMode::beat : GridMode::off;
            banner.show (session->snapMode != GridMode::off ? "Snap on: recordings snap to the beat."
                                                            : "Snap off: recordings move freely.");
            break;

        case muteCommand:            flipTrackFlag (&eng::Track::isMuted, &eng::Track::setMute); break;
        case soloCommand:            flipTrackFlag (&eng::Track::isSolo, &eng::Track::setSolo); break;

        case armCommand:
            if (session->track (selection.track) == nullptr)
                break;

            if (session->inputName (selection.track).isEmpty())
                banner.show ("Pick an input for this track first (the box under its name).");
            else
                session->setArmed (selection.track, ! session->isArmed (selection.track));
            break;

        case addMarkerCommand:
            session->addMarker (session->position(), "Marker " + juce::String (session->markers().size() + 1));
            break;

        case zoomInCommand:
        case zoomOutCommand:
            // The factors are reciprocal, 1.5 x 2/3 = 1, so one step in and one step out cancel.
            if (arrangeView != nullptr)
                arrangeView->zoomBy (id == zoomInCommand ? 1.5 : 2.0 / 3.0);
            break;

        case audioSettingsCommand:   showAudioSettings(); break;
        case importAudioCommand:     importAudio(); break;
        case measureLatencyCommand:  showCalibration(); break;
        case moveByCommand:          moveClipBy(); break;

        case lowLatencyCommand:
            // The session holds the value in use, from which the menu tick is read; settings keeps
            // a copy, written out at once.
            session->lowLatencyMonitoring = ! session->lowLatencyMonitoring;
            settings.setValue ("lowLatencyMonitoring", session->lowLatencyMonitoring);
            settings.saveIfNeeded();
            banner.show (session->lowLatencyMonitoring ? "Low-latency monitoring on: effects that add delay pause while you record."
                                                       : "Low-latency monitoring off: all effects stay on while you record.");
            break;

        case exportCommand:          showExport(); break;
        case karaokeFromSongCommand: startKaraoke(); break;
        case saveAsCommand:          saveSongAs(); break;
        case renameSongCommand:      renameSongDialog(); break;

        case closeWindowCommand:
            if (app.closeSong)
                app.closeSong (*this);
            break;

        case restartAudioCommand:
        {
            const auto restarted = app.restartAudio();
            const auto said = restarted.wasOk() ? juce::String ("Audio restarted.") : restarted.getErrorMessage();
            banner.show (said);
            juce::Logger::writeToLog (said);   // beside the device notices
            break;
        }

        default:
            break;
    }
}

// Null when there is no song, no selected clip, or no clip left with that id. The result is for
// immediate use: keep the id, not the pointer, across anything asynchronous.
eng::Clip* MainComponent::selectedClip() const
{
    if (session == nullptr || ! selection.clip.isValid())
        return nullptr;

    return eng::findClipForID (*session->edit, selection.clip);
}

// A selected clip wins even if the playhead is outside it; otherwise it is the first clip on the
// selected track whose time range contains the playhead. isCommandEnabled and runCommand both ask
// here, so they follow the same choice.
eng::Clip* MainComponent::clipForSplit() const
{
    if (auto* clip = selectedClip())
        return clip;

    if (session == nullptr)
        return nullptr;

    if (auto* track = session->track (selection.track))
    {
        const auto playhead = session->position();

        for (auto* clip : track->getClips())
            if (clip->getPosition().time.contains (playhead))
                return clip;
    }

    return nullptr;
}

void MainComponent::moveClipBy()
{
    // Copied now, so the move applies to this clip even if the selection changes before the alert
    // is answered.
    const auto clipID = selection.clip;
    // Created with plain new because enterModalState is given true as its last argument and then
    // deletes the alert when it is dismissed.
    auto* alert = new juce::AlertWindow ("Move recording", "Milliseconds to move (negative = earlier):",
                                         juce::MessageBoxIconType::NoIcon, this);
    alert->addTextEditor ("ms", "0");
    alert->addButton ("Move", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The modal callback runs before the alert is deleted, so the typed text is still there.
    alert->enterModalState (true, juce::ModalCallbackFunction::create (
        [safe = SafePointer<MainComponent> (this), shown = SafePointer<juce::AlertWindow> (alert), clipID] (int result)
        {
            if (result != 1 || safe == nullptr || shown == nullptr || safe->session == nullptr)
                return;

            // nudge takes seconds: "250" moves the clip by 0.25 and "-20" by -0.02. Text that is
            // not a number reads as 0.
            if (auto* clip = eng::findClipForID (*safe->session->edit, clipID))
                safe->session->nudge (*clip, shown->getTextEditorContents ("ms").getDoubleValue() / 1000.0);
        }), true);
}

void MainComponent::importAudio()
{
    // With no track selected the target is one past the last, for example 4 in a song whose four
    // tracks are numbered 0 to 3.
    const int target = selection.track >= 0 ? selection.track : session->trackCount();

    // Held in a member because launchAsync returns at once and the chooser has to live until its
    // callback runs.
    chooser = std::make_unique<juce::FileChooser> ("Import audio", juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                   "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [safe = SafePointer<MainComponent> (this), target] (const juce::FileChooser& fc)
    {
        const auto files = fc.getResults();

        if (safe == nullptr || safe->arrangeView == nullptr || files.isEmpty())
            return;

        juce::StringArray paths;

        for (const auto& f : files)
            paths.add (f.getFullPathName());

        // The target was fixed when the chooser opened, but the playhead position is read now.
        safe->arrangeView->importAudioFiles (paths, target, safe->session->position());
    });
}

void MainComponent::showExport()
{
    if (session->isRecording())
        return;

    if (session->isPlaying())
        session->stop();

    exportWindow = launchDialog ("Export", std::make_unique<ExportDialog> (*session, app.workerStarter()), true);
}

juce::DialogWindow* MainComponent::launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                                 bool escapeCloses)
{
    return ModalDialog::launch (title, palette::panel, std::move (content), escapeCloses);
}

//==============================================================================
juce::StringArray MainComponent::getMenuBarNames()
{
    // Order and spelling both matter: getMenuForIndex finds File and Edit by index 0 and 1, Window
    // by title, and fills the rest from rows whose category equals the title.
    return { "File", "Edit", "Track", "Transport", "View", "Audio", "Window" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int index, const juce::String& name)
{
    juce::PopupMenu menu;
    // Each call adds one group and puts a separator before it unless the menu is still empty.
    const auto addCommands = [this, &menu] (std::initializer_list<juce::CommandID> ids)
    {
        if (menu.getNumItems() > 0)
            menu.addSeparator();

        for (auto id : ids)
            menu.addCommandItem (&commands, id);
    };

    // File and Edit are laid out by hand, so a new command in those categories shows up only when
    // its id is added here.
    if (index == 0)
    {
        addCommands ({ newSongCommand, openSongCommand });
        addCommands ({ saveCommand, saveAsCommand, renameSongCommand, showInFolderCommand });
        menu.addSeparator();
        menu.addItem ("Setup...", [this] { if (app.openSetup) app.openSetup(); });
        menu.addItem ("Open Karaoke", app.openKaraoke != nullptr, false, [this] { if (app.openKaraoke) app.openKaraoke(); });
        addCommands ({ closeWindowCommand });
        addCommands ({ importAudioCommand, exportCommand });
        addCommands ({ karaokeFromSongCommand });
    }
    else if (index == 1)
    {
        addCommands ({ undoCommand, redoCommand });
        addCommands ({ splitCommand, duplicateCommand, deleteCommand });
        addCommands ({ nudgeLeftCommand, nudgeRightCommand, nudgeLeftFineCommand, nudgeRightFineCommand, moveByCommand });
        addCommands ({ addMarkerCommand });
    }
    else if (name == "Window")
    {
        addWindowMenu (menu);
    }
    else
    {
        // Rows appear in table order: the Track menu, for instance, starts with Select Previous
        // Track, Select Next Track and Add Track.
        for (const auto& row : commandTable())
            if (name == row.category)
                menu.addCommandItem (&commands, row.id);

        if (name == "Audio")
        {
            menu.addSeparator();
            menu.addItem ("Plugins...", [this] { showPluginManager(); });
        }
    }

    return menu;
}

void MainComponent::addWindowMenu (juce::PopupMenu& menu)
{
    // Both callbacks are needed, one for the list and one to act on it; if either is unset the
    // Window menu stays empty.
    if (! app.openSongNames || ! app.showSongWindow)
        return;

    const auto thisSong = session != nullptr ? songFolder::displayName (session->folder.folder) : juce::String();
    int index = 0;

    for (const auto& songName : app.openSongNames())
    {
        // Each item remembers its place in openSongNames, counted from 0, so showSongWindow has to
        // use the same order.
        menu.addItem (songName, true, songName == thisSong, [this, index] { if (app.showSongWindow) app.showSongWindow (index); });
        ++index;
    }
}

bool MainComponent::keyStateChanged (bool)
{
    // keyRepeats has to hear of key changes so that a toggle's next press after a release can
    // count as a first one. Returning false leaves the event to others.
    keyRepeats.keysChanged();
    return false;
}

// A key let go while another window has the keyboard is never seen here.
void MainComponent::focusLost (FocusChangeType)
{
    // The true includes child components: focus moving to a control inside the window keeps the
    // held keys, and leaving the window clears them.
    if (! hasKeyboardFocus (true))
        keyRepeats.forget();
}

// Covers the case where a child had the focus, as focusLost is called for this component alone.
// Without it a toggle key released elsewhere could still count as held, and its next press be
// dropped.
void MainComponent::focusOfChildComponentChanged (FocusChangeType)
{
    if (! hasKeyboardFocus (true))
        keyRepeats.forget();
}
} // namespace qm
