/*
 * Runs the input tap, peak meter, direct monitor and latency probe together on one hand-pumped
 * test device and checks that their callbacks allocate nothing. A loop from output 0 back to input
 * 1 feeds the device's own output in again while they run.
 */
#include <gtest/gtest.h>

#include "audio/DirectMonitor.h"
#include "audio/InputPeaks.h"
#include "audio/InputTap.h"
#include "audio/LatencyProbe.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/AllocationCounter.h"

using namespace qm;
using namespace qm::eng;

// A std::atomic that is not lock-free may take a lock, which could stall the audio thread.
static_assert (std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free
                && std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

TEST (DeviceCallbacks, NoneAllocatesOnTheAudioThread)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, 480), "");
    auto* device = manualDevice::current (manager);
    device->setInputSignal (0, testSignals::sine (440.0, 48000.0));
    device->setInputSignal (1, testSignals::ramp());
    ASSERT_TRUE (device->loopOutputToInput (0, 1, 480));

    InputTap tap (manager);
    tap.setChannel (0);
    InputPeaks peaks (manager);
    DirectMonitor monitor;
    // The argument is a bit mask: 3 sets bits 0 and 1, so inputs 0 and 1 are monitored.
    monitor.setChannels (juce::BigInteger (3));
    manager.addAudioCallback (&monitor);
    LatencyProbe probe (manager, 0, 1, 48000.0);
    probe.start();

    ASSERT_TRUE (device->pump (2));   // the manager sizes its mixing buffer on the first block

    {
        qm::test::AllocationCounter counter;
        ASSERT_TRUE (device->pump (60));   // the tap's ring overflows on the way
        EXPECT_EQ (counter.count(), 0);
    }

    // These reads show that the callbacks really handled audio, since idle ones would also count
    // zero allocations.
    std::vector<float> tapped (4096);
    EXPECT_EQ (tap.read (tapped.data(), 4096), 4096);
    EXPECT_GT (peaks.takePeak (0), 0.49f);
    manager.removeAudioCallback (&monitor);
}
