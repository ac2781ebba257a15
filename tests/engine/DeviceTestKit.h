#pragma once

#include "tests/engine/PlaybackTestKit.h"

#include "engine/devices/DeviceManager.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/testing/ManualDevicePump.h"

namespace qm::eng::test
{

/** Names wave devices the way the program does: mono inputs "In i - <channel>", stereo outputs "Out i+j". */
struct NamingBehaviour : public ProgramLimitsBehaviour
{
    bool describesWaveDevicesItself() override     { return true; }

    void describeWaveDevices (std::vector<WaveDeviceDescription>& list, juce::AudioIODevice& device, bool isInput) override
    {
        auto names = isInput ? device.getInputChannelNames() : device.getOutputChannelNames();

        for (int i = 0; i < names.size(); i += isInput ? 1 : 2)
        {
            if (isInput)
                list.push_back ({ "In " + juce::String (i + 1) + " - " + names[i].trim(), { i }, true });
            else if (i + 1 < names.size())
                list.push_back ({ "Out " + juce::String (i + 1) + "+" + juce::String (i + 2), { i, i + 1 }, true });
            else
                list.push_back ({ "Out " + juce::String (i + 1), { i }, true });
        }
    }
};

/** A playback test whose engine has a manual device open at 48 kHz with blocks of 480. */
class DeviceTest : public PlaybackTest
{
protected:
    void SetUp() override
    {
        openDevice (*engine);
        edit = makeEdit();
    }

    static void openDevice (Engine& e, const ManualDeviceLayout& layout = {}, double rate = 48000.0, int block = 480)
    {
        e.getDeviceManager().addDeviceTypeForTesting (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { layout }));
        ASSERT_EQ (manualDevice::open (e.getDeviceManager().deviceManager, layout, rate, block), juce::String());
        qm::test::pumpMessageLoop (20);
    }

    bool pump (int blocks)      { return manualDevice::pump (engine->getDeviceManager().deviceManager, blocks); }
    TransportControl& transport()   { return edit->getTransport(); }

    /** Waits (on the readers, not the clock) until the live readers hold the first two seconds of
        every clip's file, as the first blocks of a test's playback need. */
    void readersHoldTheFirstSeconds()
    {
        auto& readers = edit->getCurrentPlaybackContext()->getReadersForTesting();
        ASSERT_TRUE (qm::test::pumpUntil ([&] { return readers.holdsForTesting (0, 2 * 48000); }, 20000));
    }

    /** Arms the first wave input for a track. */
    void armInput (AudioTrack& track)
    {
        auto* instance = edit->getEditInputDevices().getInputInstances().getFirst();
        ASSERT_NE (instance, nullptr);
        instance->setTarget (track.itemID, true, &edit->getUndoManager());
        instance->setRecordingEnabled (track.itemID, true);
    }
};

} // namespace qm::eng::test
