#pragma once

#include "audio/MicrophoneConsent.h"
#include "look/DeviceBanner.h"
#include "look/KeyRepeatFilter.h"
#include "plugins/PluginWindows.h"
#include "song/ProjectFolder.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "studio/SidePanel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
struct StudioContext;
struct SeparationResult;
class ArrangeView;
class Autosaver;
class DrumLibrary;
class EffectsRack;
class MixerPanel;
class PluginBrowser;
class PluginCatalogue;
class PluginScanJob;
class Session;
class StepEditor;
class TransportBar;
class TunerView;

namespace eng
{
class Clip;
class Engine;
class SafePropertiesFile;
} // namespace eng

/** The whole content of one studio window: at most one open song and the panels that show it, the
    hub their callbacks meet in, and the window's command target and menu model. Without a song only
    the side panel, the tab strip and the banner are there. Message thread only. */
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandTarget
{
public:
    explicit MainComponent (StudioContext&);
    /** Does not save: owners close the song first. */
    ~MainComponent() override;

    /** The window's commands; their names, keys and menus are in one table. */
    enum CommandIDs
    {
        newSongCommand = 1, openSongCommand, saveCommand, showInFolderCommand,
        undoCommand, redoCommand, deleteCommand, splitCommand, duplicateCommand,
        nudgeLeftCommand, nudgeRightCommand, previousTrackCommand, nextTrackCommand, addTrackCommand,
        playPauseCommand, recordCommand, goToStartCommand, goToEndCommand, loopCommand, punchCommand,
        metronomeCommand, snapCommand, muteCommand, soloCommand, armCommand, addMarkerCommand,
        zoomInCommand, zoomOutCommand, audioSettingsCommand, importAudioCommand, measureLatencyCommand,
        nudgeLeftFineCommand, nudgeRightFineCommand, moveByCommand, lowLatencyCommand, exportCommand,
        karaokeFromSongCommand, saveAsCommand, renameSongCommand, closeWindowCommand, restartAudioCommand,
        lastCommand = restartAudioCommand
    };

    /** Unloads the current song and shows the folder, or the "Couldn't open song" alert. */
    void loadSong (const ProjectFolder&);
    /** Saves and drops the song and its panels; a failed save is reported and its changes are lost. */
    void unloadSong();
    /** Unloads, and deletes what is left of an untouched new song. */
    void closeSong();
    /** Saves the song, and when that fails with changes unsaved asks whether to go on without them.
        proceed runs once the song is saved or the user chose to lose the changes; Cancel runs nothing. */
    void saveOrAsk (const juce::String& discardButtonText, std::function<void()> proceed);
    /** A song made here as "Untitled" that nobody has touched: no track, nothing to save or undo. */
    bool isUntouchedNewSong() const;
    void newSong();
    /** A new song folder named "Untitled" (or the next free name) in "Quillmere" in the Music folder. */
    static juce::Result makeUntitledSong (ProjectFolder& made);
    /** An asynchronous warning with one "OK" button, tied to no window. */
    static void showWarning (const juce::String& title, const juce::String& message);
    /** Wires a freshly opened session (or reports that it did not open) and builds the panels. */
    void showOpenedSong (const ProjectFolder&);
    /** 0 mixer, 1 effects rack, 2 step editor. */
    void showBottomTab (int);

    Session* getSession() const noexcept             { return session.get(); }
    int getBottomTab() const noexcept                { return bottomTab; }
    DeviceBanner& getBanner() noexcept               { return banner; }

    /** Starts or stops a recording of the loaded song. */
    void record();
    /** Runs then (when not empty) once the system lets this program use the microphone; otherwise
        explains how to allow it. */
    void ensureMicrophoneAccess (std::function<void()> then);

    /** Adds a library item ("plugin:" + identifier, "chain:" + name, or an effect id) to a track's
        chain (-1: the master), or to a part cut from the selected range on that track. */
    void addFromLibrary (const juce::String& item, int track);
    /** Adds a known external plug-in at index (-1: at the end) and opens its editor. */
    void addPlugin (const juce::String& identifier, int track, int index);
    void showPluginManager();

    /** Shows contextMenuFor at the mouse. */
    void showContextMenu (eng::Clip*, int track, double time);
    /** The menu of a clip, else of the song track at that index, else of the empty area below the tracks. */
    juce::PopupMenu contextMenuFor (eng::Clip*, int track);

    /** Works on the song's folder and fills the folder to open afterwards. */
    using FolderOperation = std::function<juce::Result (const ProjectFolder& from, ProjectFolder& to)>;

    /** Where songs go unless the user picks another place: "Quillmere" in the Music folder. */
    static juce::File songsFolder();

    void openSongDialog();
    /** Opens a song folder or its edit file chosen in the open chooser; an empty file does nothing. */
    void openChosenSong (const juce::File& chosen);
    void saveSongAs();
    /** The save-as chooser's answer for the song that was in songFolderWhenAsked: nothing when the
        window shows another song by now or nothing was chosen. */
    void saveAsChosen (const juce::File& chosen, juce::File songFolderWhenAsked);
    void renameSongDialog();
    /** Saves, unloads, runs the operation and loads the folder it gave, or the old one when it
        failed. When the save fails nothing is unloaded and no folder work runs. */
    void relocateSong (const FolderOperation&);
    void showAudioSettings();
    void showCalibration();
    void startKaraoke();
    /** Takes the vocals out of a song file chosen for karaoke into stems in the song's "Audio"
        folder, in a dialog, and adds them as karaoke tracks; a file that does not exist does nothing. */
    void karaokeFromChosen (const juce::File& songFile);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>&) override;
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override;
    bool perform (const InvocationInfo&) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int index, const juce::String& name) override;
    void menuItemSelected (int, int) override {}

    /** The panels while a song is loaded; null without one. */
    TransportBar* getTransportBar() const noexcept   { return transportBar.get(); }
    ArrangeView* getArrangeView() const noexcept     { return arrangeView.get(); }
    MixerPanel* getMixer() const noexcept            { return mixer.get(); }
    EffectsRack* getEffectsRack() const noexcept     { return effectsRack.get(); }
    StepEditor* getStepEditor() const noexcept       { return stepEditor.get(); }
    DrumLibrary* getDrumLibrary() const noexcept     { return drumLibrary.get(); }
    SidePanel& getSidePanel() noexcept               { return sidePanel; }
    Selection& getSelection() noexcept               { return selection; }
    juce::ApplicationCommandManager& getCommandManager() noexcept   { return commands; }

    /** Replaces showing the song folder in the system's file browser. */
    void setRevealForTesting (std::function<void (const juce::File&)> reveal)  { revealToUser = std::move (reveal); }
    /** Replaces the system's microphone consent: both the question and the answer to a request. */
    void setMicrophoneConsentForTesting (std::function<bool()> allowed)
    {
        microphoneAllowed = allowed;
        requestMicrophone = [allowed] (std::function<void (bool)> answer) { answer (allowed()); };
    }

    StudioContext& app;
    /** The loaded song was made as a new "Untitled" song for this window; every unload clears it. */
    bool createdUntitled = false;

private:
    static constexpr const char* folderGoneText = "This song's folder was moved or deleted. Use Save As... to save the song in a new one.";

    eng::Engine& engine;
    eng::SafePropertiesFile& settings;
    std::unique_ptr<Session> session;
    std::unique_ptr<Autosaver> autosaver;
    std::unique_ptr<TransportBar> transportBar;
    std::unique_ptr<ArrangeView> arrangeView;
    DeviceBanner banner;
    std::unique_ptr<MixerPanel> mixer;
    std::unique_ptr<EffectsRack> effectsRack;
    std::unique_ptr<StepEditor> stepEditor;
    std::unique_ptr<DrumLibrary> drumLibrary;
    juce::TextButton mixerTab { "Mixer" }, effectsTab { "Effects" }, drumsTab { "Drums" };
    int bottomTab = 0;
    SidePanel sidePanel;
    PluginCatalogue& pluginCatalogue;
    PluginScanJob& pluginScanJob;
    std::unique_ptr<PluginBrowser> pluginBrowser;
    PluginWindows pluginWindows;
    juce::Component::SafePointer<juce::DialogWindow> pluginManager;
    juce::TooltipWindow tooltips { this, 600 };
    std::unique_ptr<juce::FileChooser> chooser;
    Selection selection;
    juce::ApplicationCommandManager commands;
    /** The toggles' keys held down: a toggle acts on its key's own press, not on the repeats. */
    KeyRepeatFilter keyRepeats;
    /** The tuner and its call-out box have no parent window: they are held here to go before the song does. */
    std::unique_ptr<TunerView> tuner;
    std::unique_ptr<juce::CallOutBox> tunerBox;
    juce::Component::SafePointer<juce::DialogWindow> exportWindow;
    /** The calibration dialog holds the song: it goes with it. */
    juce::Component::SafePointer<juce::DialogWindow> calibrationWindow;
    /** Shows the song folder in the system's file browser. */
    std::function<void (const juce::File&)> revealToUser = [] (const juce::File& f) { f.revealToUser(); };
    std::function<bool()> microphoneAllowed = [] { return qm::microphoneAllowed(); };
    std::function<void (std::function<void (bool)>)> requestMicrophone = [] (auto answer) { requestMicrophoneAccess (std::move (answer)); };
    /** Set once the user chose to lose the changes that failed to save: the unload then skips its save. */
    bool discardChanges = false;

    void dropSong (bool clearSelection);
    /** Why the song did not save: its folder went, or else (most likely) the disk is full. */
    juce::String saveFailureText() const;
    /** Shows a failed file operation's sentence, and keeps it in the log beside the device notices. */
    void showFailure (const juce::String&);
    /** Save As for a song whose folder went: a new song folder at the chosen place holds the song as
        it is now, and the window shows it. */
    void saveIntoNewFolder (const juce::File& chosen);
    /** The selected clip while it exists in the song. */
    eng::Clip* selectedClip() const;
    /** The selected clip, else the selected track's clip under the playhead. */
    eng::Clip* clipForSplit() const;
    bool isCommandEnabled (juce::CommandID, bool& ticked);
    void runCommand (juce::CommandID);
    void moveClipBy();
    void importAudio();
    void showExport();
    /** A modal, fixed-size dialog in the panel colour with the system's title bar, owning its content. */
    static juce::DialogWindow* launchDialog (const juce::String& title, std::unique_ptr<juce::Component> content,
                                             bool escapeCloses);
    void addWindowMenu (juce::PopupMenu&);
    /** An action on a clip that finds it again by id when chosen, and does nothing once it has gone. */
    std::function<void()> clipAction (eng::EditItemID, std::function<void (Session&, eng::Clip&)>);
    void addClipEntries (juce::PopupMenu&, eng::Clip&, bool notRecording);
    void addTrackEntries (juce::PopupMenu&, int track);
    void addEmptyAreaEntries (juce::PopupMenu&, bool notRecording);
    /** Adds through addToChosenChain when a range on that track is selected, else to the track's own
        chain; then selects the track and shows the effects. */
    eng::Plugin* addThroughChosenChain (int track, const std::function<eng::Plugin* (Session::ChainRef)>& add);
    void openPluginWindow (eng::Plugin&);
    void closeOwnedWindows();
    void showTuner (int track, juce::Component& anchor);
    void addDrumTrack();
    void addKaraokeTracks (const SeparationResult&, const juce::File& songFile, const juce::File& backing, const juce::File& vocals);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace qm
