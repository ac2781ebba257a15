/*
 * Checks the main window's commands: their table of names and keys, when they are enabled or
 * ticked, what they do, and how keys, dialogs and menus reach them. Tests use the window's content
 * without a window list, so closing a window only raises a counter and links to other windows are
 * hooks on app. Commands are run through invoke, through perform, or as key presses, and the
 * effect is read from the song, the selection, the banner or the settings. Dialogs are modal and
 * disable the commands, so a test has to dismiss one and let it disappear before going on.
 */
#include "tests/studio/WindowTestKit.h"

#include "engine/testing/ManualAudioIODeviceType.h"
#include "studio/ArrangeView.h"

namespace qm::test
{
namespace
{
using C = MainComponent;

using StudioCommandsTest = WindowContentTest;
} // namespace

// What users and their muscle memory depend on: the names, menus and keys of every command.
TEST_F (StudioCommandsTest, TheCommandTableHoldsEveryNameCategoryAndKey)
{
    // A row reads: id, name, category, keys. Several keys are joined by "; ", and a command
    // without a key ends in the bar and a space. Rows are compared by position, so the order in
    // which the commands are reported counts too.
    const char* const expected[] {
        "1 New Song | File | ctrl + N",
        "2 Open Song... | File | ctrl + O",
        "3 Save | File | ctrl + S",
        "4 Show Song in Folder | File | ",
        "5 Undo | Edit | ctrl + Z",
        "6 Redo | Edit | ctrl + shift + Z",
        "7 Delete | Edit | backspace; delete",
        "8 Split at Playhead | Edit | S",
        "9 Duplicate | Edit | ctrl + D",
        "10 Nudge Left | Edit | cursor left",
        "11 Nudge Right | Edit | cursor right",
        "12 Select Previous Track | Track | cursor up",
        "13 Select Next Track | Track | cursor down",
        "14 Add Track | Track | ctrl + T",
        "15 Play / Pause | Transport | spacebar",
        "16 Record | Transport | R",
        "17 Go to Start | Transport | return; home; ctrl + cursor left",
        "18 Go to End | Transport | end; ctrl + cursor right",
        "19 Loop | Transport | L",
        "20 Punch In/Out | Transport | P",
        "21 Metronome | Transport | K",
        "22 Snap to Grid | View | G",
        "23 Mute Track | Track | M",
        "24 Solo Track | Track | shift + S",
        "25 Arm Track | Track | A",
        "26 Add Marker | Edit | shift + M",
        "27 Zoom In | View | ctrl + =",
        "28 Zoom Out | View | ctrl + -",
        "29 Audio Settings... | Audio | ctrl + ,",
        "30 Import Audio... | File | ctrl + I",
        "31 Measure Latency... | Audio | ",
        "32 Nudge Left 1 ms | Edit | alt + cursor left",
        "33 Nudge Right 1 ms | Edit | alt + cursor right",
        "34 Move By... | Edit | ",
        "35 Low-Latency Monitoring | Audio | ",
        "36 Export... | File | ctrl + E",
        "37 Karaoke from a Song... | File | ctrl + shift + K",
        "38 Save As... | File | ctrl + shift + S",
        "39 Rename Song... | File | ",
        "40 Close Window | File | ctrl + W",
        "41 Restart Audio | Audio | ",
    };

    juce::Array<juce::CommandID> ids;
    content.getAllCommands (ids);
    // Stops the test on a wrong count, since the loop below indexes the 41 rows by the number of
    // reported ids.
    ASSERT_EQ (ids.size(), 41);

    for (int i = 0; i < ids.size(); ++i)
    {
        juce::ApplicationCommandInfo info (ids[i]);
        content.getCommandInfo (ids[i], info);
        juce::StringArray keys;

        for (const auto& key : info.defaultKeypresses)
            keys.add (key.getTextDescription());

        EXPECT_EQ (juce::String (ids[i]) + " " + info.shortName + " | " + info.categoryName + " | " + keys.joinIntoString ("; "),
                   juce::String (expected[i]));
        EXPECT_EQ (info.description, info.shortName);
    }
}

TEST_F (StudioCommandsTest, CommandsAreEnabledAndTickedByTheSongSelectionGestureModalAndRecording)
{
    // Lives outside the steps because one step shows the alert and the next dismisses it. It turns
    // null when the alert is deleted.
    juce::Component::SafePointer<juce::AlertWindow> modal;

    struct Step { const char* state; std::function<void()> enter; const char* expected; };
    // The steps build on each other, so their order matters. Ids before the bar are enabled, those
    // after it ticked. Selecting a track adds 7, 8 and 23 to 25; selecting a clip adds the nudges,
    // Duplicate and Move By. Muting and looping enable Undo (5) and tick 19 and 23. During a
    // gesture Undo is off again, and a modal alert disables everything and hides the ticks.
    const Step steps[] {
        { "no song", [] {}, "1 2 29 40 41 |" },
        { "song", [&] { loadSongWithTracks (2); },
          "1 2 3 4 12 13 14 15 16 17 18 19 20 21 22 26 27 28 29 30 31 35 36 37 38 39 40 41 | 35" },
        { "track under the playhead", [&] { selection().selectTrack (1); },
          "1 2 3 4 7 8 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 35 36 37 38 39 40 41 | 35" },
        { "clip", [&] { selectClip (1); },
          "1 2 3 4 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 | 35" },
        { "an undo step, looping", [&] { invoke (C::muteCommand); invoke (C::loopCommand); },
          "1 2 3 4 5 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 | 19 23 35" },
        { "a gesture", [&] { song().beginGesture ("Drag"); },
          "1 2 3 4 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 41 | 19 23 35" },
        { "a modal alert", [&]
          {
              // Ends the gesture of the step before, so that the alert alone accounts for the
              // empty result.
              song().endGesture();
              modal = new juce::AlertWindow ("Modal", {}, juce::MessageBoxIconType::NoIcon);
              // The last argument makes the alert delete itself when dismissed, so no step deletes
              // it.
              modal->enterModalState (false, nullptr, true);
          }, "|" },
        { "recording", [&]
          {
              modal->exitModalState (0);
              // The deletion comes through the message loop, and as long as the alert is modal the
              // commands below would be disabled.
              pumpUntil ([&] { return modal == nullptr; });
              // Turns looping off again before the take: the expected ticks have no 19, and Loop
              // cannot be switched during recording.
              invoke (C::loopCommand);
              armVocal (content);
              // Record itself stays enabled during the take, because the same command also stops
              // it.
              invoke (C::recordCommand);
              ASSERT_TRUE (song().isRecording());
          }, "3 4 12 13 15 16 17 18 21 22 23 24 27 28 | 23 35" },
    };

    for (const auto& step : steps)
    {
        step.enter();
        EXPECT_EQ (commandStates(), juce::String (step.expected)) << step.state;
    }
}

TEST_F (StudioCommandsTest, WithoutASongOnlyTheFiveWindowCommandsRun)
{
    // Starts at 0 and ends at 42, one beyond the table on either side, so ids that belong to no
    // command must be refused as well.
    for (int id = 0; id <= 42; ++id)
    {
        // These two also run without a song, but New Song would load one and Open Song would bring
        // up a chooser, and either would spoil the state for the ids that follow.
        if (id == C::newSongCommand || id == C::openSongCommand)
            continue;

        const bool runs = id == C::audioSettingsCommand || id == C::closeWindowCommand || id == C::restartAudioCommand;
        EXPECT_EQ (content.perform (juce::ApplicationCommandTarget::InvocationInfo (id)), runs) << id;

        // Its dialog is modal: the next commands wait until it has gone.
        if (id == C::audioSettingsCommand)
        {
            juce::Component::SafePointer<juce::DialogWindow> settings (waitForDialog ("Audio Settings"));
            ASSERT_NE (settings, nullptr);
            // Deletes the dialog directly instead of pressing a button, then waits until the modal
            // manager has noticed.
            delete settings.getComponent();
            ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        }
    }

    EXPECT_EQ (closeRequests, 1);
    // Restart Audio has the highest id that runs, so its message is the one left in the banner.
    EXPECT_EQ (content.getBanner().getMessage(), "Audio restarted.");
}

// Restart Audio says "restarted" only when a device is open after it; otherwise what failed.
TEST_F (StudioCommandsTest, RestartAudioSaysWhatFailed)
{
    auto& devices = engine->getDeviceManager().deviceManager;
    // The name is copied before unplugging, since the device may not be there to ask afterwards.
    const auto gone = devices.getCurrentAudioDevice()->getName();
    ASSERT_TRUE (eng::manualDevice::typeOf (devices)->unplug (gone));
    // Lets the news of the unplugged device arrive before the restart is tried.
    pumpMessageLoop (50);

    // The command counts as performed even though the restart fails; the failure shows only in the
    // banner.
    EXPECT_TRUE (content.perform (juce::ApplicationCommandTarget::InvocationInfo (C::restartAudioCommand)));
    EXPECT_EQ (content.getBanner().getMessage(), "Couldn't restart audio: " + gone + " isn't connected. Connect it, then try again.");
}

TEST_F (StudioCommandsTest, EachCommandChangesWhatItsNameSays)
{
    juce::File revealed;
    // Catches the folder that would otherwise be shown in the system's file manager.
    content.setRevealForTesting ([&] (const juce::File& f) { revealed = f; });

    // Adds the clip part only if the selected clip is found in the song, so a result of just
    // "track 1" also proves that no clip is selected.
    const auto selected = [this]
    {
        auto* clip = eng::findClipForID (*song().edit, selection().clip);
        return "track " + juce::String (selection().track) + (clip != nullptr ? " clip at " + seconds (clip->getPosition().getStart()) : "");
    };
    const auto startOfClip = [this] { return seconds (clipOf (0)->getPosition().getStart()); };
    const auto banner = [this] { return content.getBanner().getMessage(); };
    // Counts the undo steps along with the flags: "muted in 1 step" fails if the command splits
    // its change into two steps or also solos the track.
    const auto trackFlags = [this]
    {
        auto* t = song().track (0);
        return juce::String (t->isMuted() ? "muted" : "") + (t->isSolo() ? "solo" : "") + " in "
             + juce::String (song().edit->getUndoManager().getUndoDescriptions().size()) + " step";
    };
    const auto loop = [this]
    {
        const auto range = song().loopRange();
        return seconds (range.getStart()) + "-" + seconds (range.getEnd()) + (song().isLooping() ? " on" : " off");
    };
    // Starts the clip at 1 s so that there is room to move left. A grid step on beats is half a
    // second here, giving 1.500 or 0.500, and the fine step gives 1.001 or 0.999.
    const auto moveClipToOne = [this] { song().moveClip (*clipOf (0), 1.0, 0); selectClip (0); };
    // Returns the set-up function instead of selecting at once. The track number is captured by
    // value because the parameter is gone when the case runs.
    const auto selectTrack = [this] (int t) { return [this, t] { selection().selectTrack (t); }; };

    // For each case setUp prepares a freshly loaded song, the command runs, and probe turns the
    // part of interest into text to compare with expected.
    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        juce::CommandID command;
        std::function<juce::String()> probe;
        juce::String expected;
    };

    // The loop case gives 0 to 4 s for two bars, which fits the half-second beat: two bars of four
    // beats are 8 × 0.5 s. The duplicate also lands at 4.000, which is the end of the song that Go
    // to End reaches. The track commands stop at the first and last track instead of wrapping
    // round, and with nothing selected both choose track 0.
    const Case cases[] {
        { "previous from none", [this] { selection().clear(); }, C::previousTrackCommand, selected, "track 0" },
        { "previous from the first", selectTrack (0), C::previousTrackCommand, selected, "track 0" },
        { "previous", selectTrack (1), C::previousTrackCommand, selected, "track 0" },
        { "next from none", [this] { selection().clear(); }, C::nextTrackCommand, selected, "track 0" },
        { "next from the last", selectTrack (1), C::nextTrackCommand, selected, "track 1" },
        { "split selects the new clip", [this] { selectClip (0); song().setPosition (1.0); }, C::splitCommand, selected, "track 0 clip at 1.000" },
        { "split takes the selected track's clip under the playhead", [this] { selection().selectTrack (1); song().setPosition (3.0); },
          C::splitCommand, selected, "track 1 clip at 3.000" },
        { "duplicate selects the copy", [this] { selectClip (1); }, C::duplicateCommand, selected, "track 1 clip at 4.000" },
        { "nudge right a grid step", [&] { moveClipToOne(); song().snapMode = GridMode::beat; }, C::nudgeRightCommand, startOfClip, "1.500" },
        { "nudge left a grid step", [&] { moveClipToOne(); song().snapMode = GridMode::beat; }, C::nudgeLeftCommand, startOfClip, "0.500" },
        { "nudge right 1 ms", moveClipToOne, C::nudgeRightFineCommand, startOfClip, "1.001" },
        { "nudge left 1 ms", moveClipToOne, C::nudgeLeftFineCommand, startOfClip, "0.999" },
        { "delete a clip leaves its track selected", [this] { selectClip (1); }, C::deleteCommand,
          [&] { return selected() + ", " + juce::String (song().track (1)->getClips().size()) + " clips"; }, "track 1, 0 clips" },
        { "add track selects it", [this] { selection().clear(); }, C::addTrackCommand, selected, "track 2" },
        { "mute is one step", selectTrack (0), C::muteCommand, trackFlags, "muted in 1 step" },
        { "solo is one step", selectTrack (0), C::soloCommand, trackFlags, "solo in 1 step" },
        { "arm needs an input", selectTrack (0), C::armCommand, banner, "Pick an input for this track first (the box under its name)." },
        { "arm", [this] { selection().selectTrack (0); song().setInput (0, song().inputNames()[0]); }, C::armCommand,
          [this] { return juce::String (song().isArmed (0) ? "armed" : "not armed"); }, "armed" },
        { "loop over nothing starts with two bars", [this] { song().setLoopRange ({}); }, C::loopCommand, loop, "0.000-4.000 on" },
        { "loop off keeps the range", [this] { song().setLoopRange ({ 1.0, 2.0 }); song().setLooping (true); }, C::loopCommand, loop, "1.000-2.000 off" },
        { "a third marker", [this] { song().addMarker (1.0, "Verse"); song().addMarker (2.0, "Chorus"); song().setPosition (3.0); }, C::addMarkerCommand,
          [this] { auto m = song().markers(); return m.getLast().name + " at " + seconds (m.getLast().time); }, "Marker 3 at 3.000" },
        { "snap on", [this] { song().snapMode = GridMode::off; }, C::snapCommand, banner, "Snap on: recordings snap to the beat." },
        { "snap off", [this] { song().snapMode = GridMode::bar; }, C::snapCommand, banner, "Snap off: recordings move freely." },
        { "low latency off", [this] { song().lowLatencyMonitoring = true; }, C::lowLatencyCommand,
          [&] { return banner() + " " + settings.getValue ("lowLatencyMonitoring"); },
          "Low-latency monitoring off: all effects stay on while you record. 0" },
        { "low latency on", [this] { song().lowLatencyMonitoring = false; }, C::lowLatencyCommand,
          [&] { return banner() + " " + settings.getValue ("lowLatencyMonitoring"); },
          "Low-latency monitoring on: effects that add delay pause while you record. 1" },
        { "go to end", [] {}, C::goToEndCommand, [this] { return seconds (song().position()); }, "4.000" },
        { "go to start", [this] { song().setPosition (2.0); }, C::goToStartCommand, [this] { return seconds (song().position()); }, "0.000" },
        { "metronome", [this] { song().setMetronome (false); }, C::metronomeCommand, [this] { return juce::String ((int) song().isMetronomeOn()); }, "1" },
        { "punch", [this] { song().setPunchInOut (false); }, C::punchCommand, [this] { return juce::String ((int) song().isPunchInOut()); }, "1" },
        { "show in folder", [] {}, C::showInFolderCommand, [&] { return revealed.getFileName(); }, "Song.quillmere" },
        { "restart audio", [] {}, C::restartAudioCommand, banner, "Audio restarted." },
        { "close window asks the window list", [] {}, C::closeWindowCommand, [this] { return juce::String (closeRequests); }, "1" },
    };

    for (const auto& c : cases)
    {
        // Every case gets its own song, so no edit, selection or undo step carries over from the
        // case before.
        loadSongWithTracks (2);
        closeRequests = 0;
        // Loading may leave undo steps behind. They are cleared before setUp, so the mute and solo
        // cases, whose set-up only selects a track, count just the command's own step.
        song().edit->getUndoManager().clearUndoHistory();
        c.setUp();
        EXPECT_TRUE (invoke (c.command)) << c.what;
        EXPECT_EQ (c.probe(), c.expected) << c.what;
        songsFolder().deleteRecursively();
        content.unloadSong();
        // Frees the name for the next round, which loads a song called Song again; the
        // show-in-folder case expects exactly that folder name.
        temp.getChildFile ("Song.quillmere").deleteRecursively();
    }
}

TEST_F (StudioCommandsTest, AFailedSaveSaysSoAndKeepsTheChanges)
{
    loadSongWithTracks (1);
    selection().selectTrack (0);
    // Makes the unsaved change that the failed save has to keep.
    invoke (C::muteCommand);

    {
        // The limit holds only inside this block. It makes the first save fail, and the same
        // command after the block succeeds.
        FileSizeLimit full (64);
        invoke (C::saveCommand);
    }

    EXPECT_EQ (content.getBanner().getMessage(), "Couldn't save the song. Check there is free disk space.");
    EXPECT_TRUE (song().hasUnsavedChanges());
    invoke (C::saveCommand);
    EXPECT_FALSE (song().hasUnsavedChanges());
}

// Typing into a text field of the window is text, not commands.
// A held key repeats: the toggles act on its first press only, so R held starts one take and held
// again ends it, Space held stops once, and L held turns looping on; a key that repeats without
// toggling (a nudge) keeps acting.
TEST_F (StudioCommandsTest, AHeldToggleKeyActsOnce)
{
    loadSongWithTracks (1);
    armVocal (content);
    content.grabKeyboardFocus();
    // Letter keys carry their text character as a real key press does; the space bar is given by
    // its key code alone.
    const juce::KeyPress r ('r', {}, 'r'), space (juce::KeyPress::spaceKey), l ('l', {}, 'l');

    // If each of the 8 presses toggled, the even number would end with recording off again, so a
    // take still running shows that only the first one counted.
    EXPECT_TRUE (mouse.holdKey (content, r, 8));
    EXPECT_TRUE (song().isRecording());
    EXPECT_TRUE (mouse.holdKey (content, r, 8));
    EXPECT_FALSE (song().isRecording());

    // A single press starts a second take, for the held space bar to stop.
    EXPECT_TRUE (mouse.key (content, r));
    ASSERT_TRUE (song().isRecording());
    EXPECT_TRUE (mouse.holdKey (content, space, 8));
    EXPECT_FALSE (song().isRecording());
    EXPECT_FALSE (song().isPlaying()) << "the repeats of the press that stopped did not play";

    EXPECT_TRUE (mouse.holdKey (content, l, 5));
    EXPECT_TRUE (song().isLooping());

    // Gives the arrow key a clip to nudge; with no clip selected the nudge commands are disabled.
    selectClip (0);
    const auto start = song().track (0)->getClips()[0]->getPosition().getStart();
    EXPECT_TRUE (mouse.holdKey (content, juce::KeyPress (juce::KeyPress::rightKey), 3));
    // Three presses must move the clip three whole steps. The small tolerance allows for rounding
    // in the sums.
    EXPECT_NEAR (song().track (0)->getClips()[0]->getPosition().getStart() - start, 3 * song().nudgeStep (false), 1.0e-6);
}

TEST_F (StudioCommandsTest, KeysTypedIntoATextFieldStayThere)
{
    loadSongWithTracks (1);
    // Without an input Arm only shows a message, and the check that the track is not armed would
    // pass even if the typed key had reached the command.
    song().setInput (0, song().inputNames()[0]);
    selectClip (0);

    auto& search = content.getSidePanel().getSearchBox();
    search.grabKeyboardFocus();
    // Focus may arrive only after messages have been handled, and until then the keys would go to
    // the window.
    ASSERT_TRUE (pumpUntil ([&search] { return search.hasKeyboardFocus (false); }));

    // Each letter is also a command key: A arms, R records, M mutes and S splits. Backspace would
    // delete the selected clip.
    for (auto c : juce::String ("arms"))
        content.getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));

    content.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (search.getText(), "arm");

    // Even when invoked directly, Delete leaves the clip alone while the search box has the focus.
    // One clip left also shows that the typed S split nothing.
    invoke (C::deleteCommand);
    EXPECT_FALSE (song().isArmed (0));
    EXPECT_EQ (song().track (0)->getClips().size(), 1);

    // The same keys with the focus on the window are commands.
    content.grabKeyboardFocus();
    content.getPeer()->handleKeyPress (juce::KeyPress ('a', {}, 'a'));
    content.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_TRUE (song().isArmed (0));
    EXPECT_EQ (song().track (0)->getClips().size(), 0);
}

TEST_F (StudioCommandsTest, MoveByMovesTheTypedMillisecondsAndEscapeMovesNothing)
{
    struct Case { const char* typed; juce::KeyPress key; const char* start; };
    // From a start at 1.000 s, -250 ms gives 0.750. Escape drops the same number, and text that is
    // not a number moves nothing.
    const Case cases[] {
        { "-250", juce::KeyPress (juce::KeyPress::returnKey), "0.750" },
        { "-250", juce::KeyPress (juce::KeyPress::escapeKey), "1.000" },
        { "half", juce::KeyPress (juce::KeyPress::returnKey), "1.000" },
    };

    loadSongWithTracks (1);

    for (const auto& c : cases)
    {
        // The song is shared by the cases, so the clip is put back to 1 s before each one.
        song().moveClip (*clipOf (0), 1.0, 0);
        selectClip (0);
        ASSERT_TRUE (invoke (C::moveByCommand));

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Move recording");
        auto* field = alert->getTextEditor ("ms");
        field->setText (c.typed);
        field->grabKeyboardFocus();
        // The alert is deleted after it closes, so it is watched through a pointer that turns null
        // rather than touched again.
        juce::Component::SafePointer<juce::AlertWindow> shown (alert);
        // Sent to the window's peer so that the key takes the same path as one typed by the user,
        // through the focused field.
        alert->getPeer()->handleKeyPress (c.key);
        ASSERT_TRUE (pumpUntil ([&shown] { return shown == nullptr; }));

        EXPECT_EQ (seconds (clipOf (0)->getPosition().getStart()), c.start) << c.typed;
    }
}

TEST_F (StudioCommandsTest, ExportStopsTheSongAndItsDialogGoesWithTheSong)
{
    loadSongWithTracks (1);
    song().play();
    ASSERT_TRUE (invoke (C::exportCommand));
    EXPECT_FALSE (song().isPlaying());

    juce::Component::SafePointer<juce::DialogWindow> shown (waitForDialog ("Export"));
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getContentComponent()->getLocalBounds(), juce::Rectangle<int> (520, 420)) << "the dialog's own size";
    // The window is no larger than its content, so no title bar or border is drawn inside it.
    EXPECT_EQ (shown->getLocalBounds(), juce::Rectangle<int> (520, 420)) << "under a title bar of the system's own";
    content.unloadSong();
    // No messages are pumped in between: the dialog has to be gone by the time the unload returns,
    // as it belongs to the song.
    EXPECT_EQ (shown, nullptr);
}

TEST_F (StudioCommandsTest, TheMenusHoldTheirCommandsAndTheWindowsSongs)
{
    loadSongWithTracks (1);
    selection().selectTrack (0);
    // Muting the selected track gives the Track menu an item that must show a tick.
    invoke (C::muteCommand);

    // Builds the menu anew on each call, so it shows the current state. In the texts "* " marks a
    // ticked item, two spaces an unticked one, and "---" a separator.
    const auto menu = [this] (int index) { return menuTexts (content.getMenuForIndex (index, content.getMenuBarNames()[index])); };

    EXPECT_EQ (content.getMenuBarNames(), juce::StringArray ({ "File", "Edit", "Track", "Transport", "View", "Audio", "Window" }));
    EXPECT_EQ (menu (0).joinIntoString ("|"),
               "  New Song|  Open Song...|---|  Save|  Save As...|  Rename Song...|  Show Song in Folder|---|  Setup...|  Open Karaoke|---"
               "|  Close Window|---|  Import Audio...|  Export...|---|  Karaoke from a Song...");
    EXPECT_EQ (menu (1).joinIntoString ("|"),
               "  Undo|  Redo|---|  Split at Playhead|  Duplicate|  Delete|---|  Nudge Left|  Nudge Right|  Nudge Left 1 ms|  Nudge Right 1 ms"
               "|  Move By...|---|  Add Marker");
    EXPECT_EQ (menu (2).joinIntoString ("|"), "  Select Previous Track|  Select Next Track|  Add Track|* Mute Track|  Solo Track|  Arm Track");
    EXPECT_EQ (menu (3).joinIntoString ("|"), "  Play / Pause|  Record|  Go to Start|  Go to End|  Loop|  Punch In/Out|  Metronome");
    EXPECT_EQ (menu (4).joinIntoString ("|"), "  Snap to Grid|  Zoom In|  Zoom Out");
    EXPECT_EQ (menu (5).joinIntoString ("|"), "  Audio Settings...|  Measure Latency...|* Low-Latency Monitoring|  Restart Audio|---|  Plugins...");
    // The window list's hook is not set yet, so there are no songs to name.
    EXPECT_TRUE (menu (6).isEmpty());

    // "Open Karaoke" follows its hook; the Window menu lists the window list's songs and ticks this one.
    const auto openKaraokeEnabled = [this]
    {
        // Kept in a local because the iterator walks the menu's own items and would outlive a
        // temporary.
        const auto file = content.getMenuForIndex (0, "File");

        for (juce::PopupMenu::MenuItemIterator it (file); it.next();)
            if (it.getItem().text == "Open Karaoke")
                return it.getItem().isEnabled;

        return false;
    };
    EXPECT_FALSE (openKaraokeEnabled());

    int karaokeOpened = 0, shownWindow = -1;
    app.openKaraoke = [&] { ++karaokeOpened; };
    // This window's song is second in the list, so its tick must follow the name and not simply
    // the first entry.
    app.openSongNames = [] { return juce::StringArray { "Other", "Song" }; };
    app.showSongWindow = [&] (int i) { shownWindow = i; };

    EXPECT_TRUE (openKaraokeEnabled());
    choose (content.getMenuForIndex (0, "File"), "Open Karaoke");
    EXPECT_EQ (karaokeOpened, 1);
    EXPECT_EQ (menu (6), juce::StringArray ({ "  Other", "* Song" }));
    choose (content.getMenuForIndex (6, "Window"), "Other");
    // Choosing an entry passes its position in the list of names, 0 for "Other".
    EXPECT_EQ (shownWindow, 0);

    // Two of the hooks write to locals of this test, so they are removed before those go out of
    // scope.
    app.openKaraoke = nullptr;
    app.openSongNames = nullptr;
    app.showSongWindow = nullptr;
}
} // namespace qm::test
