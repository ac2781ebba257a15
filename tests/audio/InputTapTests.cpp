#include <gtest/gtest.h>

#include "audio/InputTap.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/TestSupport.h"

#include <bit>
#include <thread>

using namespace qm;
using namespace qm::eng;

namespace
{
    ManualDeviceLayout fourInputs()
    {
        ManualDeviceLayout layout;
        layout.inputNames = { "In 1", "In 2", "In 3", "In 4" };
        return layout;
    }

    struct TapFixture
    {
        TapFixture (double rate = 48000.0, int block = 480)
        {
            EXPECT_EQ (manualDevice::open (manager, fourInputs(), rate, block), "");
            device = manualDevice::current (manager);

            for (int c = 0; c < 4; ++c)
                device->setInputSignal (c, testSignals::constant (0.1f * (float) (c + 1)));

            device->setInputSignal (2, testSignals::ramp());
        }

        // Expects `count` consecutive ramp samples ending just before the device's position.
        void expectNewestRamp (const std::vector<float>& got, int count) const
        {
            ASSERT_GE ((int) got.size(), count);
            const auto first = device->getSamplePosition() - count;

            for (int i = 0; i < count; ++i)
                ASSERT_EQ (got[(size_t) i], testSignals::rampValue (first + i)) << "at " << i;
        }

        juce::AudioDeviceManager manager;
        ManualAudioIODevice* device = nullptr;
    };
}

TEST (InputTap, ReadsTheNewestSamplesOfTheChosenChannel)
{
    TapFixture f;
    InputTap tap (f.manager);
    std::vector<float> buffer (InputTap::ringSize + 100);

    EXPECT_EQ (tap.read (buffer.data(), 4096), 0);

    tap.setChannel (2);
    ASSERT_TRUE (f.device->pump (3));
    ASSERT_EQ (tap.read (buffer.data(), 4096), 1440);   // fewer than asked for: all there is
    f.expectNewestRamp (buffer, 1440);
    EXPECT_EQ (tap.read (buffer.data(), 4096), 0);

    ASSERT_TRUE (f.device->pump (10));
    ASSERT_EQ (tap.read (buffer.data(), 1000), 1000);   // the newest 1000; the rest is dropped
    f.expectNewestRamp (buffer, 1000);
    EXPECT_EQ (tap.read (buffer.data(), 1000), 0);

    // Overflowing the ring keeps its newest samples.
    ASSERT_TRUE (f.device->pump (40));
    ASSERT_EQ (tap.read (buffer.data(), (int) buffer.size()), InputTap::ringSize);
    f.expectNewestRamp (buffer, InputTap::ringSize);

    // The tap never makes a sound, though the device hands out junk-filled buffers.
    for (int out : { 0, 1 })
        for (auto s : f.device->getCapturedOutput (out))
            ASSERT_EQ (s, 0.0f);
}

TEST (InputTap, ChannelsThatAreNotThereTapNothing)
{
    TapFixture f;

    // Only inputs 1 and 3 active: channel 3 is the device's second buffer.
    auto setup = f.manager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.inputChannels.setBit (1);
    setup.inputChannels.setBit (3);
    ASSERT_EQ (f.manager.setAudioDeviceSetup (setup, true), "");

    InputTap tap (f.manager);
    std::vector<float> buffer (4096);

    for (int channel : { -1, 70, 64, 2, 0 })
    {
        SCOPED_TRACE (channel);
        tap.setChannel (channel);
        ASSERT_TRUE (f.manager.getCurrentAudioDevice() != nullptr && manualDevice::pump (f.manager, 2));
        EXPECT_EQ (tap.read (buffer.data(), 4096), 0);
    }

    tap.setChannel (3);
    ASSERT_TRUE (manualDevice::pump (f.manager, 1));
    ASSERT_EQ (tap.read (buffer.data(), 4096), 480);
    EXPECT_EQ (buffer[0], 0.4f);
}

TEST (InputTap, KnowsTheDeviceRate)
{
    {
        juce::AudioDeviceManager noDevice;
        InputTap tap (noDevice);
        EXPECT_EQ (tap.getSampleRate(), 48000.0);
    }

    TapFixture f (44100.0, 256);
    InputTap tap (f.manager);
    EXPECT_EQ (tap.getSampleRate(), 44100.0);
}

TEST (InputTap, ReaderAndOverflowingWriterNeverTearARead)
{
    // A writer that never waits keeps the ring overflowing, so both sides fight over the read position.
    // It goes on until the reader has had its share of reads, however the threads are scheduled: each
    // sample carries its index as its bit pattern (positive finite floats up to 2^30), which stays exact
    // far beyond what a float counts, so the ceiling is only a guard against a reader that never runs.
    SampleRing ring (InputTap::ringSize);
    std::atomic<bool> done { false }, abandoned { false };
    std::atomic<int> reads { 0 };
    std::atomic<int32_t> written { 0 };
    constexpr int32_t minimum = 300 * 14000;
    constexpr int32_t ceiling = 1 << 30;

    std::thread writer ([&]
    {
        std::vector<float> block (300);
        int32_t count = 0;

        while (! abandoned && count < ceiling && (count < minimum || reads < 50))
        {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = std::bit_cast<float> (count + (int32_t) i);

            ring.write (block.data(), (int) block.size());
            count += (int32_t) block.size();
        }

        written = count;
        done = true;
    });

    std::vector<float> got (5000);
    int32_t last = -1;
    juce::String fault;

    while (fault.isEmpty() && (! done || ring.getNumReady() > 0))
    {
        const auto n = ring.readNewest (got.data(), (int) got.size());

        if (n == 0)
            continue;

        ++reads;

        if (std::bit_cast<int32_t> (got[0]) <= last)
            fault << "read went back to " << std::bit_cast<int32_t> (got[0]) << " after " << last;

        for (int i = 1; i < n && fault.isEmpty(); ++i)
            if (std::bit_cast<int32_t> (got[(size_t) i]) != std::bit_cast<int32_t> (got[(size_t) i - 1]) + 1)
                fault << "torn read at " << i;

        last = std::bit_cast<int32_t> (got[(size_t) n - 1]);
    }

    abandoned = true;
    writer.join();
    EXPECT_EQ (fault, juce::String());
    EXPECT_GE (reads.load(), 50);

    if (fault.isEmpty())
        EXPECT_EQ (last, written - 1);
}
