/*
 * Checks how plug-ins are made by type name, held in lists, tied to their state trees, measured
 * and saved. Each test starts from its own edit or, for the meter, from a bare LevelMeasurer.
 * Changes go in through the plug-in, its parameter or its tree, and the checks then read the other
 * side, so that object and tree are shown to agree. Undo tests open a named transaction before the
 * change, because undo takes back a whole transaction.
 */
#include "tests/engine/EngineTestFixture.h"

#include "engine/core/Decibels.h"
#include "engine/plugins/AuxReturnPlugin.h"
#include "engine/plugins/AuxSendPlugin.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace qm::eng::test
{

// The comparison covers order as well as content: the four engine types come first, then the three
// test types.
TEST_F (EngineTest, TypesAreListedAndMadeInRegistrationOrder)
{
    auto& manager = engine->getPluginManager();
    const juce::StringArray expected { "volume", "level", "auxsend", "auxreturn", "test.gain", "test.delay", "test.midirecorder" };
    EXPECT_EQ (manager.getBuiltInTypeNames(), expected);

    manager.createBuiltInType<testing::TestGainPlugin>();
    EXPECT_EQ (manager.getBuiltInTypeNames(), expected) << "a name registered twice keeps its first place";

    auto edit = makeEdit();
    auto& cache = edit->getPluginCache();

    for (auto& type : expected)
    {
        auto plugin = cache.createNewPlugin (type, {});
        ASSERT_NE (plugin, nullptr) << type;
        EXPECT_EQ (plugin->getPluginType(), type);
        EXPECT_EQ (plugin->state[IDs::type].toString(), type);
        EXPECT_TRUE (plugin->itemID.isValid());
        // A plug-in can be found by its ID as soon as the cache has made it, before it is in a
        // list.
        EXPECT_EQ (cache.getPluginFor (plugin->itemID), plugin);
    }

    // An unknown type name gives null, not a placeholder plug-in.
    EXPECT_EQ (cache.createNewPlugin ("quillmere.nosuchthing", {}), nullptr);

    // "vst" is the engine's fixed external type: an element without a description is a missing plug-in.
    auto external = manager.createNewPlugin (*edit, juce::ValueTree (IDs::PLUGIN, { { IDs::type, "vst" } }));
    ASSERT_NE (dynamic_cast<ExternalPlugin*> (external.get()), nullptr);
    EXPECT_TRUE (dynamic_cast<ExternalPlugin&> (*external).isMissing());
}

// The limit is on the total size of a list. The track starts with 2 plug-ins, so 30 more fill it
// to 32, while the clip and master lists start empty and take 12 and 24.
TEST_F (EngineTest, ListsRefuseThePlugInBeyondTheirLimitCountingFixedOnes)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertWaveClip ("c", {}, { { 0.0, 1.0 }, 0.0 }, false);
    ASSERT_EQ (track->pluginList.size(), 2) << "volume-and-pan and level meter";

    struct Case { const char* name; PluginList& list; int limit; };
    const Case cases[] = { { "clip", clip->pluginList, 12 }, { "track", track->pluginList, 32 }, { "master", edit->getMasterPluginList(), 24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The loop ends only when the list grows, so the assertion on the insert also keeps a
        // refused plug-in from making it run for ever.
        while (c.list.size() < c.limit)
            ASSERT_NE (c.list.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), -1), nullptr);

        EXPECT_FALSE (c.list.canAddPlugin());
        EXPECT_EQ (c.list.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 0), nullptr);
        // Both ways in are refused: a finished plug-in above, and here a state from which the list
        // would make one.
        EXPECT_EQ (c.list.insertPlugin (VolumeAndPanPlugin::create(), 0), nullptr);
        EXPECT_EQ (c.list.size(), c.limit);
    }
}

// The state property holds the value and the parameter follows it, whether the write comes from
// the parameter, from undo and redo, or straight from the tree.
TEST_F (EngineTest, ParametersFollowTheirStatePropertyThroughUndo)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto plugin = track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 0);
    auto param = plugin->getAutomatableParameterByID ("gain");
    ASSERT_NE (param, nullptr);
    EXPECT_EQ (plugin->getAutomatableParameters().size(), 1);
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 1.0f);
    // A parameter at its default writes nothing; the missing property itself stands for 1.0.
    EXPECT_FALSE (plugin->state.hasProperty ("gain"));

    // Opens a separate step, so that the undo below takes back the knob change and not the
    // insertions before it.
    edit->getUndoManager().beginNewTransaction ("Knob");
    param->setParameter (2.5f, juce::sendNotification);
    EXPECT_FLOAT_EQ ((float) plugin->state["gain"], 2.5f);
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 2.5f);

    edit->getUndoManager().undo();
    // Undo removes the property instead of writing 1.0, and the parameter falls back to its
    // default.
    EXPECT_FALSE (plugin->state.hasProperty ("gain"));
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 1.0f);

    edit->getUndoManager().redo();
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 2.5f);

    // The null undo manager keeps this write out of the history, and it does not pass through
    // setParameter.
    plugin->state.setProperty ("gain", 4.0f, nullptr);
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 4.0f) << "direct tree writes reach the parameter at once";

    // 50 is above the top of the range, so the parameter holds 10, and the text is made from that
    // clamped value.
    param->setParameter (50.0f, juce::sendNotification);
    EXPECT_FLOAT_EQ (param->getCurrentValue(), 10.0f) << "clamped to the range";
    EXPECT_EQ (param->getCurrentValueAsString(), "10.00x");

    auto* volume = track->getVolumePlugin();
    // Goes from decibels to fader position to text and back again; the 0.01 dB tolerance leaves
    // room for digits the text drops.
    for (float db : { -12.0f, 0.0f, 3.5f })
    {
        auto text = volume->volParam->valueToString (decibelsToVolumeFaderPosition (db));
        EXPECT_NEAR (volumeFaderPositionToDB (volume->volParam->stringToValue (text)), db, 0.01f) << text;
    }

    // Position 0 is the silent end of the fader, so its text must parse back to exactly 0.
    EXPECT_EQ (volume->volParam->valueToString (0.0f), "-inf dB");
    EXPECT_FLOAT_EQ (volume->volParam->stringToValue ("-inf dB"), 0.0f);
}

TEST_F (EngineTest, EnabledFlagIsReadAtomicallyAndUndoable)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto* meter = track->getLevelMeterPlugin();
    EXPECT_TRUE (meter->isEnabled());

    // A step of its own lets the undo bring back the flag without removing the track and its
    // meter.
    edit->getUndoManager().beginNewTransaction ("Off");
    meter->setEnabled (false);
    EXPECT_FALSE (meter->isEnabled());
    EXPECT_FALSE ((bool) meter->state[IDs::enabled]);

    edit->getUndoManager().undo();
    EXPECT_TRUE (meter->isEnabled());
}

// Covers both ways back after a removal: while the cache still holds the object, undo returns that
// very object; after a purge, undo has to make a new one from the same tree.
TEST_F (EngineTest, RemovedPlugInsComeBackAsTheSameObjectWithinTheCacheTime)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    // Index 1 lies between volume-and-pan and the level meter. The raw pointer holds no reference,
    // so the purge below can let the object go; its tree and ID are kept here because original
    // must not be read after that.
    Plugin* original = track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 1).get();
    auto state = original->state;
    auto id = original->itemID;

    edit->getUndoManager().beginNewTransaction ("Remove");
    original->deleteFromParent();
    EXPECT_FALSE (track->pluginList.contains (original));
    EXPECT_EQ (original->getOwnerList(), nullptr);

    edit->getUndoManager().undo();
    // Comparing pointers shows that the object was reused, not rebuilt with equal values.
    EXPECT_EQ (track->pluginList[1], original);
    EXPECT_EQ (original->getOwnerList(), &track->pluginList);
    EXPECT_EQ (original->getOwnerTrack(), track.get());

    edit->getUndoManager().redo();
    // The redo has taken the plug-in out again, and an age of 0 lets the cache drop it at once
    // instead of waiting.
    edit->getPluginCache().purgeUnusedPlugins (0.0);
    EXPECT_EQ (edit->getPluginCache().getPluginFor (id), nullptr);

    edit->getUndoManager().undo();
    auto* remade = track->pluginList[1];
    ASSERT_NE (remade, nullptr);
    // Equality of ValueTrees means that both refer to the same underlying tree, which is stronger
    // than equal content.
    EXPECT_TRUE (remade->state == state) << "made from the same tree";
    EXPECT_EQ (remade->itemID, id);
    EXPECT_EQ (remade->getPluginType(), "test.gain");
}

// The tree decides the order of a chain, and a plug-in's owner is found through the list that
// holds it. The test inserts into the track, clip and master lists, moves plug-ins both ways, and
// then counts what is left in each.
TEST_F (EngineTest, ListsFollowTheirTreeAndKnowTheirOwners)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto clip = track->insertWaveClip ("c", {}, { { 0.0, 1.0 }, 0.0 }, false);
    auto& cache = edit->getPluginCache();

    auto gain = track->pluginList.insertPlugin (cache.createNewPlugin ("test.gain", {}), 0);
    auto delay = track->pluginList.insertPlugin (cache.createNewPlugin ("test.delay", {}), -1);
    auto onClip = clip->pluginList.insertPlugin (cache.createNewPlugin ("test.gain", {}), 0);
    auto master = edit->getMasterPluginList().insertPlugin (LevelMeterPlugin::create(), 0);

    // The chain is now gain, volume-and-pan, level meter, delay.
    ASSERT_EQ (track->pluginList.size(), 4);
    EXPECT_EQ (track->pluginList.indexOf (gain.get()), 0);
    EXPECT_EQ (track->pluginList.indexOf (delay.get()), 3);
    EXPECT_LT (track->state.indexOf (delay->state), track->state.indexOf (clip->state)) << "chains stay before the clips";
    EXPECT_EQ (onClip->getOwnerClip(), clip.get());
    EXPECT_EQ (onClip->getOwnerTrack(), nullptr);
    EXPECT_TRUE (master->getOwnerList()->isMasterList());

    // The chain follows a child move in its tree.
    auto from = track->state.indexOf (gain->state), to = track->state.indexOf (delay->state);
    // Taking gain out of its place moves the later children down by one, so putting it at delay's
    // old index leaves it just after delay: delay goes from 3 to 2 and gain from 0 to 3.
    track->state.moveChild (from, to, &edit->getUndoManager());
    EXPECT_EQ (track->pluginList.indexOf (gain.get()), 3);
    EXPECT_EQ (track->pluginList.indexOf (delay.get()), 2);

    // Moving a plug-in into another list takes it out of the first.
    clip->pluginList.insertPlugin (gain, 0);
    EXPECT_FALSE (track->pluginList.contains (gain.get()));
    EXPECT_EQ (gain->getOwnerClip(), clip.get());

    auto all = getAllPlugins (*edit);
    // One on the master, three on the track (volume-and-pan, level meter, delay) and two on the
    // clip (its own gain and the one moved in).
    EXPECT_EQ (all.size(), 1 + 3 + 2);
    EXPECT_TRUE (all.contains (master.get()) && all.contains (onClip.get()) && all.contains (delay.get()));
    // The master volume is kept apart from the master list and is included only on request.
    EXPECT_FALSE (all.contains (edit->getMasterVolumePlugin().get()));
    EXPECT_TRUE (getAllPlugins (*edit, true).contains (edit->getMasterVolumePlugin().get()));

    // An aux return state inserted at the front, then told its bus.
    auto bus = edit->insertNewAudioTrack ({ nullptr, track.get() });
    auto ret = dynamic_cast<AuxReturnPlugin*> (bus->pluginList.insertPlugin (AuxReturnPlugin::create(), 0).get());
    ASSERT_NE (ret, nullptr);
    ret->setBusNumber (1);
    EXPECT_EQ (bus->pluginList[0], ret);
    EXPECT_EQ ((int) ret->state[IDs::busNumber], 1);
}

TEST_F (EngineTest, VolumeAndPanAppliesTheLinearPanLawExactly)
{
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
    auto* vp = track->getVolumePlugin();
    ASSERT_NE (vp, nullptr);
    EXPECT_NEAR (vp->getVolumeDb(), 0.0f, 1e-4f);

    vp->setVolumeDb (-6.0f);
    vp->setPan (0.5f);
    // Initialised after the volume and pan are set, so the first block starts at the new gains. A
    // change made after this call would ramp across the block and spoil the exact comparison.
    vp->baseClassInitialise ({ 48000.0, 256 });

    juce::AudioBuffer<float> buffer (2, 256);
    for (int i = 0; i < 256; ++i)
    {
        buffer.setSample (0, i, std::sin (i * 0.1f));
        buffer.setSample (1, i, std::cos (i * 0.07f));
    }

    // The plug-in works in place, so the expectation needs a copy of the samples from before the
    // call.
    auto input = buffer;
    vp->applyToBuffer ({ &buffer, 0, 256 });
    auto g = volumeFaderPositionToGain (vp->getSliderPos());
    EXPECT_NEAR (g, dbToGain (-6.0f), 1e-5f);

    for (int i = 0; i < 256; ++i)
    {
        // The comparison is exact, so the gain and the pan factor must be multiplied together
        // first; another order could differ in the last bit.
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i) * (g * (1.0f - 0.5f)));
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i) * (g * (1.0f + 0.5f)));
    }

    // Stops at -99 because -100 dB is the floor, checked below, which maps to position 0.
    for (float db : { -99.0f, -60.0f, -6.0f, 0.0f, 6.0f })
        EXPECT_NEAR (volumeFaderPositionToDB (decibelsToVolumeFaderPosition (db)), db, 1e-5f);

    for (float pos : { 0.01f, 0.3f, 0.5f, 1.0f })
        EXPECT_NEAR (decibelsToVolumeFaderPosition (volumeFaderPositionToDB (pos)), pos, 1e-5f);

    EXPECT_EQ (decibelsToVolumeFaderPosition (-100.0f), 0.0f);
    EXPECT_EQ (volumeFaderPositionToDB (0.0f), -100.0f);

    struct PanCase { float in, stored; };
    // Values nearer to the centre than 0.005 snap to 0, 0.005 itself is kept, and values beyond
    // full left or right are clamped: 3 is stored as 1 and -2 as -1.
    for (auto c : { PanCase { 0.004f, 0.0f }, PanCase { -0.004f, 0.0f }, PanCase { 0.005f, 0.005f }, PanCase { 3.0f, 1.0f }, PanCase { -2.0f, -1.0f } })
    {
        vp->setPan (c.in);
        EXPECT_FLOAT_EQ ((float) vp->state[IDs::pan], c.stored) << c.in;
    }
}

TEST_F (EngineTest, VolumeChangesRampAcrossTheNextBlock)
{
    auto edit = makeEdit();
    auto vp = edit->getMasterVolumePlugin();
    // Initialised at the default gain before the change, so that the next block has an old gain to
    // ramp from.
    vp->baseClassInitialise ({ 48000.0, 64 });
    vp->setVolumeDb (-100.0f);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0f);

    vp->applyToBuffer ({ &buffer, 0, 64 });
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 1.0f) << "starts from the old gain";
    // A straight ramp over 64 samples would have 1/64, about 0.016, left at sample 63, well inside
    // this bound.
    EXPECT_LT (buffer.getSample (0, 63), 0.05f);
    // Two neighbours in the middle must differ, which a single jump at either end of the block
    // would not give.
    EXPECT_GT (buffer.getSample (0, 31), buffer.getSample (0, 32));
}

// Every client keeps its own peak per channel, so a read by one display does not take the level
// away from another.
TEST_F (EngineTest, EachMeterReaderSeesItsOwnPeakSinceItsLastRead)
{
    LevelMeasurer measurer;
    LevelMeasurer::Client a, b;
    ASSERT_TRUE (measurer.addClient (a));
    ASSERT_TRUE (measurer.addClient (b));

    juce::AudioBuffer<float> buffer (2, 100);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    // The negative sample must count by its size, so channel 1 is expected at 0.25.
    buffer.setSample (1, 90, -0.25f);
    measurer.processBuffer (buffer, 0, 100);

    EXPECT_NEAR (a.getAndClearPeakDb (0), gainToDb (0.5f), 1e-4f);
    EXPECT_EQ (a.getAndClearPeakDb (0), -100.0f) << "cleared by the read";
    EXPECT_NEAR (b.getAndClearPeakDb (0), gainToDb (0.5f), 1e-4f) << "the other reader still has it";
    EXPECT_NEAR (b.getAndClearPeakDb (1), gainToDb (0.25f), 1e-4f);
    EXPECT_NEAR (a.getAndClearPeakDb (1), gainToDb (0.25f), 1e-4f);

    // Only the part of the buffer handed over counts; peaks only rise until read.
    measurer.processBuffer (buffer, 20, 50);
    // Samples 20 to 69 were handed over, which leaves out the peak at sample 10, so the reader
    // stays at the -100 dB floor.
    EXPECT_EQ (a.getAndClearPeakDb (0), -100.0f);
    // The buffer still holds 0.5 at sample 10; the smaller value added here must not replace it as
    // the peak.
    buffer.setSample (0, 30, 0.1f);
    measurer.processBuffer (buffer, 0, 100);
    EXPECT_NEAR (b.getAndClearPeakDb (0), gainToDb (0.5f), 1e-4f);

    std::vector<std::unique_ptr<LevelMeasurer::Client>> more;
    // Starts at 2 because a and b already hold two of the slots.
    for (int i = 2; i < LevelMeasurer::maxClients; ++i)
    {
        more.push_back (std::make_unique<LevelMeasurer::Client>());
        ASSERT_TRUE (measurer.addClient (*more.back()));
    }

    LevelMeasurer::Client oneTooMany;
    EXPECT_FALSE (measurer.addClient (oneTooMany));
    more.pop_back();
    EXPECT_TRUE (measurer.addClient (oneTooMany)) << "a destroyed reader frees its slot";
    // After removal the client reads the floor again.
    measurer.removeClient (oneTooMany);
    EXPECT_EQ (oneTooMany.getAndClearPeakDb (0), -100.0f);
}

TEST_F (EngineTest, SavedPlugInsReopenWithParametersEnabledFlagsAndProgramKeys)
{
    auto editFile = temp.getChildFile ("Song/Song.quillmereedit");

    {
        // This edit lives in an inner scope, so it is gone before the file is loaded and the
        // checks below read what was saved.
        auto edit = makeEdit ({}, editFile);
        auto track = edit->insertNewAudioTrack ({ nullptr, nullptr });
        track->getVolumePlugin()->setVolumeDb (-9.0f);
        track->getVolumePlugin()->setPan (-0.25f);

        // Index 1 puts the send after volume-and-pan. The gain inserted at 0 further down then
        // shifts everything, which gives the saved order gain, volume-and-pan, send, level meter.
        auto send = dynamic_cast<AuxSendPlugin*> (track->pluginList.insertPlugin (AuxSendPlugin::create(), 1).get());
        send->setBusNumber (1);
        send->setGainDb (-12.0f);

        auto gain = track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.gain", {}), 0);
        gain->getAutomatableParameterByID ("gain")->setParameter (3.0f, juce::sendNotification);
        gain->setEnabled (false);
        // A key written straight to the tree, outside any parameter, must survive saving and
        // loading as well.
        gain->state.setProperty ("quillmereBypassed", true, nullptr);

        auto clip = track->insertWaveClip ("c", {}, { { 0.0, 1.0 }, 0.0 }, false);
        // Sets the latency on the tree; after loading it is read through the plug-in's own
        // latencySamples value.
        clip->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin ("test.delay", {}), 0)
            ->state.setProperty ("latencySamples", 64, nullptr);

        edit->getMasterPluginList().insertPlugin (LevelMeterPlugin::create(), 0);
        edit->getMasterVolumePlugin()->setVolumeDb (-2.0f);
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (editFile, false));
    }

    auto edit = makeEdit (loadEditFromFile (*engine, editFile), editFile);
    auto* track = getAudioTracks (*edit)[0];
    ASSERT_EQ (track->pluginList.size(), 4);

    EXPECT_EQ (track->pluginList[0]->getPluginType(), "test.gain");
    EXPECT_FALSE (track->pluginList[0]->isEnabled());
    EXPECT_FLOAT_EQ (track->pluginList[0]->getAutomatableParameterByID ("gain")->getCurrentValue(), 3.0f);
    EXPECT_TRUE ((bool) track->pluginList[0]->state["quillmereBypassed"]);

    EXPECT_NEAR (track->getVolumePlugin()->getVolumeDb(), -9.0f, 1e-4f);
    EXPECT_FLOAT_EQ (track->getVolumePlugin()->getPan(), -0.25f);

    auto* send = dynamic_cast<AuxSendPlugin*> (track->pluginList[2]);
    ASSERT_NE (send, nullptr);
    EXPECT_EQ (send->getBusNumber(), 1);
    EXPECT_FLOAT_EQ (send->getGainDb(), -12.0f);
    EXPECT_NE (dynamic_cast<LevelMeterPlugin*> (track->pluginList[3]), nullptr);

    auto* clipChain = track->getClips()[0]->getPluginList();
    ASSERT_EQ (clipChain->size(), 1);
    EXPECT_EQ ((int) dynamic_cast<testing::TestDelayPlugin&> (*(*clipChain)[0]).latencySamples.get(), 64);

    EXPECT_EQ (edit->getMasterPluginList().size(), 1);
    EXPECT_NEAR (edit->getMasterVolumePlugin()->getVolumeDb(), -2.0f, 1e-4f);
}

} // namespace qm::eng::test
