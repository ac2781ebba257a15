/*
 * Checks the plugin chains of a Session: adding, moving, copying and bypassing effects, chain
 * presets, effects on part of a clip, loudness readings, and the refusals while recording. The
 * tests start from a song with one vocal track and an empty undo history. They address a chain
 * through a ChainRef, then compare the ids of its user effects and the names of the undo steps.
 * Most call clearUndo() after their preparations, so that the history shows the tested calls
 * alone. The loudness test differs in that it plays audio by pumping a manual device and measures
 * what comes out.
 */
#include "tests/song/SessionTestKit.h"

#include "drums/DrumKitPlugin.h"
#include "effects/Effect.h"
#include "engine/devices/DeviceManager.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "engine/testing/ManualDevicePump.h"
#include "export/Loudness.h"

using namespace qm;

namespace
{
/** A song with the track "Vocal" (index 0) and nothing to undo. */
class ChainsTest : public qm::test::SessionTest
{
protected:
    std::unique_ptr<Session> s;
    // A track index with an empty clip id means the track's chain. A clip's own chain is written
    // as -1 with the clip's id.
    const Session::ChainRef vocal { 0, {} };

    void SetUp() override
    {
        s = open();
        ASSERT_NE (s, nullptr);
        ASSERT_NE (s->addTrack ("Vocal", false), nullptr);
        s->edit->getUndoManager().clearUndoHistory();
    }

    // Lists user effects alone. The plugins a track has from the start don't appear, so positions
    // here aren't positions in pluginList.
    juce::StringArray idsOf (const Session::ChainRef& chain) const     { return effectIds (*s, chain); }

    void clearUndo()    { s->edit->getUndoManager().clearUndoHistory(); }
};
} // namespace

TEST_F (ChainsTest, NewEffectsGoAmongTheUserEffectsBeforeTheFixedOnesAndAfterADrumKit)
{
    ASSERT_NE (s->addEffect (vocal, "eq", -1), nullptr);
    ASSERT_NE (s->addEffect (vocal, "reverb", -1), nullptr);

    // The starting chain is eq, reverb. Index 1 lands between them and 2 after them; -1 and 9 both
    // mean the end of the user effects, which is still ahead of the fixed plugins.
    const struct { int index; juce::StringArray expected; } rows[] = {
        { 0, { "gate", "eq", "reverb" } },
        { 2, { "eq", "reverb", "gate" } },
        { -1, { "eq", "reverb", "gate" } },
        { 9, { "eq", "reverb", "gate" } },
        { 1, { "eq", "gate", "reverb" } },
    };

    for (const auto& row : rows)
    {
        auto* added = s->addEffect (vocal, "gate", row.index);
        ASSERT_NE (added, nullptr);
        EXPECT_EQ (idsOf (vocal), row.expected) << row.index;

        // Nothing fixed sits before a user effect.
        auto& list = s->track (0)->pluginList;
        // Fails if a user effect directly follows a plugin that isn't one. The vocal track has no
        // drum kit, the one thing that may come first.
        for (int i = 1; i < list.size(); ++i)
            EXPECT_FALSE (isUserEffect (list[i]) && ! isUserEffect (list[i - 1])) << row.index;

        // Restores eq, reverb for the next row.
        ASSERT_TRUE (s->removeEffect (added));
    }

    EXPECT_EQ (s->addEffect (vocal, "no-such-effect", 0), nullptr);

    auto* drums = s->addDrumTrack ("Drums");
    ASSERT_NE (drums, nullptr);
    auto* onDrums = s->addEffect ({ 1, {} }, "compressor", 0);
    ASSERT_NE (onDrums, nullptr);
    // Index 0 counts among the user effects, so on a drum track it means the place right behind
    // the kit. Ahead of the kit, the effect would have no drum sound to work on.
    EXPECT_EQ (drums->pluginList.indexOf (onDrums), drums->pluginList.indexOf (s->drumKitOf (1)) + 1);
    // A new effect is told the song's tempo as it is added, without waiting for a tempo change.
    EXPECT_EQ (dynamic_cast<Effect*> (onDrums)->bpm.load(), s->edit->getTempoSequence().getTempoAt (0.0).getBpm());
}

TEST_F (ChainsTest, AFullChainRefusesWithItsSentence)
{
    auto& list = s->track (0)->pluginList;
    const auto capacity = s->chainCapacity (vocal);
    ASSERT_EQ (capacity, 32);

    // Capacity is measured against the whole plugin list, fixed plugins included, so fewer than 32
    // user effects fit. The loop leaves one place free.
    while (list.size() < capacity - 1)
        ASSERT_NE (s->addEffect (vocal, "eq", -1), nullptr);

    // While there is still room, the general sentence is the answer. The specific ones need a
    // cause: a full chain, or a track index that doesn't exist.
    EXPECT_EQ (s->whyCannotAddEffect (vocal), "That effect couldn't be added.");
    EXPECT_NE (s->addEffect (vocal, "eq", -1), nullptr);
    clearUndo();

    EXPECT_EQ (s->addEffect (vocal, "eq", 0), nullptr);
    EXPECT_EQ (s->whyCannotAddEffect (vocal), "This chain is full. Remove an effect to make room.");
    EXPECT_EQ (s->whyCannotAddEffect ({ 4, {} }), "Select a track first.");

    // A chain preset that adds nothing is refused and leaves no empty step.
    EXPECT_FALSE (s->addChain (vocal, "Karaoke Voice"));
    EXPECT_FALSE (s->addChain ({ 4, {} }, "Karaoke Voice"));
    EXPECT_FALSE (s->addChain (vocal, "No such chain"));
    // The history was cleared while the chain was already full, so even an empty step opened by
    // addChain before it found no room would show here.
    EXPECT_TRUE (undoNames (*s).isEmpty());
    EXPECT_EQ (list.size(), capacity);
}

TEST_F (ChainsTest, MovesLandAtTheClampedIndex)
{
    for (auto id : { "gate", "eq", "reverb" })
        ASSERT_NE (s->addEffect (vocal, id, -1), nullptr);

    clearUndo();
    // Fetches the list anew at each use, because a move changes which effect an index stands for.
    auto effects = [this] { return s->effectsOf (vocal); };

    // The index is the effect's place after the move, clamped to the user effects: 5 becomes 2 for
    // the gate, and the -3 below becomes 0.
    EXPECT_TRUE (s->moveEffect (effects()[0], 5));
    EXPECT_EQ (idsOf (vocal), juce::StringArray ({ "eq", "reverb", "gate" }));
    EXPECT_TRUE (s->moveEffect (effects()[2], -3));
    EXPECT_EQ (idsOf (vocal), juce::StringArray ({ "gate", "eq", "reverb" }));
    EXPECT_TRUE (s->moveEffect (effects()[1], 2));
    EXPECT_EQ (idsOf (vocal), juce::StringArray ({ "gate", "reverb", "eq" }));
    EXPECT_EQ (undoNames (*s).size(), 3);

    // Moving the effect at 1 to 1 succeeds but changes nothing, so the number of steps stays at 3.
    EXPECT_TRUE (s->moveEffect (effects()[1], 1));
    EXPECT_EQ (undoNames (*s).size(), 3);
    EXPECT_FALSE (s->moveEffect (s->track (0)->pluginList.getPlugins().getLast().get(), 0));   // fixed

    s->undo();
    EXPECT_EQ (idsOf (vocal), juce::StringArray ({ "gate", "eq", "reverb" }));
}

TEST_F (ChainsTest, KaraokeVoiceChainIsOneStepWithItsPresets)
{
    ASSERT_TRUE (s->addChain (vocal, "Karaoke Voice"));
    EXPECT_EQ (idsOf (vocal), juce::StringArray ({ "gate", "compressor", "deesser", "eq", "reverb", "delay" }));
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add Karaoke Voice chain"));
    // Index 1 is the compressor, so the chain brings a chosen preset with the effect and not just
    // its default settings.
    EXPECT_EQ (dynamic_cast<Effect*> (s->effectsOf (vocal)[1])->getPresetName(), "Karaoke Leveler");

    s->undo();
    EXPECT_TRUE (s->effectsOf (vocal).isEmpty());
}

TEST_F (ChainsTest, CopyEffectsReplacesTheTargetsWithNewCopiesAndTheVolume)
{
    ASSERT_NE (s->addTrack ("Guitar", false), nullptr);
    auto* a = s->addEffect (vocal, "eq", -1);
    auto* b = s->addEffect (vocal, "reverb", -1);
    ASSERT_NE (s->addEffect ({ 1, {} }, "gate", -1), nullptr);
    // A preset and a volume that differ from the defaults, so that copying effects without their
    // settings or without the fader would be noticed.
    ASSERT_TRUE (s->applyPreset (b, "Karaoke Plate"));
    s->track (0)->getVolumePlugin()->setVolumeDb (-7.0f);
    clearUndo();
    // The source track must come out unchanged: the copies are new plugins, not the originals
    // moved over.
    const auto sourceState = s->track (0)->state.toXmlString();

    ASSERT_TRUE (s->copyEffects (0, 1));
    const auto copies = s->effectsOf ({ 1, {} });
    EXPECT_EQ (idsOf ({ 1, {} }), juce::StringArray ({ "eq", "reverb" }));
    ASSERT_EQ (copies.size(), 2);
    // The copies have their own ids. With shared ones, a lookup by id couldn't tell the two
    // tracks' effects apart.
    EXPECT_NE (copies[0]->itemID, a->itemID);
    EXPECT_NE (copies[1]->itemID, b->itemID);
    EXPECT_EQ (dynamic_cast<Effect*> (copies[1])->getPresetName(), "Karaoke Plate");
    EXPECT_FLOAT_EQ (s->track (1)->getVolumePlugin()->getVolumeDb(), -7.0f);
    EXPECT_EQ (s->track (0)->state.toXmlString(), sourceState);
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Copy effects"));

    s->undo();
    EXPECT_EQ (idsOf ({ 1, {} }), juce::StringArray ("gate"));
    // Copying a track onto itself is refused; replacing the target's effects would otherwise
    // remove the very ones to be copied. A target that doesn't exist is refused too.
    EXPECT_FALSE (s->copyEffects (1, 1));
    EXPECT_FALSE (s->copyEffects (0, 5));
}

TEST_F (ChainsTest, EffectOnPartOfARecordingSplitsOnlyWhereNeeded)
{
    const auto wav = writeWav (temp.getChildFile ("outside/take.wav"), 4.0);
    auto addEq = [this] (const Session::ChainRef& chain) { return s->addEffect (chain, "eq", -1) != nullptr; };

    // The clip runs from 1 s to 5 s. A range of 0 to 10 covers it, so nothing is cut. 1.005 lies
    // 0.005 s inside the start, too close for a split, so only 4.0 cuts and two pieces result. 2
    // to 3 cuts twice and gives three.
    const struct { double start, end; int clips; bool made; } rows[] = {
        { 0.0, 10.0, 1, true },          // the whole clip
        { 2.0, 2.005, 1, false },        // too short
        { 1.005, 4.0, 2, true },         // barely inside at the start: only the end splits
        { 2.0, 3.0, 3, true },
    };

    for (const auto& row : rows)
    {
        auto* clip = s->importAudio (0, wav, 1.0);     // 1 s to 5 s
        ASSERT_NE (clip, nullptr);
        const auto before = s->track (0)->getClips().size();
        clearUndo();

        auto* middle = s->addEffectToRange (clip, { row.start, row.end }, addEq);
        EXPECT_EQ (middle != nullptr, row.made) << row.start;
        // The clip itself is already in the earlier count, so adding 1 gives the number of pieces
        // it has become.
        EXPECT_EQ (s->track (0)->getClips().size() - before + 1, row.clips) << row.start;

        if (middle != nullptr)
        {
            EXPECT_EQ (s->effectsOf ({ -1, middle->itemID }).size(), 1);
            // The cuts and the effect share one step, so a single undo brings back the uncut
            // recording.
            EXPECT_EQ (undoNames (*s), juce::StringArray ("Effect on part of a recording"));
        }

        // Takes the first clip until none is left, because removing one changes the list being
        // read. The next row then starts from an empty track.
        while (! s->track (0)->getClips().isEmpty())
            s->track (0)->getClips().getFirst()->removeFromParent();
    }

    // A refusing function undoes the splits.
    auto* clip = s->importAudio (0, wav, 1.0);
    clearUndo();
    // The function is called after the cuts have been made. When it returns false the cuts are
    // taken back and no step remains, so the user sees no trace of the attempt.
    EXPECT_EQ (s->addEffectToRange (clip, { 2.0, 3.0 }, [] (auto&) { return false; }), nullptr);
    EXPECT_EQ (s->track (0)->getClips().size(), 1);
    EXPECT_FALSE (s->canUndo());
}

TEST_F (ChainsTest, BypassOfBuiltInAndExternalPluginsAndWhyAnExternalOneIsSilent)
{
    auto* effect = s->addEffect (vocal, "eq", -1);
    ASSERT_TRUE (s->setEffectBypassed (effect, true));
    EXPECT_TRUE (s->isEffectBypassed (effect));
    // A built-in effect keeps its own bypass flag, whereas an external plugin is switched through
    // the engine's enabled state, as checked below. setEffectBypassed and isEffectBypassed hide
    // the difference.
    EXPECT_TRUE (dynamic_cast<Effect*> (effect)->bypassed.get());

    juce::PluginDescription missing;
    missing.name = "Shimmer";
    missing.pluginFormatName = "VST3";
    missing.fileOrIdentifier = temp.getChildFile ("gone/Shimmer.vst3").getFullPathName();
    // A plugin whose file doesn't exist is still added, as a placeholder that keeps its place in
    // the chain. Callers can't take a non-null result to mean that it loaded.
    auto* external = s->addPlugin (vocal, missing, -1);
    ASSERT_NE (external, nullptr);
    ASSERT_TRUE (s->setEffectBypassed (external, true));
    EXPECT_TRUE (s->isEffectBypassed (external));
    EXPECT_FALSE (external->isEnabled());
    ASSERT_TRUE (s->setEffectBypassed (external, false));
    EXPECT_FALSE (s->isEffectBypassed (external));
    EXPECT_EQ (undoNames (*s)[0], "Enable effect");     // newest first

    EXPECT_TRUE (isUnloadedPlugin (external));
    EXPECT_EQ (pluginProblemText (external),
               "Shimmer isn't installed on this computer. It passes the sound through and keeps its settings.");
    // The optional function says whether a plugin was skipped after a crash. Its answer takes
    // precedence over the missing file, so the same plugin gets a different explanation.
    EXPECT_EQ (pluginProblemText (external, [] (auto&) { return true; }),
               "Shimmer was turned off because it crashed Quillmere while a song was loading. "
               "Try it again from Audio > Plugins (Try skipped again).");
    EXPECT_EQ (pluginProblemText (effect), "");

    juce::PluginDescription broken = missing;
    broken.name = "Broken";
    broken.fileOrIdentifier = temp.getChildFile ("Broken.vst3").getFullPathName();
    // This file exists but holds no plugin, which leads to the "couldn't be loaded" text instead
    // of "isn't installed". The middle of that text isn't checked.
    ASSERT_TRUE (temp.getChildFile ("Broken.vst3").replaceWithText ("not a plug-in"));
    auto* unloadable = s->addPlugin (vocal, broken, -1);
    ASSERT_NE (unloadable, nullptr);
    EXPECT_TRUE (pluginProblemText (unloadable).startsWith ("Broken couldn't be loaded"));
    EXPECT_TRUE (pluginProblemText (unloadable).endsWith (" It passes the sound through."));
}

TEST_F (ChainsTest, LoudnessIsWhatLeavesTheMasterAndTheLevelMeterIsMadeOnce)
{
    auto volume = s->edit->getMasterVolumePlugin();
    ASSERT_NE (volume, nullptr);
    volume->setVolumeDb (-6.0f);

    const auto reading = s->loudness();
    // Nothing has been played, so there is no loudness to report, and the reading is minus
    // infinity rather than 0, which would mean extremely loud.
    EXPECT_TRUE (std::isinf (reading.integratedLufs) && reading.integratedLufs < 0.0);

    auto* meter = s->masterLevelMeter();
    ASSERT_NE (meter, nullptr);
    // A second call has to return the same meter. Making another one each time would add plugins
    // to the song whenever the level is read.
    EXPECT_EQ (s->masterLevelMeter(), meter);
    EXPECT_FALSE (s->outputIsBuiltInSpeaker());
}

TEST_F (ChainsTest, TheLoudnessReadingMatchesWhatThePlayedSongSoundsLikeAfterTheMasterVolume)
{
    // A 997 Hz tone at -20 dBFS peak.
    const auto file = temp.getChildFile ("in/tone.wav");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (qm::test::writeWav (file, tone (997.0, 0.1f, 4.0), 48000.0));
    ASSERT_NE (s->importAudio (0, file, 0.0), nullptr);
    s->edit->getMasterVolumePlugin()->setVolumeDb (-6.0f);

    auto& device = *eng::manualDevice::current (engine->getDeviceManager().deviceManager);
    s->play();
    s->loudness();      // the meter takes the reset that play asks for at its next read-out, as the window's timer gives it
    qm::test::pumpMessageLoop (200);     // the buffering readers fill before the first block
    // Drops what was captured before the first pumped block, so the measurement covers the song
    // alone.
    device.clearCapture();

    for (int block = 0; block < 3 * 100; ++block)
    {
        ASSERT_TRUE (device.pump (1));
        // Lets the message loop run between blocks, as it would during real playback. Pumping all
        // blocks at once would give the buffering readers no time to keep up.
        qm::test::pumpMessageLoop (2);
    }

    s->stop();
    juce::AudioBuffer<float> played (2, device.getCapturedLength());
    for (int ch = 0; ch < 2; ++ch)
        played.copyFrom (ch, 0, device.getCapturedOutput (ch).data(), played.getNumSamples());

    // Measured from the samples the device received, independently of the session's own meter, so
    // the two can be compared.
    const auto heard = measureLoudness (played, 48000.0).integratedLufs;
    // A full-scale 1 kHz sine in one channel reads -3 LUFS, the second channel adds 3 dB: -20, then -6.
    ASSERT_NEAR (heard, -26.0, 0.5);
    const auto reading = s->loudness();
    // A steady tone is equally loud over a long and a short window, so all three readings have to
    // agree with the measured value.
    EXPECT_NEAR (reading.integratedLufs, heard, 0.2);
    EXPECT_NEAR (reading.shortTermLufs, heard, 0.2);
    EXPECT_NEAR (reading.momentaryLufs, heard, 0.2);
}

TEST_F (ChainsTest, DrumAndChainOperationsAreRefusedWhileRecording)
{
    auto* eq = s->addEffect (vocal, "eq", -1);
    auto* reverb = s->addEffect (vocal, "reverb", -1);
    ASSERT_TRUE (eq != nullptr && reverb != nullptr);
    ASSERT_NE (s->addTrack ("Guitar", false), nullptr);
    // Effects, drums and the clip are made before recording starts, since the same calls are
    // refused afterwards. The rows address Vocal as 0, Guitar as 1 and the drum track as 2.
    auto* drumClip = s->addDrums ("rock", 0.0, 1);
    ASSERT_NE (drumClip, nullptr);
    auto* clip = s->importAudio (0, writeWav (temp.getChildFile ("in/a.wav"), 2.0), 0.0);
    ASSERT_NE (clip, nullptr);
    clearUndo();

    ASSERT_TRUE (s->edit->getTransport().record (false, true));
    ASSERT_TRUE (s->isRecording());
    // Taken once recording is running, so that anything the start itself changes in the state
    // isn't blamed on the first row.
    const auto before = stateXml (*s);
    const auto pattern = *Session::drumPatternOf (*drumClip);
    juce::PluginDescription external;
    external.name = "Shimmer";
    external.pluginFormatName = "VST3";
    external.fileOrIdentifier = temp.getChildFile ("gone/Shimmer.vst3").getFullPathName();

    // The rows use existing effects, clips and tracks, so that a refusal comes from the recording
    // and not from a bad argument. Operations returning a pointer are reduced to whether they gave
    // one.
    const struct { const char* what; std::function<bool()> changed; } rows[] = {
        { "addDrumTrack", [&] { return s->addDrumTrack ("Beat") != nullptr; } },
        { "setDrumKit", [&] { return s->setDrumKit (2, "classic"); } },
        { "addDrumPattern", [&] { return s->addDrumPattern (2, pattern, 4.0, "Beat") != nullptr; } },
        { "addStylePattern", [&] { return s->addStylePattern (2, "rock", 4.0, 1) != nullptr; } },
        { "addDrums", [&] { return s->addDrums ("rock", 4.0, 1) != nullptr; } },
        { "setDrumPattern", [&] { return s->setDrumPattern (*drumClip, pattern); } },
        { "addEffect", [&] { return s->addEffect (vocal, "gate", 0) != nullptr; } },
        { "addPlugin", [&] { return s->addPlugin (vocal, external, 0) != nullptr; } },
        { "removeEffect", [&] { return s->removeEffect (eq); } },
        { "moveEffect", [&] { return s->moveEffect (eq, 1); } },
        { "setEffectBypassed", [&] { return s->setEffectBypassed (eq, true); } },
        { "applyPreset", [&] { return s->applyPreset (reverb, "Karaoke Plate"); } },
        { "addChain", [&] { return s->addChain ({ 1, {} }, "Karaoke Voice"); } },
        { "copyEffects", [&] { return s->copyEffects (0, 1); } },
        { "addEffectToRange", [&] { return s->addEffectToRange (clip, { 0.5, 1.0 }, [] (auto&) { return true; }) != nullptr; } },
    };

    for (const auto& row : rows)
    {
        EXPECT_FALSE (row.changed()) << row.what;
        // The same snapshot serves all rows, as none of them may change anything.
        EXPECT_EQ (stateXml (*s), before) << row.what;
    }

    // The chain has room and the track exists, so recording is the cause named here.
    EXPECT_EQ (s->whyCannotAddEffect (vocal), "Effects can't be added while recording.");
    EXPECT_TRUE (undoNames (*s).isEmpty());
    s->edit->getTransport().stop (true, false);
}
