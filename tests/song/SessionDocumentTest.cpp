/*
 * Exercises a song session from opening a folder to saving it again, including default buses,
 * sends, undo, gestures and the refusals during recording. The tests drive the session's own
 * calls, or the edit beneath it, then compare state, undo names, rendered audio or the saved
 * bytes. Where a test is about what a song file brings back, the first session is destroyed before
 * open() reads the same folder again. Tracks, clips and plugins are held as raw pointers into the
 * session's edit, so none of them may be used once that session is gone.
 */
#include "tests/song/SessionTestKit.h"

#include "effects/Effect.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "export/LoudnessMeterPlugin.h"
#include "tests/support/FileSizeLimit.h"

#include <set>

using namespace qm;
using qm::test::SessionTest;
using qm::test::bytesOf;

namespace
{
// Looks for the complete default setup of one return bus: a named track with the return plugin
// first and the effect second. The ASSERT lines leave just this helper, so the calling test
// carries on after a failure here.
void expectReturnBus (Session& s, int bus, const juce::String& name, const juce::String& effectId, const juce::String& preset)
{
    auto* busTrack = s.returnBusTrack (bus);
    ASSERT_NE (busTrack, nullptr) << name;
    EXPECT_EQ (busTrack->getName(), name);
    EXPECT_EQ (s.edit->getAuxBusName (bus), name);
    // A bus is an audio track of the edit but not a song track, so it has no song index.
    EXPECT_EQ (s.indexOfTrack (busTrack), -1);

    // The return has to come before the effect, since plugins process in list order and the effect
    // needs the bus signal as its input. A plugin of another type casts to null and stops at the
    // ASSERT.
    auto* aux = dynamic_cast<eng::AuxReturnPlugin*> (busTrack->pluginList[0]);
    ASSERT_NE (aux, nullptr) << name;
    EXPECT_EQ (aux->getBusNumber(), bus);

    auto* effect = dynamic_cast<Effect*> (busTrack->pluginList[1]);
    ASSERT_NE (effect, nullptr) << name;
    EXPECT_EQ (effect->definition->id, effectId);
    EXPECT_EQ (effect->getPresetName(), preset);
    // Fully wet, because the sending track already plays its dry signal itself. A lower mix would
    // add a second dry copy through the bus.
    EXPECT_FLOAT_EQ (effect->getAutomatableParameterByID ("mix")->getCurrentValue(), 100.0f);
    EXPECT_NE (busTrack->getVolumePlugin(), nullptr);
}
} // namespace

// A new song starts with its buses and master chain in place, yet with nothing to undo and nothing
// to save. Creating these defaults must therefore not count as a user's change.
TEST_F (SessionTest, AnEmptyFolderOpensAsANewSong)
{
    auto s = open();
    ASSERT_NE (s, nullptr);

    EXPECT_EQ (s->trackCount(), 0);
    EXPECT_FALSE (s->canUndo());
    EXPECT_FALSE (s->hasUnsavedChanges());
    EXPECT_NEAR (s->edit->getMasterVolumePlugin()->getVolumeDb(), 0.0f, 0.001f);

    expectReturnBus (*s, 0, "Reverb", "reverb", "Vocal Plate");
    expectReturnBus (*s, 1, "Delay", "delay", "Quarter");

    const auto& master = s->edit->getMasterPluginList();
    // The size is asserted before indexing. With 3 plugins the limiter is at 0, the loudness meter
    // at 1 and the level meter at 2, so both meters measure what leaves the limiter.
    ASSERT_EQ (master.size(), 3);
    auto* limiter = dynamic_cast<Effect*> (master[0]);
    ASSERT_NE (limiter, nullptr);
    EXPECT_EQ (limiter->definition->id, "limiter");
    EXPECT_NE (dynamic_cast<LoudnessMeterPlugin*> (master[master.size() - 2]), nullptr);
    EXPECT_NE (dynamic_cast<eng::LevelMeterPlugin*> (master[master.size() - 1]), nullptr);
    EXPECT_EQ (s->loudnessMeter(), master[master.size() - 2]);

    // Opening an empty folder writes no song file; the first save creates it.
    EXPECT_FALSE (editFile().exists());
    EXPECT_TRUE (s->save());
    EXPECT_TRUE (editFile().existsAsFile());

    // Reopening adds nothing: the meters and buses are found, not doubled.
    const auto saved = bytesOf (editFile());
    const auto masterSize = master.size();     // the list goes with its session
    // Without this reset, the assignment below would run open() while the old session still held
    // the same folder.
    s.reset();
    s = open();
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->edit->getMasterPluginList().size(), masterSize);
    // These two are the return buses, as the song itself still has no tracks.
    EXPECT_EQ (eng::getAudioTracks (*s->edit).size(), 2);
    EXPECT_TRUE (s->save());
    EXPECT_EQ (bytesOf (editFile()), saved);
}

// The disabled state is part of the saved song, so restoring it while loading must not look like a
// new change or an undo step.
TEST_F (SessionTest, OpeningASongWithADisabledEffectLeavesItUnmarked)
{
    {
        auto s = open();
        auto* limiter = s->edit->getMasterPluginList()[0];
        ASSERT_NE (dynamic_cast<Effect*> (limiter), nullptr);
        limiter->setEnabled (false);
        ASSERT_TRUE (s->save());
    }

    auto s = open();
    ASSERT_NE (s, nullptr);
    qm::test::pumpMessageLoop (50);     // nothing the engine does later marks it either
    EXPECT_FALSE (s->hasUnsavedChanges());
    EXPECT_FALSE (s->canUndo());
}

// The three texts fail in different ways: broken XML, no XML at all, and well-formed XML with the
// wrong root element. In each case open() returns null and the file keeps its text, so its content
// is not lost to a fresh empty song.
TEST_F (SessionTest, ACorruptSongFileGivesNoSessionAndIsLeftAlone)
{
    for (auto* text : { "<EDIT unfinished", "not a song at all", "<OTHER/>" })
    {
        editFile().replaceWithText (text);
        EXPECT_EQ (open(), nullptr) << text;
        EXPECT_EQ (editFile().loadFileAsString(), text);
    }
}

// Builds a song that was saved with a meter still paused for a take and with its reverb bus
// deleted. Opening it has to undo the pause and add the one missing bus without touching the delay
// bus.
TEST_F (SessionTest, OpeningRestoresPluginsPausedForATakeAndOnlyMissingBuses)
{
    {
        auto s = open();
        s->addTrack ("One", false);
        s->addTrack ("Two", false);

        auto* meter = s->track (0)->getLevelMeterPlugin();
        meter->setEnabled (false);
        // The pause consists of two parts, the disabled state and this mark, and opening has to
        // clear both. The null undo manager keeps the property out of the undo history.
        meter->state.setProperty (keys::pausedForTake, true, nullptr);

        s->edit->deleteTrack (s->returnBusTrack (0));
        ASSERT_TRUE (s->save());
    }

    auto s = open();
    ASSERT_NE (s, nullptr);
    auto* meter = s->track (0)->getLevelMeterPlugin();
    EXPECT_TRUE (meter->isEnabled());
    EXPECT_FALSE (meter->state.hasProperty (keys::pausedForTake));
    // These repairs are made by opening and not by the user, so the song does not count as
    // changed.
    EXPECT_FALSE (s->hasUnsavedChanges());

    // The delay bus stays where it was; the reverb bus comes back after every track.
    const auto all = eng::getAudioTracks (*s->edit);
    // The order is One at 0, Two at 1, the kept delay bus at 2 and the recreated reverb bus at 3.
    // trackCount() leaves the buses out and so gives 2.
    ASSERT_EQ (all.size(), 4);
    EXPECT_EQ (all[2], s->returnBusTrack (1));
    EXPECT_EQ (all[3], s->returnBusTrack (0));
    expectReturnBus (*s, 0, "Reverb", "reverb", "Vocal Plate");
    EXPECT_EQ (s->trackCount(), 2);
}

// Song track indices count past the buses, wherever these stand in the edit. Code that used an
// index into the edit's full track list would pick the wrong track here.
TEST_F (SessionTest, BusesBetweenSongTracksDoNotShiftSongTrackIndices)
{
    {
        auto s = open();
        s->addTrack ("One", false);
        s->addTrack ("Two", false);
        s->addTrack ("Three", false);

        // Edit order: One, Reverb, Two, Delay, Three.
        auto& st = s->edit->state;
        // Both buses start behind the song tracks, so moving one to a track's index places it just
        // before that track. The first move gives One, Reverb, Two, Three, Delay. The indices
        // count the edit's child nodes, not its tracks, and are looked up again for the second
        // move because the first one shifted them.
        st.moveChild (st.indexOf (s->returnBusTrack (0)->state), st.indexOf (s->track (1)->state), nullptr);
        st.moveChild (st.indexOf (s->returnBusTrack (1)->state), st.indexOf (s->track (2)->state), nullptr);
        ASSERT_TRUE (s->save());
    }

    auto s = open();
    ASSERT_EQ (s->trackCount(), 3);
    // Index 1 of the full list is the reverb bus, while track (1) below is Two.
    EXPECT_EQ (eng::getAudioTracks (*s->edit)[1], s->returnBusTrack (0));

    const char* names[] = { "One", "Two", "Three" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (s->track (i)->getName(), names[i]);
        EXPECT_EQ (s->indexOfTrack (s->track (i)), i);
    }

    // An index past the end or below zero gives null.
    EXPECT_EQ (s->track (3), nullptr);
    EXPECT_EQ (s->track (-1), nullptr);
}

// Comparing bytes catches whatever opening adds, reorders or writes in another form. The song
// holds a clip, a marker, a send and a fractional tempo so that each of them makes the round trip.
TEST_F (SessionTest, SaveReopenSaveGivesTheSameBytes)
{
    {
        auto s = open();
        s->addTrack ("Vocal", false);
        s->importAudio (0, writeWav (temp.getChildFile ("in/take.wav"), 1.0), 0.5);
        s->addMarker (2.0, "Chorus");
        s->setSendLevel (0, 1, -12.0f);
        s->setTempo (97.5);
        ASSERT_TRUE (s->save());
    }

    // Read after the first session is gone, so this is exactly the file that the next open()
    // finds.
    const auto first = bytesOf (editFile());
    auto s = open();
    ASSERT_NE (s, nullptr);
    EXPECT_FALSE (s->hasUnsavedChanges());
    ASSERT_TRUE (s->save());
    EXPECT_EQ (bytesOf (editFile()), first);
}

// Each odd text as a track name, a marker name and an imported file's name: each name comes in
// cleaned (a control character but tab becomes a space; a track name also loses line breaks and
// tabs), and the saved song opens again with those names.
TEST_F (SessionTest, NamesComeInCleanedAndTheSongReopensWithThem)
{
    const auto texts = qm::test::oddCharacterTexts();
    // Judges a text by its character at index 1, the odd one between "a" and "b". For example, a
    // line feed there gives "ab" as a track name but "a b" as a marker or clip name, while a tab
    // gives "ab" for a track and stays as it is elsewhere.
    const auto expected = [] (const juce::String& text, bool trackName)
    {
        const auto c = text[1];
        const auto breakOrTab = c == '\t' || c == '\r' || c == '\n';

        if (trackName && breakOrTab)
            return juce::String ("ab");

        // Control characters are 0x01 to 0x1f and 0x7f. Other characters, and a tab outside track
        // names, come through unchanged.
        if (c == '\t' || ! ((c > 0 && c < 0x20) || c == 0x7f))
            return text;

        return juce::String ("a b");
    };

    {
        auto s = open();

        for (int i = 0; i < texts.size(); ++i)
        {
            // The track gets a plain name first, so the odd text goes through renameTrack(). The
            // loop index serves as track index and marker position, which lets the checks below
            // pair each result with its text.
            ASSERT_NE (s->addTrack ("Track", false), nullptr);
            s->renameTrack (i, texts[i]);
            ASSERT_TRUE (s->addMarker (i, texts[i]));
            // The odd text becomes a real file name here, and the clip takes its name from that
            // file.
            ASSERT_NE (s->importAudio (i, writeWav (temp.getChildFile ("Outside/" + texts[i] + ".wav"), 0.05), 0.0), nullptr);
        }

        ASSERT_TRUE (s->save());
    }

    auto s = open();
    ASSERT_NE (s, nullptr) << "the song opens again";
    ASSERT_EQ (s->trackCount(), texts.size());
    const auto markers = s->markers();
    ASSERT_EQ (markers.size(), texts.size());

    for (int i = 0; i < texts.size(); ++i)
    {
        // Control characters would be unreadable in a failure message, so it shows the text's
        // UTF-8 bytes in hex.
        const auto shown = juce::String::toHexString (texts[i].toRawUTF8(), (int) texts[i].getNumBytesAsUTF8());
        EXPECT_EQ (s->track (i)->getName(), expected (texts[i], true)) << shown;
        EXPECT_EQ (markers[i].name, expected (texts[i], false)) << shown;
        ASSERT_EQ (s->track (i)->getClips().size(), 1) << shown;
        EXPECT_EQ (s->track (i)->getClips()[0]->getName(), expected (texts[i], false)) << shown;
    }
}

// Runs a table of small changes, each on a newly opened song, and compares the unsaved mark with
// the list of names expected to set it. Transport, input and monitoring settings do not set it;
// fader, names, metronome, tempo and track order do.
TEST_F (SessionTest, OnlySongContentMarksTheSongUnsaved)
{
    {
        auto s = open();
        s->addTrack ("Vocal", false);
        s->addTrack ("Guitar", false);
        ASSERT_TRUE (s->save());
    }

    auto firstInput = [] (Session& s) { return s.edit->getEditInputDevices().getInputInstances().getFirst(); };

    // A new row whose change should mark the song also needs its name in the set below; a row
    // missing from that set is expected to leave the song unmarked.
    const std::pair<const char*, std::function<void (Session&)>> rows[] = {
        { "position", [] (Session& s) { s.edit->getTransport().setPosition (12.0); } },
        { "loop", [] (Session& s) { s.edit->getTransport().setLoopRange ({ 1.0, 3.0 }); } },
        { "looping", [] (Session& s) { s.edit->getTransport().looping = true; } },
        { "punch", [] (Session& s) { s.edit->recordingPunchInOut = true; } },
        { "input", [&] (Session& s) { firstInput (s)->setTarget (s.track (0)->itemID, true, &s.edit->getUndoManager()); } },
        { "arming", [&] (Session& s)
          {
              // The input has to be pointed at the track before it can be armed for it, because
              // arming takes the target's ID.
              firstInput (s)->setTarget (s.track (0)->itemID, true, nullptr);
              s.edit->getEditInputDevices().getInputInstances().getFirst()->setRecordingEnabled (s.track (0)->itemID, true);
          } },
        { "monitor", [] (Session& s)
          {
              for (auto* input : s.edit->engine.getDeviceManager().getWaveInputDevices())
                  input->setMonitorMode (eng::InputDevice::MonitorMode::automatic);
          } },
        { "same track order", [] (Session& s)
          {
              // Moves the tempo node behind its siblings. The child order changes but the tracks
              // keep their order among themselves, so the song is the same. The "track order" row
              // is the counterpart that does swap two tracks.
              auto& st = s.edit->state;
              st.moveChild (st.indexOf (st.getChildWithName (eng::IDs::TEMPOSEQUENCE)), st.getNumChildren() - 1, nullptr);
          } },
        { "fader", [] (Session& s) { s.track (0)->getVolumePlugin()->setVolumeDb (-6.0f); } },
        { "rename", [] (Session& s) { s.renameTrack (0, "Lead"); } },
        { "metronome", [] (Session& s) { s.edit->clickTrackEnabled = true; } },
        { "tempo", [] (Session& s) { s.setTempo (90.0); } },
        { "track order", [] (Session& s)
          {
              auto& st = s.edit->state;
              st.moveChild (st.indexOf (s.track (1)->state), st.indexOf (s.track (0)->state), nullptr);
          } },
    };

    const std::set<juce::String> marking { "fader", "rename", "metronome", "tempo", "track order" };

    for (const auto& [name, change] : rows)
    {
        // No row saves, so each open() reads the file written at the top and one row's change
        // cannot reach the next.
        auto s = open();
        ASSERT_NE (s, nullptr);
        ASSERT_FALSE (s->hasUnsavedChanges());
        change (*s);
        EXPECT_EQ (s->hasUnsavedChanges(), marking.count (name) > 0) << name;

        // The monitor mode belongs to the engine's devices and outlives the session. Without this
        // reset the "monitor" row would leave it switched on for the rows after it.
        for (auto* input : engine->getDeviceManager().getWaveInputDevices())
            input->setMonitorMode (eng::InputDevice::MonitorMode::off);
    }
}

// Makes a save fail halfway by limiting the file size, then checks that neither the old file nor
// the unsaved state is lost.
TEST_F (SessionTest, AFailedSaveKeepsTheMarkAndTheOldFile)
{
    auto s = open();
    s->addTrack ("Vocal", false);
    ASSERT_TRUE (s->save());
    const auto saved = bytesOf (editFile());

    // The new song must be larger than the saved one, since the limit below is the size of the old
    // file. Twenty long names provide the growth.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (s->addMarker (i, "Marker with a long enough name to grow the file " + juce::String (i)));

    ASSERT_EQ (s->markers().size(), 20);
    ASSERT_TRUE (s->hasUnsavedChanges());

    // The temporary cannot grow to the whole song.
    bool result = true;

    {
        // The limit holds for this block only. It has to be gone before the second save, and the
        // result is declared outside so that it can be checked afterwards.
        test::FileSizeLimit limit ((rlim_t) saved.getSize());
        result = s->save();
    }

    EXPECT_FALSE (result);
    EXPECT_TRUE (s->hasUnsavedChanges());
    EXPECT_EQ (bytesOf (editFile()), saved);
    // One file in the folder means the song alone: the failed save has removed its temporary.
    EXPECT_EQ (editFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);

    // The same session can save once there is room, so the failure did not cost it any content.
    EXPECT_TRUE (s->save());
    EXPECT_FALSE (s->hasUnsavedChanges());
}

TEST_F (SessionTest, SendsAndChainCapacities)
{
    auto s = open();
    s->addTrack ("Vocal", false);
    s->addTrack ("Dry", false);

    // Levels are held between -100 and 6: 10 becomes 6, -200 becomes -100, and -12.5 is kept.
    EXPECT_TRUE (s->setSendLevel (0, 0, 10.0f));
    EXPECT_FLOAT_EQ (s->sendLevel (0, 0), 6.0f);
    EXPECT_TRUE (s->setSendLevel (0, 1, -200.0f));
    EXPECT_FLOAT_EQ (s->sendLevel (0, 1), -100.0f);
    EXPECT_TRUE (s->setSendLevel (0, 1, -12.5f));
    EXPECT_FLOAT_EQ (s->sendLevel (0, 1), -12.5f);

    // One send per bus, right after the volume.
    auto& chain = s->track (0)->pluginList;
    // Sends sit behind the volume plugin so that they follow the fader. Three calls for two buses
    // leave two sends, because the second call for bus 1 changes the send that is already there.
    const auto volumeIndex = chain.indexOf (s->track (0)->getVolumePlugin());
    int sends = 0;

    for (auto* p : chain)
        sends += dynamic_cast<eng::AuxSendPlugin*> (p) != nullptr ? 1 : 0;

    EXPECT_EQ (sends, 2);
    EXPECT_NE (dynamic_cast<eng::AuxSendPlugin*> (chain[volumeIndex + 1]), nullptr);
    EXPECT_EQ (undoNames (*s)[0], "Send level");

    // Buses 2 and -1 and track 5 do not exist. A refused call must also leave the history alone,
    // or the user would get an undo step that does nothing.
    const auto history = undoNames (*s);
    EXPECT_FALSE (s->setSendLevel (0, 2, 0.0f));
    EXPECT_FALSE (s->setSendLevel (0, -1, 0.0f));
    EXPECT_FALSE (s->setSendLevel (5, 0, 0.0f));
    EXPECT_EQ (undoNames (*s), history);

    // A track without a send and a track that does not exist both read as -100, the bottom of the
    // range.
    EXPECT_FLOAT_EQ (s->sendLevel (1, 0), -100.0f);
    EXPECT_FLOAT_EQ (s->sendLevel (9, 0), -100.0f);

    // A song whose bus went gets it back inside the send's own step, preset included.
    s->edit->deleteTrack (s->returnBusTrack (0));
    // With the deletion out of the history, the undo below can take back nothing but the send's
    // step.
    s->edit->getUndoManager().clearUndoHistory();
    EXPECT_TRUE (s->setSendLevel (1, 0, -3.0f));
    expectReturnBus (*s, 0, "Reverb", "reverb", "Vocal Plate");
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Send level"));
    // The bus and the send go together. A bus created in a step of its own would still be here
    // after one undo.
    s->undo();
    EXPECT_EQ (s->returnBusTrack (0), nullptr);
    EXPECT_FLOAT_EQ (s->sendLevel (1, 0), -100.0f);

    auto* clip = s->importAudio (0, writeWav (temp.getChildFile ("in/a.wav"), 1.0), 0.0);
    ASSERT_NE (clip, nullptr);

    // A target names a track index and a clip ID. A clip holds 12 plugins, the master (index -1
    // without a clip) 24 and a track 32.
    EXPECT_EQ (s->chainCapacity ({ -1, clip->itemID }), 12);
    EXPECT_EQ (s->chainCapacity ({ -1, {} }), 24);
    EXPECT_EQ (s->chainCapacity ({ 0, {} }), 32);

    // A clip ID takes precedence, so the clip is found even with track 5, which does not exist. An
    // unknown clip gives null and does not fall back to its track, as the last line shows with
    // track 0.
    EXPECT_EQ (s->pluginList ({ 5, clip->itemID }), clip->getPluginList());
    EXPECT_EQ (s->pluginList ({ -1, {} }), &s->edit->getMasterPluginList());
    EXPECT_EQ (s->pluginList ({ 1, {} }), &s->track (1)->pluginList);
    EXPECT_EQ (s->pluginList ({ 2, {} }), nullptr);
    EXPECT_EQ (s->pluginList ({ 0, eng::EditItemID::fromRawID (999999) }), nullptr);

    // Plugins that the song itself puts in place, such as volume, sends and meters, are not user
    // effects, and null is accepted as a plain no. In the master chain the check covers just the
    // two meters.
    EXPECT_FALSE (isUserEffect (nullptr));

    for (auto* p : s->track (0)->pluginList)
        EXPECT_FALSE (isUserEffect (p)) << p->getName();

    for (auto* p : s->edit->getMasterPluginList())
        if (dynamic_cast<LoudnessMeterPlugin*> (p) != nullptr || dynamic_cast<eng::LevelMeterPlugin*> (p) != nullptr)
            EXPECT_FALSE (isUserEffect (p));
}

TEST_F (SessionTest, GesturesAndUndo)
{
    auto s = open();
    s->addTrack ("Vocal", false);
    auto* clip = s->importAudio (0, writeWav (temp.getChildFile ("in/a.wav"), 2.0), 1.0);
    ASSERT_NE (clip, nullptr);
    s->edit->getUndoManager().clearUndoHistory();

    // A cancelled gesture leaves the song exactly as it was.
    const auto before = stateXml (*s);
    // The gesture mixes clip, track and marker edits, so cancelling has to take back every kind
    // and not just the drag.
    s->beginGesture ("Drag");
    EXPECT_TRUE (s->moveClip (*clip, 3.0, 0));
    EXPECT_TRUE (s->trimEnd (*clip, 4.0));
    s->renameTrack (0, "Lead");
    EXPECT_TRUE (s->addMarker (1.0, "M"));

    s->undo();      // refused inside the gesture
    EXPECT_EQ (clip->getPosition().getStart(), 3.0);
    EXPECT_EQ (s->track (0)->getName(), "Lead");

    s->cancelGesture();
    EXPECT_EQ (stateXml (*s), before);
    EXPECT_FALSE (s->canUndo());

    // A gesture is one undo step under its own name.
    s->beginGesture ("Drag");
    // Two nudges take the clip from 1.0 through 1.5 to 2.0. As they share one step, the undo
    // further down must land on 1.0 and not on 1.5.
    s->nudge (*clip, 0.5);
    s->nudge (*clip, 0.5);
    s->endGesture();
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Drag"));
    EXPECT_EQ (clip->getPosition().getStart(), 2.0);

    // Cancelling without a gesture undoes nothing.
    s->cancelGesture();
    // Had the cancel taken back the latest finished step, the clip would be at 1.0 again.
    EXPECT_EQ (clip->getPosition().getStart(), 2.0);

    s->undo();
    EXPECT_EQ (clip->getPosition().getStart(), 1.0);
    EXPECT_TRUE (s->canRedo());
    s->redo();
    EXPECT_EQ (clip->getPosition().getStart(), 2.0);

    // Undo brings a fader's parameter back with its value.
    auto* volume = s->track (0)->getVolumePlugin();
    // The fader is set directly on the plugin, so beginEdit() has to open the undo step first.
    // Otherwise the change would have no step of its own to undo.
    ASSERT_TRUE (s->beginEdit ("Fader"));
    volume->setVolumeDb (-12.0f);
    s->undo();
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 0.01f);
    // The stored volume and the parameter's current value are separate. Undo restores the stored
    // one, and the parameter has to follow it or the sound would not match the song.
    EXPECT_NEAR (volume->volParam->getCurrentValue(), volume->volume.get(), 1.0e-6f);
}

// The tempo-synced echo follows the tempo through undo and redo, not only through "Tempo" itself.
TEST_F (SessionTest, UndoingTheTempoBringsTheEchoBackToWhereItWas)
{
    auto s = open();
    s->addTrack ("Vocal", false);
    // One second at 48000 Hz with a single non-zero sample per channel, so sound after the very
    // start can be recognised as echo.
    juce::AudioBuffer<float> click (2, 48000);
    click.clear();
    click.setSample (0, 0, 0.5f);
    click.setSample (1, 0, 0.5f);
    const auto file = temp.getChildFile ("in/click.wav");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (qm::test::writeWav (file, click, 48000.0, 24));
    ASSERT_NE (s->importAudio (0, file, 0.0), nullptr);
    ASSERT_NE (s->addEffect ({ 0 }, "delay", -1), nullptr);    // a quarter note, from the song's tempo

    // Renders the first 1.5 seconds. A quarter note lasts 0.5 s at 120 bpm and about 0.667 s at 90
    // bpm, so the first echo falls within the range at either tempo.
    const auto render = [&s]
    {
        juce::AudioBuffer<float> out;
        EXPECT_TRUE (s->renderToBuffer ({ 0.0, 1.5 }, 48000.0, out, nullptr, true));
        return out;
    };

    const auto atTheStart = render();
    ASSERT_TRUE (s->setTempo (90.0));
    const auto slower = render();
    // Without this check the comparisons below would also pass if the delay ignored the tempo.
    ASSERT_FALSE (qm::test::identical (slower, atTheStart)) << "the echo moves with the tempo";

    s->undo();
    EXPECT_TRUE (qm::test::identical (render(), atTheStart));
    s->redo();
    EXPECT_TRUE (qm::test::identical (render(), slower));
}

// Tries the editing calls during a recording. Each must refuse in its own way, with false or null,
// and leave the state and the undo history as they were.
TEST_F (SessionTest, OperationsAreRefusedWhileRecording)
{
    auto s = open();
    s->addTrack ("Vocal", false);
    auto* clip = s->importAudio (0, writeWav (temp.getChildFile ("in/a.wav"), 2.0), 1.0);
    ASSERT_NE (clip, nullptr);
    s->addMarker (1.0, "M");
    s->edit->getUndoManager().clearUndoHistory();

    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    ASSERT_TRUE (s->isRecording());
    // Taken once recording runs, so whatever starting it changes in the state is not blamed on the
    // refused calls.
    const auto before = stateXml (*s);

    EXPECT_FALSE (s->beginEdit ("Anything"));
    EXPECT_FALSE (s->moveClip (*clip, 3.0, 0));
    EXPECT_FALSE (s->trimStart (*clip, 1.5));
    EXPECT_FALSE (s->trimEnd (*clip, 2.0));
    EXPECT_EQ (s->split (*clip, 2.0), nullptr);
    EXPECT_EQ (s->duplicate (*clip), nullptr);
    EXPECT_FALSE (s->setClipGain (*clip, 2.0f));
    EXPECT_FALSE (s->setFades (*clip, 0.1, 0.1));
    EXPECT_FALSE (s->deleteClip (clip));
    EXPECT_EQ (s->importAudio (0, temp.getChildFile ("in/a.wav"), 0.0), nullptr);
    EXPECT_FALSE (s->setTempo (100.0));
    EXPECT_FALSE (s->setTimeSignature (3, 4));
    EXPECT_FALSE (s->addMarker (2.0, "N"));
    EXPECT_FALSE (s->renameMarker (0, "N"));
    EXPECT_FALSE (s->deleteMarker (0));
    EXPECT_FALSE (s->setSendLevel (0, 0, -3.0f));
    // These two calls have their refusal checked through the state comparison below, not through a
    // result.
    s->renameTrack (0, "Lead");
    s->deleteTrack (0);

    EXPECT_EQ (stateXml (*s), before);
    EXPECT_FALSE (s->canUndo());

    // The recording is ended before the session is destroyed at the end of the test.
    s->edit->getTransport().stop (true, false);
}

// Both sessions share one engine and therefore its input devices. Opening a song must not reset a
// mode that another open song relies on.
TEST_F (SessionTest, OpeningASecondSongLeavesTheInputMonitoringAlone)
{
    auto first = open();
    const auto& inputs = engine->getDeviceManager().getWaveInputDevices();
    // With no inputs the loops below would check nothing and the test would pass emptily.
    ASSERT_FALSE (inputs.isEmpty());

    for (auto* input : inputs)
        input->setMonitorMode (eng::InputDevice::MonitorMode::automatic);

    ProjectFolder other = makeSongFolder ("Other");
    auto second = openSession (*engine, other);
    ASSERT_NE (second, nullptr);
    // The new session starts with its own switch off, yet must not push that onto the devices,
    // which stay on automatic.
    EXPECT_FALSE (second->hearYourself);

    for (auto* input : inputs)
        EXPECT_EQ (input->getMonitorMode(), eng::InputDevice::MonitorMode::automatic);
}
