/*
 * Checks how the engine behaves once createEngine has set it up with the program's own behaviour
 * objects. The fixture builds an engine on a manual test device, and the tests then ask it for
 * plugin types, channel names, plugin limits and the plugin load gate, so the behaviours are
 * mostly exercised through the engine's own calls. Tests call makeEngine first, since behaviour()
 * and makeEdit() both dereference the engine it makes. The last test needs no engine: it runs a
 * job directly through the UI behaviour.
 */
#include <gtest/gtest.h>

#include "app/CreateEngine.h"
#include "app/QuillmereBehaviour.h"
#include "app/QuillmereUIBehaviour.h"
#include "engine/core/IDs.h"
#include "engine/devices/DeviceManager.h"
#include "engine/devices/WaveInputDevice.h"
#include "engine/devices/WaveOutputDevice.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"
#include "engine/testing/ManualAudioIODeviceType.h"
#include "engine/testing/ManualDevicePump.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
/** The program's engine on the test device type, on a private storage folder. */
struct ProgramEngineFixture : public ::testing::Test
{
    // Declared before the engine so that it is destroyed after it: the engine's storage folder
    // lies inside.
    TempFolder temp;
    std::unique_ptr<eng::Engine> engine;

    void makeEngine (const eng::ManualDeviceLayout& layout = {})
    {
        eng::Engine::Options options;
        options.storageFolder = temp.getChildFile ("Engine");
        // Leaves the manual type, added below once the engine exists, as the one to open a device
        // on.
        options.useDefaultDeviceTypes = false;
        engine = createEngine ("QuillmereTest", true, options);
        engine->getDeviceManager().addDeviceTypeForTesting (std::make_unique<eng::ManualAudioIODeviceType>());
        ASSERT_EQ (eng::manualDevice::open (engine->getDeviceManager().deviceManager, layout), juce::String());
        pumpMessageLoop (20);   // the engine makes its wave devices asynchronously
    }

    // Casting to a reference throws if the engine holds another kind of behaviour. The result
    // belongs to the current engine, so fetch it again after makeEngine.
    QuillmereBehaviour& behaviour() { return dynamic_cast<QuillmereBehaviour&> (engine->getEngineBehaviour()); }

    // The edit refers to the engine, so a test keeps it as a local, which goes before the
    // fixture's members do. It starts with no audio tracks; tests insert the one they need.
    std::unique_ptr<eng::Edit> makeEdit()
    {
        auto state = eng::createEmptyEditState (*engine);
        eng::Edit::Options options { *engine, state, eng::ProjectItemID::fromProperty (state, eng::IDs::projectID) };
        const auto editFile = temp.getChildFile ("Song/Song.quillmereedit");
        // Captures the file by value because the edit keeps calling this after the method has
        // returned.
        options.editFileRetriever = [editFile] { return editFile; };
        options.numAudioTracks = 0;
        return std::make_unique<eng::Edit> (options);
    }
};

using CreateEngineTest = ProgramEngineFixture;
using BehaviourTest = ProgramEngineFixture;
} // namespace

TEST_F (CreateEngineTest, RegistersTheEffectsThenTheMeterThenTheDrumKitWithTheProgramsBehaviours)
{
    makeEngine();
    const auto types = engine->getPluginManager().getBuiltInTypeNames();

    const auto meter = types.indexOf ("quillmere.loudnessmeter");
    ASSERT_GE (meter, 0);
    EXPECT_EQ (types[meter + 1], "quillmere.drumkit");
    // The meter and the drum kit right after it fall in neither count: with the meter at index 40,
    // the first loop range ends at 39 and the second starts at 42.
    int effectsBefore = 0, ownAfter = 0;
    for (int i = 0; i < types.size(); ++i)
    {
        if (types[i].startsWith ("quillmere.") && i < meter)
            ++effectsBefore;
        if (types[i].startsWith ("quillmere.") && i > meter + 1)
            ++ownAfter;
    }
    EXPECT_EQ (effectsBefore, 31);
    EXPECT_EQ (ownAfter, 0);
    EXPECT_NE (dynamic_cast<QuillmereUIBehaviour*> (&engine->getUIBehaviour()), nullptr);

    auto& b = behaviour();
    EXPECT_TRUE (b.shouldBeAutoInitialised());
    EXPECT_FALSE (QuillmereBehaviour (false).shouldBeAutoInitialised());
    EXPECT_TRUE (b.scansPluginsOutOfProcess());
    EXPECT_TRUE (b.describesWaveDevicesItself());
    EXPECT_EQ (b.recordingFilePattern(), "%projectdir%/Audio/%track%_Take_%take%");

    // Asked before and after the flag is set on the same object, to show that the answer follows
    // the flag at the time of the call.
    EXPECT_FALSE (b.dropsDisabledPlugins());
    b.pluginsPausedForTake = true;
    EXPECT_TRUE (b.dropsDisabledPlugins());
}

TEST_F (BehaviourTest, TheEngineNamesTheDevicesChannelsTheProgramsWay)
{
    struct Case { juce::StringArray inputs, outputs; juce::StringArray expectedIn, expectedOut; };
    // Inputs are numbered from one, without padding, and their names are trimmed: " Mic 1 "
    // becomes "In 1 - Mic 1". Outputs are paired, and an odd last one stands alone: three give
    // "Out 1+2" and "Out 3". A device without inputs gives an empty list.
    const Case cases[] = {
        { { " Mic 1 ", "Mic 2\t" }, { "L", "R" }, { "In 1 - Mic 1", "In 2 - Mic 2" }, { "Out 1+2" } },
        { { "A" }, { "1", "2", "3" }, { "In 1 - A" }, { "Out 1+2", "Out 3" } },
        { {}, { "1" }, {}, { "Out 1" } },
        { { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k" }, { "1", "2", "3", "4" },
          { "In 1 - a", "In 2 - b", "In 3 - c", "In 4 - d", "In 5 - e", "In 6 - f", "In 7 - g", "In 8 - h",
            "In 9 - i", "In 10 - j", "In 11 - k" },
          { "Out 1+2", "Out 3+4" } },
    };

    for (const auto& c : cases)
    {
        eng::ManualDeviceLayout layout;
        layout.name = "Named " + c.inputs.joinIntoString (",");
        layout.inputNames = c.inputs;
        layout.outputNames = c.outputs;
        // Destroyed first because the assignment in makeEngine would build the new engine while
        // the old one still lived, both on the same storage folder.
        engine.reset();
        makeEngine (layout);

        juce::StringArray inputs, outputs;
        for (auto* input : engine->getDeviceManager().getWaveInputDevices())
            inputs.add (input->getName());
        for (auto* output : engine->getDeviceManager().getWaveOutputDevices())
            outputs.add (output->getName());

        // Joined into one string, so that a wrong count or order fails too and the message shows
        // the whole list.
        EXPECT_EQ (inputs.joinIntoString ("|"), c.expectedIn.joinIntoString ("|"));
        EXPECT_EQ (outputs.joinIntoString ("|"), c.expectedOut.joinIntoString ("|"));
    }
}

TEST_F (BehaviourTest, TheEngineEnforcesTheProgramsEditLimits)
{
    makeEngine();
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack (eng::TrackInsertPoint (nullptr, nullptr), false);
    ASSERT_NE (track, nullptr);

    EXPECT_EQ (track->pluginList.getMaximumSize(), 32);
    EXPECT_EQ (edit->getMasterPluginList().getMaximumSize(), 24);

    const auto effectType = engine->getPluginManager().getBuiltInTypeNames()[0];
    // Eight more than the track's limit, so the list has to turn some away to end at 32.
    for (int i = 0; i < 40; ++i)
        track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (effectType, {}), -1);

    EXPECT_EQ (track->pluginList.size(), 32);
}

TEST_F (BehaviourTest, TheLoadGateSkipsListedPluginsUnmarkedAndMarksOthersBeforeTheyLoad)
{
    makeEngine();
    auto edit = makeEdit();
    auto track = edit->insertNewAudioTrack (eng::TrackInsertPoint (nullptr, nullptr), false);

    juce::PluginDescription skipped, other;
    skipped.pluginFormatName = other.pluginFormatName = "VST3";
    skipped.name = "Skipped";
    // Both descriptions point at the same bundle; the name and the ids alone make their identifier
    // strings differ, which is what the gate goes by.
    skipped.fileOrIdentifier = other.fileOrIdentifier = QM_FIXTURE_VST3_BUNDLE;
    skipped.uniqueId = skipped.deprecatedUid = 1;
    other.name = "Other";
    other.uniqueId = other.deprecatedUid = 2;

    juce::StringArray asked, marked;
    auto& b = behaviour();
    // Records every question, then answers yes for the first description only. Both should
    // therefore be asked about once, in order, and just the second reach beforePluginLoad.
    b.shouldSkipPlugin = [&] (const juce::String& id) { asked.add (id); return id == skipped.createIdentifierString(); };
    b.beforePluginLoad = [&] (const juce::String& id) { marked.add (id); };

    for (const auto& desc : { skipped, other })
        track->pluginList.insertPlugin (edit->getPluginCache().createNewPlugin (eng::ExternalPlugin::xmlTypeName, desc), -1);

    EXPECT_EQ (asked, juce::StringArray (skipped.createIdentifierString(), other.createIdentifierString()));
    EXPECT_EQ (marked, juce::StringArray (other.createIdentifierString()));

    // The callbacks refer to this test's locals, while the behaviour lives on with the fixture's
    // engine, so they are removed before those locals go.
    b.shouldSkipPlugin = nullptr;
    b.beforePluginLoad = nullptr;
}

TEST (QuillmereUIBehaviourTest, RunsAJobToCompletionOnTheCallingThread)
{
    struct CountingJob : eng::ThreadPoolJobWithProgress
    {
        CountingJob() : eng::ThreadPoolJobWithProgress ("count") {}
        JobStatus runJob() override
        {
            // A set, so a step run on a second thread would leave two ids and fail the comparison
            // below.
            threads.insert (std::this_thread::get_id());
            // Steps one to four ask to be run again and the fifth finishes, so a runner that
            // stopped after one call would leave steps at 1.
            return ++steps < 5 ? jobNeedsRunningAgain : jobHasFinished;
        }
        float getCurrentTaskProgress() override { return (float) steps / 5.0f; }
        int steps = 0;
        std::set<std::thread::id> threads;
    };

    CountingJob job;
    QuillmereUIBehaviour().runTaskWithProgressBar (job);
    EXPECT_EQ (job.steps, 5);
    EXPECT_EQ (job.threads, std::set<std::thread::id> { std::this_thread::get_id() });
}
} // namespace qm::test
