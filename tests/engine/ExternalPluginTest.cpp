#include "tests/engine/DeviceTestKit.h"

#include "engine/plugins/ExternalPlugin.h"
#include "tests/support/AllocationCounter.h"

#include <fstream>
#include <thread>
#include <unistd.h>

namespace qm::eng::test
{

namespace
{
    /** The engine's plug-in gate, answered by the test, with a record of what it was asked. */
    struct GateBehaviour : public ProgramLimitsBehaviour
    {
        bool shouldLoadPlugin (ExternalPlugin& p) override
        {
            asked.add (p.getIdentifierString());
            return allow;
        }

        bool dropsDisabledPlugins() override    { return dropDisabled; }

        bool allow = true, dropDisabled = false;
        juce::StringArray asked;
    };

    /** Scans in the test worker, which gives up on a file after 2 s (longer in a slower build). */
    struct WorkerScanBehaviour : public EngineBehaviour
    {
        bool scansPluginsOutOfProcess() override            { return true; }
        juce::File getPluginScanWorkerExecutable() override { return juce::File (QM_TEST_SCAN_WORKER); }
        int getPluginScanTimeoutMs() override               { return 2000 * qm::test::childTimeScale; }
    };

    juce::File fixtureBundle()     { return juce::File (QM_FIXTURE_VST3_BUNDLE); }

    /** Our children running the test worker, zombies included (their command name stays). */
    int numScanWorkerChildren()
    {
        int n = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "[0-9]*", juce::File::findDirectories))
        {
            std::ifstream stream (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
            juce::String stat (std::string ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>()));
            auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid() && name.startsWith ("qm_test_scan"))
                ++n;
        }

        return n;
    }

    juce::AudioPluginFormat& vst3Format (Engine& e)
    {
        return *e.getPluginManager().pluginFormatManager.getFormat (0);
    }

    /** Scans one file through the engine's known list; the descriptions found. */
    juce::OwnedArray<juce::PluginDescription> scan (Engine& e, const juce::String& file)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        e.getPluginManager().knownPluginList.scanAndAddFile (file, false, found, vst3Format (e));
        return found;
    }
}

/** A manual device at 48 kHz, an engine whose gate the test answers, and the fixture plug-in. */
class ExternalPluginTest : public DeviceTest
{
protected:
    GateBehaviour* behaviour = nullptr;
    juce::PluginDescription fixture;

    void SetUp() override
    {
        edit.reset();
        auto b = std::make_unique<GateBehaviour>();
        behaviour = b.get();
        engine = makeEngine (std::move (b));
        DeviceTest::SetUp();

        auto found = scan (*engine, fixtureBundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);
        fixture = *found[0];
    }

    ExternalPlugin* addFixture (PluginList& list, const juce::PluginDescription& desc)
    {
        auto p = list.insertPlugin (edit->getPluginCache().createNewPlugin (ExternalPlugin::xmlTypeName, desc), -1);
        return dynamic_cast<ExternalPlugin*> (p.get());
    }

    ExternalPlugin* firstExternal()
    {
        for (auto* track : getAudioTracks (*edit))
            for (auto* p : track->pluginList)
                if (auto* e = dynamic_cast<ExternalPlugin*> (p))
                    return e;

        return nullptr;
    }

    /** Two tracks with the same clip; the second gets the plug-in. */
    PluginList& twoTracksOfOneClip()
    {
        auto file = writeFixture ("take", 1.0);
        addTrack (false)->insertWaveClip ("A", file, { { 0.0, 1.0 }, 0.0 }, false);
        auto second = addTrack (false);
        second->insertWaveClip ("B", file, { { 0.0, 1.0 }, 0.0 }, false);
        return second->pluginList;
    }

    juce::File saveAndReload()
    {
        auto file = edit->getEditFile();
        EXPECT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
        edit.reset();
        edit = makeEdit (loadEditFromFile (*engine, file), file);
        return file;
    }

    /** The description of a copy of the fixture that behaves in the mode given (see FixtureGainProcessor.cpp). */
    juce::PluginDescription fixtureInMode (const juce::String& mode)
    {
        auto copy = temp.getChildFile (mode).getChildFile (fixtureBundle().getFileName());
        EXPECT_TRUE (copy.getParentDirectory().createDirectory());
        EXPECT_TRUE (fixtureBundle().copyDirectoryTo (copy));

        for (const auto& code : juce::RangedDirectoryIterator (copy, true, "*.so"))
            EXPECT_TRUE (code.getFile().getSiblingFile ("FixtureMode.txt").replaceWithText (mode));

        auto found = scan (*engine, copy.getFullPathName());
        EXPECT_EQ (found.size(), 1);
        return found.isEmpty() ? juce::PluginDescription() : *found[0];
    }

    static float gainOf (ExternalPlugin& p)
    {
        return p.getAudioPluginInstance()->getParameters()[0]->getValue();
    }

    static juce::AudioProcessorParameter* parameterNamed (ExternalPlugin& p, const juce::String& name)
    {
        for (auto* parameter : p.getAudioPluginInstance()->getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }
};

TEST_F (ExternalPluginTest, ScansFindTheFixtureInAndOutOfProcessAndAFailingWorkerFailsOnlyItsFile)
{
    qm::test::TempFolder storage;
    Engine::Options options;
    options.storageFolder = storage.getFolder();
    options.useDefaultDeviceTypes = false;
    Engine outOfProcess ("QuillmereTest", nullptr, std::make_unique<WorkerScanBehaviour>(), options);
    auto& list = outOfProcess.getPluginManager().knownPluginList;

    auto crashes = temp.getChildFile ("CrashOnScan.vst3");
    auto hangs = temp.getChildFile ("HangOnScan.vst3");
    ASSERT_TRUE (crashes.createDirectory() && hangs.createDirectory());

    // On a thread of its own while the message thread waits: the scanner never needs it.
    juce::OwnedArray<juce::PluginDescription> crashFound, hangFound, found;
    juce::uint32 hangMs = 0;

    std::thread scanning ([&]
    {
        crashFound = scan (outOfProcess, crashes.getFullPathName());
        auto started = juce::Time::getMillisecondCounter();
        hangFound = scan (outOfProcess, hangs.getFullPathName());
        hangMs = juce::Time::getMillisecondCounter() - started;
        found = scan (outOfProcess, fixtureBundle().getFullPathName());
    });

    scanning.join();
    EXPECT_TRUE (crashFound.isEmpty());
    EXPECT_TRUE (hangFound.isEmpty());
    EXPECT_GE (hangMs, 2000u * qm::test::childTimeScale);
    EXPECT_LT (hangMs, 10000u * qm::test::childTimeScale);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->createIdentifierString(), fixture.createIdentifierString());
    EXPECT_EQ (found[0]->name, "QuillmereFixtureGain");

    EXPECT_EQ (list.getBlacklistedFiles(), (juce::StringArray { crashes.getFullPathName(), hangs.getFullPathName() }));
    EXPECT_EQ (list.getNumTypes(), 1);

    EXPECT_EQ (numScanWorkerChildren(), 1);
    list.scanFinished();
    EXPECT_EQ (numScanWorkerChildren(), 0);
}

TEST_F (ExternalPluginTest, TheKnownListAndItsBlacklistComeBackInTheNextEngine)
{
    engine->getPluginManager().knownPluginList.addToBlacklist ("/nowhere/Broken.vst3");
    qm::test::pumpMessageLoop (50);

    edit.reset();
    engine.reset();
    engine = makeEngine (std::make_unique<EngineBehaviour>());

    auto& list = engine->getPluginManager().knownPluginList;
    ASSERT_EQ (list.getNumTypes(), 1);
    EXPECT_EQ (list.getTypes()[0].createIdentifierString(), fixture.createIdentifierString());
    EXPECT_EQ (list.getBlacklistedFiles(), juce::StringArray ("/nowhere/Broken.vst3"));
}

TEST_F (ExternalPluginTest, TheFixtureIsLinedUpLiveAndInRendersFromTheMomentItIsAdded)
{
    auto& chain = twoTracksOfOneClip();
    transport().ensureContextAllocated();
    auto* plugin = addFixture (chain, fixture);
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);
    EXPECT_EQ (behaviour->asked, juce::StringArray (fixture.createIdentifierString()));
    EXPECT_FALSE (plugin->isMissing());
    EXPECT_EQ (plugin->getName(), "QuillmereFixtureGain");

    auto onePointFive = [] (int ch, int i) { return 1.5f * fixtureSample (ch, i); };

    // No turn of the message loop since the insertion: the latency is known already.
    EXPECT_LT (maxError (render (0.0, 1.0), onePointFive), 1.0e-5f);

    transport().play (false);
    qm::test::pumpMessageLoop (200);
    ASSERT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 64);
    auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);
    device->clearCapture();
    pump (20);

    for (int ch = 0; ch < 2; ++ch)
    {
        auto out = device->getCapturedOutput (ch);
        float worst = 0.0f;

        for (int i = 64; i < (int) out.size(); ++i)
            worst = juce::jmax (worst, std::abs (out[(size_t) i] - onePointFive (ch, i - 64)));

        EXPECT_LT (worst, 1.0e-5f) << "channel " << ch;
    }

    // A later latency report, as JUCE passes on a plug-in's restart request, rebuilds the live graph.
    plugin->getAudioPluginInstance()->setLatencySamples (100);
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return edit->getCurrentPlaybackContext()->getLatencySamples() == 100; }));

    // Out of every graph, the instance lets go of what it holds for processing.
    transport().stop (false, false);
    transport().freePlaybackContext();
    EXPECT_FALSE (plugin->isInitialised());
}

TEST_F (ExternalPluginTest, TheEngineSideOfAPluginBlockAllocatesNothing)
{
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixture);
    transport().play (false);
    qm::test::pumpMessageLoop (200);
    pump (10);

    int whilePlaying = 0, pluginAlone = 0;

    {
        qm::test::AllocationCounter counter;
        pump (50);
        whilePlaying = counter.count();
    }

    transport().stop (false, false);
    pump (2);

    // JUCE 7.0.5's VST3 client (inside the fixture) copies a channel mapping on every block: the
    // same 50 blocks handed straight to the instance show what the plug-in allocates by itself.
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    buffer.clear();

    {
        qm::test::AllocationCounter counter;

        for (int i = 0; i < 50; ++i)
            plugin->getAudioPluginInstance()->processBlock (buffer, midi);

        pluginAlone = counter.count();
    }

    EXPECT_EQ (whilePlaying, pluginAlone);
}

TEST_F (ExternalPluginTest, ADisabledPluginIsLeftOutWhenTheBehaviourDropsThem)
{
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixture);
    transport().ensureContextAllocated();
    qm::test::pumpMessageLoop (100);
    EXPECT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 64);

    behaviour->dropDisabled = true;
    plugin->setEnabled (false);
    qm::test::pumpMessageLoop (100);
    EXPECT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 0);
    EXPECT_LT (maxError (render (0.0, 1.0), [] (int ch, int i) { return 2.0f * fixtureSample (ch, i); }), 1.0e-5f);
}

TEST_F (ExternalPluginTest, EditsInThePluginReachItsStateWithoutUndoAndSurviveSaving)
{
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixture);
    edit->getUndoManager().clearUndoHistory();
    edit->resetChangedStatus();
    auto before = plugin->state[IDs::state].toString();

    // As a plug-in's own window would: straight to the instance.
    plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return plugin->state[IDs::state].toString() != before; }));
    EXPECT_TRUE (edit->hasChangedSinceSaved());
    EXPECT_FALSE (edit->getUndoManager().canUndo());

    // A song from another computer: the known list lacks the plug-in, its element still loads it.
    engine->getPluginManager().knownPluginList.clear();
    auto file = saveAndReload();
    auto* reloaded = firstExternal();
    ASSERT_NE (reloaded, nullptr);
    ASSERT_NE (reloaded->getAudioPluginInstance(), nullptr);
    EXPECT_FLOAT_EQ (gainOf (*reloaded), 0.25f);

    // An unchanged song saves to the very same bytes, twice.
    juce::MemoryBlock first, second;
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
    file.loadFileAsData (first);
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
    file.loadFileAsData (second);
    EXPECT_EQ (first, second);
}

TEST_F (ExternalPluginTest, AMonoPluginOnAStereoTrackSoundsOnBothChannels)
{
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixtureInMode ("mono"));
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);
    ASSERT_EQ (plugin->getAudioPluginInstance()->getTotalNumOutputChannels(), 1);

    // The first track as it is, the second's two channels as their mean at half gain on both sides.
    auto expected = [] (int ch, int i)
    {
        return fixtureSample (ch, i) + 0.5f * 0.5f * (fixtureSample (0, i) + fixtureSample (1, i));
    };

    auto rendered = render (0.0, 1.0);
    EXPECT_LT (maxError (rendered, expected), 1.0e-5f);
    EXPECT_GT (rendered.getMagnitude (1, 0, rendered.getNumSamples()), 0.1f);
}

TEST_F (ExternalPluginTest, AParameterSetOutOfEveryGraphSurvivesSaving)
{
    // The plug-in learns a parameter only in a processing call; no graph holds it, so none comes by itself.
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixtureInMode ("learnsInProcessing"));
    ASSERT_NE (plugin, nullptr);
    ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);
    ASSERT_FALSE (plugin->isInitialised());

    plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
    saveAndReload();

    auto* reloaded = firstExternal();
    ASSERT_NE (reloaded, nullptr);
    ASSERT_NE (reloaded->getAudioPluginInstance(), nullptr);
    EXPECT_FLOAT_EQ (gainOf (*reloaded), 0.25f);
}

// A gain set while no device runs the plug-in, in a plug-in that ignores the changes a processing call
// of no samples carries (as plug-ins built on other frameworks do): what the song saves holds it, the
// render hears it, and it comes back after reopening. Out of every graph, and in the live graph of a
// song whose device is closed.
TEST_F (ExternalPluginTest, AParameterSetWhileNoDeviceRunsThePluginIsSavedAndHeard)
{
    const auto quarterGain = [] (int ch, int i) { return 1.25f * fixtureSample (ch, i); };

    for (const auto inLiveGraph : { false, true })
    {
        SCOPED_TRACE (inLiveGraph ? "in the live graph with no device" : "out of every graph");
        edit = makeEdit();
        auto& chain = twoTracksOfOneClip();
        auto* plugin = addFixture (chain, fixtureInMode ("ignoresEmptyCalls"));
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);

        if (inLiveGraph)
        {
            engine->getDeviceManager().deviceManager.closeAudioDevice();
            qm::test::pumpMessageLoop (20);
            transport().ensureContextAllocated();
        }

        ASSERT_EQ (plugin->isInitialised(), inLiveGraph);

        // As its window sets it; the plug-in's report reaches the song within the message loop's turns.
        plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.25f);
        qm::test::pumpMessageLoop (300);

        const auto file = edit->getEditFile();
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
        EXPECT_LT (maxError (render (0.0, 1.0), quarterGain), 1.0e-5f);

        edit.reset();
        edit = makeEdit (loadEditFromFile (*engine, file), file);
        auto* reloaded = firstExternal();
        ASSERT_NE (reloaded, nullptr);
        ASSERT_NE (reloaded->getAudioPluginInstance(), nullptr);
        EXPECT_FLOAT_EQ (gainOf (*reloaded), 0.25f);
        EXPECT_LT (maxError (render (0.0, 1.0), quarterGain), 1.0e-5f);
    }
}

// Effects that smooth their values must be at rest before they are first heard: in the song they were set
// in, and in the song reopened, played through the device or rendered with no device running. The
// fixture's glide moves its gain from zero (where a new instance starts) to its value over its next
// block, whatever a reset does, and its feedback carries that for a while; in its control-rate mode it
// also plays that gain only as it stood at each millisecond's tick counted from its activation, as an
// effect that sets its filters from smoothed values does.
TEST_F (ExternalPluginTest, APluginThatSettlesItsValuesIsAtRestWhenFirstHeardAndAfterReopening)
{
    struct Song
    {
        const char* mode;
        juce::PluginDescription plugin;
        juce::File file;
        juce::AudioBuffer<float> saved;
    };

    Song songs[] { { "glides", fixture, {}, {} }, { "controlRate", fixtureInMode ("controlRate"), {}, {} } };

    const auto differences = [] (const juce::AudioBuffer<float>& saved, auto&& heard)
    {
        int count = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < saved.getNumSamples(); ++i)
                if (heard (ch, i) != saved.getSample (ch, i))
                    ++count;

        return count;
    };

    const auto reopen = [&] (const Song& song)
    {
        edit.reset();
        edit = makeEdit (loadEditFromFile (*engine, song.file), song.file);
    };

    for (auto& song : songs)
    {
        SCOPED_TRACE (song.mode);
        song.file = temp.getChildFile ("Song").getChildFile (song.mode + juce::String (".quillmereedit"));
        edit = makeEdit ({}, song.file);
        auto& chain = twoTracksOfOneClip();
        auto* plugin = addFixture (chain, song.plugin);
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (plugin->getAudioPluginInstance(), nullptr);
        auto* glide = parameterNamed (*plugin, "Glide");
        ASSERT_NE (glide, nullptr);

        // Set while no device runs it, as its window sets them.
        const auto unset = plugin->state[IDs::state].toString();
        glide->setValueNotifyingHost (1.0f);
        plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.8f);
        ASSERT_TRUE (qm::test::pumpUntil ([&] { return plugin->state[IDs::state].toString() != unset; }));

        // Heard once, the plug-in is at rest whatever it does: its first render sounds the same.
        const auto first = render (0.0, 1.0);
        song.saved = render (0.0, 1.0);
        EXPECT_EQ (differences (song.saved, [&] (int ch, int i) { return first.getSample (ch, i); }), 0) << "first render";
        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (song.file, false));

        // The plug-in glides (its feedback is on): not simply the first track plus 0.8 times the second.
        EXPECT_GT (maxError (song.saved, [] (int ch, int i) { return 1.8f * fixtureSample (ch, i); }), 0.1f);

        reopen (song);
        transport().play (false);
        readersHoldTheFirstSeconds();
        ASSERT_EQ (edit->getCurrentPlaybackContext()->getLatencySamples(), 64);
        auto* device = manualDevice::current (engine->getDeviceManager().deviceManager);
        device->clearCapture();
        ASSERT_TRUE (device->pumpSamples (song.saved.getNumSamples() + 64));

        // Live, the whole output runs the plug-in's latency behind the song.
        const std::vector<float> played[] { device->getCapturedOutput (0), device->getCapturedOutput (1) };
        ASSERT_EQ (played[1].size(), (size_t) song.saved.getNumSamples() + 64);
        EXPECT_EQ (differences (song.saved, [&] (int ch, int i) { return played[ch][(size_t) i + 64]; }), 0) << "played through the device";
    }

    // With the device closed, a reopened song's plug-ins are made for the engine's own block size.
    edit.reset();
    engine->getDeviceManager().deviceManager.closeAudioDevice();
    ASSERT_EQ (engine->getDeviceManager().getBlockSize(), 0);

    for (const auto& song : songs)
    {
        SCOPED_TRACE (song.mode);
        reopen (song);
        const auto reopened = render (0.0, 1.0);
        EXPECT_EQ (differences (song.saved, [&] (int ch, int i) { return reopened.getSample (ch, i); }), 0) << "rendered with no device";
    }
}

TEST_F (ExternalPluginTest, APluginThatCannotLoadPassesAudioAndKeepsItsSettings)
{
    // A song saved with the fixture at a chosen gain; each case points its element elsewhere.
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixture);
    plugin->getAudioPluginInstance()->getParameters()[0]->setValueNotifyingHost (0.75f);
    auto file = edit->getEditFile();
    ASSERT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
    auto song = loadEditFromFile (*engine, file);
    edit.reset();

    // A bundle never loaded before whose code is not a library.
    auto broken = temp.getChildFile ("Broken/QuillmereFixtureGain.vst3");
    ASSERT_TRUE (broken.getChildFile ("Contents/x86_64-linux").createDirectory());
    ASSERT_TRUE (broken.getChildFile ("Contents/x86_64-linux/QuillmereFixtureGain.so").replaceWithText ("not a library"));

    struct Case
    {
        const char* name;
        juce::File bundle;
        bool allow, missing, hasError;
    };

    const Case cases[] = {
        { "refused by the gate", fixtureBundle(), false, false, false },
        { "broken bundle", broken, true, false, true },
        { "file removed", temp.getChildFile ("Gone/QuillmereFixtureGain.vst3"), true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto state = song.createCopy();
        auto element = state.getChildWithName (IDs::TRACK).getSibling (1).getChildWithName (IDs::PLUGIN);
        ASSERT_TRUE (element.isValid());
        auto desc = fixture;
        desc.fileOrIdentifier = c.bundle.getFullPathName();
        ExternalPlugin::writeDescription (element, desc);
        auto written = element.createCopy();

        behaviour->allow = c.allow;
        behaviour->asked.clear();
        edit = makeEdit (state, file);
        auto* p = firstExternal();
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getAudioPluginInstance(), nullptr);
        EXPECT_EQ (p->isMissing(), c.missing);
        EXPECT_EQ (p->getLoadError().isNotEmpty(), c.hasError) << p->getLoadError();
        EXPECT_EQ (behaviour->asked.size(), c.missing ? 0 : 1);
        EXPECT_EQ (p->getName(), "QuillmereFixtureGain");

        EXPECT_LT (maxError (render (0.0, 1.0), [] (int ch, int i) { return 2.0f * fixtureSample (ch, i); }), 1.0e-5f);

        ASSERT_TRUE (EditFileOperations (*edit).writeToFile (file, false));
        auto saved = loadEditFromFile (*engine, file).getChildWithName (IDs::TRACK).getSibling (1).getChildWithName (IDs::PLUGIN);
        EXPECT_TRUE (saved.isEquivalentTo (written)) << saved.toXmlString() << written.toXmlString();
        edit.reset();
    }
}

TEST_F (ExternalPluginTest, UndoingARemovalBringsBackTheInstanceOrAFreshOneWithTheSameSettings)
{
    auto& chain = twoTracksOfOneClip();
    auto* plugin = addFixture (chain, fixture);
    auto* instance = plugin->getAudioPluginInstance();
    instance->getParameters()[0]->setValueNotifyingHost (0.3f);

    auto& undo = edit->getUndoManager();
    undo.beginNewTransaction();
    plugin->deleteFromParent();
    undo.undo();

    auto* back = firstExternal();
    ASSERT_EQ (back, plugin);
    EXPECT_EQ (back->getAudioPluginInstance(), instance);

    undo.beginNewTransaction();
    back->deleteFromParent();
    edit->getPluginCache().purgeUnusedPlugins (0.0);
    undo.undo();

    auto* fresh = firstExternal();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (behaviour->asked.size(), 2) << "the gate is asked again for the new instance only";
    ASSERT_NE (fresh->getAudioPluginInstance(), nullptr);
    EXPECT_FLOAT_EQ (gainOf (*fresh), 0.3f);
}

} // namespace qm::eng::test
