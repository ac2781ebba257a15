#include <gtest/gtest.h>

#include "audio/DirectMonitor.h"
#include "audio/InputPeaks.h"
#include "engine/devices/JackDeviceType.h"
#include "tests/support/JackToneClient.h"
#include "tests/support/PrivateJackServer.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

using namespace qm;

// The one real-time check: the direct monitor on a real JACK device (the test run's dummy server),
// with a JACK client of the test's own that plays a tone into the device and listens to its outputs.

TEST (DirectMonitorJack, PlaysTheMonitoredInputInRealTime)
{
    qm::test::PrivateJackServer jackServer;
    qm::test::JackToneClient tone ("qm-monitor-smoke-" + juce::String ((int) getpid()));

    if (! tone.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    const auto inputsBefore = tone.portsMatching ("^Quillmere.*:in_1$", 0);

    DirectMonitor monitor;   // outlives the manager, whatever check fails
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<eng::JackDeviceType>());
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputDeviceName = setup.outputDeviceName = "system";
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    setup.inputChannels.setRange (0, 2, true);
    setup.outputChannels.setRange (0, 2, true);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    // Our device's client is the one whose ports just appeared.
    juce::String device;

    for (auto& port : tone.portsMatching ("^Quillmere.*:in_1$", 0))
        if (! inputsBefore.contains (port))
            device = port.upToLastOccurrenceOf (":", false, false);

    ASSERT_TRUE (device.isNotEmpty());

    InputPeaks peaks (manager);
    monitor.audioDeviceAboutToStart (manager.getCurrentAudioDevice());
    manager.addAudioCallback (&monitor);
    monitor.setChannels (juce::BigInteger (1));

    ASSERT_TRUE (tone.connect (tone.port ("tone"), device + ":in_1"));
    ASSERT_TRUE (tone.connect (device + ":out_1", tone.port ("heard_1")));
    ASSERT_TRUE (tone.connect (device + ":out_2", tone.port ("heard_2")));

    const auto listen = [&]
    {
        qm::test::pumpMessageLoop (200);
        tone.takeHeardPeak (0);
        tone.takeHeardPeak (1);
        peaks.takePeak (0);
        peaks.takePeak (1);
        qm::test::pumpMessageLoop (400);
    };

    listen();
    EXPECT_NEAR (peaks.takePeak (0), 0.5f, 0.02f);
    EXPECT_LT (peaks.takePeak (1), 0.001f);
    EXPECT_NEAR (tone.takeHeardPeak (0), 0.5f, 0.02f);
    EXPECT_NEAR (tone.takeHeardPeak (1), 0.5f, 0.02f);

    monitor.setChannels ({});
    listen();
    EXPECT_NEAR (peaks.takePeak (0), 0.5f, 0.02f);   // still arriving, no longer played
    EXPECT_LT (tone.takeHeardPeak (0), 0.0001f);
    EXPECT_LT (tone.takeHeardPeak (1), 0.0001f);

    manager.removeAudioCallback (&monitor);
}
