/*
 * Checks how wave devices are named, rebuilt and remembered, and how inputs are aimed at tracks.
 * The first two tests open a manual device on an engine, change or restore its setup, and read the
 * devices back. The third works on an edit whose engine already has a device open, and steps back
 * through the undo manager.
 */
#include "tests/engine/DeviceTestKit.h"

namespace qm::eng::test
{

namespace
{
    struct Seen
    {
        juce::String name;
        bool enabled;

        bool operator== (const Seen& o) const     { return name == o.name && enabled == o.enabled; }
    };

    // Copies names and states in the device manager's order, so a snapshot stays usable after the
    // devices are rebuilt.
    std::vector<Seen> inputsOf (const DeviceManager& dm)
    {
        std::vector<Seen> seen;

        for (auto* d : dm.getWaveInputDevices())
            seen.push_back ({ d->getName(), d->isEnabled() });

        return seen;
    }

    /** Records what the engine's device manager offers each time it says it changed. */
    struct ChangeRecorder : public juce::ChangeListener
    {
        // Stays registered for as long as it lives, so it must be destroyed before the device
        // manager it refers to.
        explicit ChangeRecorder (DeviceManager& d) : dm (d)     { dm.addChangeListener (this); }
        ~ChangeRecorder() override                              { dm.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override     { seen.push_back (inputsOf (dm)); }

        DeviceManager& dm;
        std::vector<std::vector<Seen>> seen;
    };
}

TEST_F (EngineTest, WaveDevicesComeFromTheBehaviourAndFollowTheActiveChannels)
{
    engine = makeEngine (std::make_unique<NamingBehaviour>());
    auto& dm = engine->getDeviceManager();
    ManualDeviceLayout layout;
    // The padded name shows that NamingBehaviour trims, and the three outputs below give one
    // stereo pair and a single channel left over.
    layout.inputNames = { " Line In ", "Mic 2" };
    layout.outputNames = { "L", "R", "Centre" };

    dm.addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));
    ASSERT_EQ (manualDevice::open (dm.deviceManager, layout), juce::String());
    qm::test::pumpMessageLoop (20);

    EXPECT_EQ (inputsOf (dm), (std::vector<Seen> { { "In 1 - Line In", true }, { "In 2 - Mic 2", true } }));
    ASSERT_EQ (dm.getWaveOutputDevices().size(), 2);
    EXPECT_EQ (dm.getWaveOutputDevices()[0]->getName(), "Out 1+2");
    EXPECT_EQ (dm.getWaveOutputDevices()[1]->getName(), "Out 3");
    EXPECT_EQ (dm.getDefaultWaveOutDevice()->getChannels(), (std::vector<int> { 0, 1 }));

    // Settings of a device that survives a rebuild stay with it.
    auto* mic = dm.getWaveInDevice (1);
    mic->setMonitorMode (InputDevice::MonitorMode::automatic);
    mic->setRecordAdjustmentMs (2.5);

    ChangeRecorder recorder (dm);
    auto setup = dm.deviceManager.getAudioDeviceSetup();
    setup.inputChannels.setBit (1, false);
    // With this flag left on, JUCE would replace the channel bits chosen above by its default set.
    setup.useDefaultInputChannels = false;
    ASSERT_EQ (dm.deviceManager.setAudioDeviceSetup (setup, true), juce::String());

    // A ChangeBroadcaster delivers its message later on the message thread, so the loop has to run
    // until the recorder has been called.
    ASSERT_TRUE (qm::test::pumpUntil ([&] { return ! recorder.seen.empty(); }));
    EXPECT_EQ (recorder.seen.back(), (std::vector<Seen> { { "In 1 - Line In", true }, { "In 2 - Mic 2", false } }));
    // The same pointer shows that the device object was kept, rather than replaced by a new one
    // with copied settings.
    EXPECT_EQ (dm.getWaveInDevice (1), mic);
    EXPECT_EQ (mic->getMonitorMode(), InputDevice::MonitorMode::automatic);
    EXPECT_EQ (mic->getRecordAdjustmentMs(), 2.5);
}

TEST_F (EngineTest, DeviceSetupIsRestoredByTheNextEngine)
{
    ManualDeviceLayout layout;
    layout.name = "Studio Box";

    {
        auto& dm = engine->getDeviceManager();
        dm.addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));
        ASSERT_EQ (manualDevice::open (dm.deviceManager, layout, 44100.0, 256), juce::String());
        qm::test::pumpMessageLoop (20);
        // Ends the first session. The reference dm dangles from here on, so nothing in this scope
        // may use it afterwards.
        engine.reset();
    }

    engine = makeEngine (std::make_unique<ProgramLimitsBehaviour>());
    auto& dm = engine->getDeviceManager();
    // Nothing opens the device this time: the name, 44100 Hz and 256 samples checked below have to
    // come from what the first engine stored.
    dm.addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));

    auto* device = dm.deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Studio Box");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
    EXPECT_EQ (dm.getNumWaveInDevices(), 2);
}

TEST_F (DeviceTest, InputTargetsAndArmingLiveInTheEditThroughTheUndoManager)
{
    auto a = addTrack();
    auto b = addTrack();
    auto instances = edit->getEditInputDevices().getInputInstances();
    ASSERT_EQ (instances.size(), 2);
    auto* input = instances[0];

    // Each step gets a transaction of its own, so that one undo takes back one step: first the
    // move, then the first target.
    edit->getUndoManager().beginNewTransaction ("Input");
    EXPECT_TRUE (input->setTarget (a->itemID, false, &edit->getUndoManager()));
    input->setRecordingEnabled (a->itemID, true);
    EXPECT_EQ (input->getTargets(), juce::Array<EditItemID> { a->itemID });
    EXPECT_TRUE (input->isRecordingEnabled (a->itemID));
    EXPECT_TRUE (edit->getEditInputDevices().isAnyRecordingEnabled());

    auto target = edit->state.getChildWithName (IDs::INPUTDEVICES).getChildWithName (IDs::INPUTDEVICE);
    EXPECT_EQ (target[IDs::name].toString(), input->owner.getName());
    EXPECT_EQ (target.getChild (0)[IDs::targetID].toString(), a->itemID.toString());

    // Moving to another track leaves only that one.
    edit->getUndoManager().beginNewTransaction ("Move");
    // With true the earlier target goes, and its arming with it; the new target starts unarmed.
    input->setTarget (b->itemID, true, &edit->getUndoManager());
    EXPECT_EQ (input->getTargets(), juce::Array<EditItemID> { b->itemID });
    EXPECT_FALSE (edit->getEditInputDevices().isAnyRecordingEnabled());

    // A single undo brings back both the target and its arming, as both belong to the edit's
    // state.
    edit->getUndoManager().undo();
    EXPECT_EQ (input->getTargets(), juce::Array<EditItemID> { a->itemID });
    EXPECT_TRUE (input->isRecordingEnabled (a->itemID));

    edit->getUndoManager().undo();
    EXPECT_TRUE (input->getTargets().isEmpty());
}

} // namespace qm::eng::test
