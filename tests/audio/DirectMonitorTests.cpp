/*
 * Drives the direct monitor and the input peak meter block by block on a hand-pumped device and
 * compares the results sample by sample. Each input carries a known signal, so the captured
 * outputs tell which inputs were mixed and when. Channel numbers here are the device's own, even
 * when some inputs are inactive, so both classes have to map them to the buffers they are handed.
 * The last test checks two plain functions, without a device.
 */
#include <gtest/gtest.h>

#include "audio/DirectMonitor.h"
#include "audio/InputPeaks.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"

using namespace qm;
using namespace qm::eng;

namespace
{
    // The number of names sets the number of channels, so the layout's default names are cleared
    // first.
    ManualDeviceLayout device (int inputs, int outputs)
    {
        ManualDeviceLayout layout;
        layout.inputNames.clear();
        layout.outputNames.clear();

        for (int i = 1; i <= inputs; ++i)
            layout.inputNames.add ("In " + juce::String (i));

        for (int i = 1; i <= outputs; ++i)
            layout.outputNames.add ("Out " + juce::String (i));

        return layout;
    }

    juce::BigInteger channels (std::initializer_list<int> list)
    {
        juce::BigInteger set;

        for (auto c : list)
            set.setBit (c);

        return set;
    }

    // Input c carries 2^-(c+2) on top of the ramp, so every sum of inputs is recognisable.
    float inputValue (int channel, juce::int64 index)
    {
        // Input 0 adds 0.25, input 1 adds 0.125 and input 3 adds 0.03125, so inputs 0 and 1
        // together give twice the ramp plus 0.375.
        return testSignals::rampValue (index) + std::ldexp (1.0f, -(channel + 2));
    }

    void setInputs (ManualAudioIODevice& d, int count)
    {
        for (int c = 0; c < count; ++c)
            d.setInputSignal (c, [c] (juce::int64 i) { return inputValue (c, i); });
    }

    void activateInputs (juce::AudioDeviceManager& manager, const juce::BigInteger& active)
    {
        // Starting from the current setup changes the active inputs alone and keeps the open
        // device.
        auto setup = manager.getAudioDeviceSetup();
        setup.inputChannels = active;
        ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    }
}

TEST (DirectMonitor, MonitoredInputsReachOnlyTheFirstTwoOutputs)
{
    // The heard list names the inputs expected in the first two outputs; it leaves out a monitored
    // input that is not active.
    struct Case { const char* what; int outputs; juce::BigInteger active, monitored; std::vector<int> heard; };

    const Case cases[] {
        { "two inputs, four outputs",     4, channels ({ 0, 1, 2, 3 }), channels ({ 0, 1 }), { 0, 1 } },
        { "one output carries the sum",   1, channels ({ 0, 1, 2, 3 }), channels ({ 0, 1 }), { 0, 1 } },
        { "inactive channel adds nothing", 4, channels ({ 0, 1 }),      channels ({ 0, 3 }), { 0 } },
        { "map skips inactive channels",  2, channels ({ 1, 3 }),       channels ({ 3 }),    { 3 } },
        { "nothing monitored",            4, channels ({ 0, 1, 2, 3 }), {},                  {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioDeviceManager manager;
        ASSERT_EQ (manualDevice::open (manager, device (4, c.outputs)), "");
        activateInputs (manager, c.active);
        auto* d = manualDevice::current (manager);
        setInputs (*d, 4);

        DirectMonitor monitor;
        // Adding the callback announces the running device a second time, and the channels set in
        // between must survive that.
        monitor.audioDeviceAboutToStart (d);
        monitor.setChannels (c.monitored);
        manager.addAudioCallback (&monitor);
        ASSERT_TRUE (d->pump (3));
        manager.removeAudioCallback (&monitor);

        for (int out = 0; out < c.outputs; ++out)
        {
            const auto captured = d->getCapturedOutput (out);
            // Three blocks of 480 samples. Capture starts with the first pumped block, so index i
            // of the output is compared with index i of the input: monitoring adds no delay.
            ASSERT_EQ (captured.size(), 1440u);

            for (size_t i = 0; i < captured.size(); ++i)
            {
                float expected = 0.0f;

                if (out < 2)
                    for (auto in : c.heard)
                        expected += inputValue (in, (juce::int64) i);

                ASSERT_EQ (captured[i], expected) << "output " << out << " sample " << i;
            }
        }
    }
}

TEST (DirectMonitor, ChangingChannelsTakesEffectOnTheNextBlock)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, device (2, 2)), "");
    auto* d = manualDevice::current (manager);
    setInputs (*d, 2);

    DirectMonitor monitor;
    manager.addAudioCallback (&monitor);
    monitor.setChannels (channels ({ 1 }));
    ASSERT_TRUE (d->pump (1));
    monitor.setChannels ({});
    ASSERT_TRUE (d->pump (1));
    manager.removeAudioCallback (&monitor);

    const auto out = d->getCapturedOutput (1);
    // Sample 479 is the last of the first block and 480 the first of the second, so the change
    // falls exactly on the block boundary, with no fade.
    EXPECT_EQ (out[479], inputValue (1, 479));
    EXPECT_EQ (out[480], 0.0f);
}

TEST (InputPeaks, HoldsTheHighestLevelUntilTaken)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, device (3, 2)), "");
    // With input 1 inactive, input 2 arrives as the second buffer. Input 1's constant 0.9 would
    // show up if the peaks were filed under the wrong channel.
    activateInputs (manager, channels ({ 0, 2 }));
    auto* d = manualDevice::current (manager);

    // Input 0: one sample of -0.99 in the first block, quieter later; input 2: 0.5 then 0.002.
    d->setInputSignal (0, [] (juce::int64 i) { return i == 100 ? -0.99f : 0.25f; });
    d->setInputSignal (1, testSignals::constant (0.9f));
    d->setInputSignal (2, [] (juce::int64 i) { return i < 480 ? 0.5f : 0.002f; });

    InputPeaks peaks (manager);
    ASSERT_TRUE (d->pump (3));

    // The peak is a magnitude, so -0.99 reads as 0.99, and it outlasts the two quieter blocks that
    // follow.
    EXPECT_EQ (peaks.takePeak (0), 0.99f);
    EXPECT_EQ (peaks.takePeak (0), 0.0f);   // taken
    EXPECT_EQ (peaks.takePeak (1), 0.0f);   // not active on the device
    EXPECT_EQ (peaks.takePeak (2), 0.5f);

    // Taking a peak restarts it from zero, so this block reports just its own level.
    ASSERT_TRUE (d->pump (1));
    EXPECT_EQ (peaks.takePeak (0), 0.25f);
    EXPECT_EQ (peaks.takePeak (2), 0.002f);

    for (int outside : { -1, 64, 1000 })
        EXPECT_EQ (peaks.takePeak (outside), 0.0f);

    // The meter only listens: its callback must leave the outputs silent.
    for (auto s : d->getCapturedOutput (0))
        ASSERT_EQ (s, 0.0f);
}

TEST (InputPeaks, LevelClassesAndBuiltInSpeakerNames)
{
    // The pairs sit close to the class limits: 0.98 already belongs to class 3 and 0.5 to class 2,
    // while 0.002 is still class 0.
    const std::pair<float, int> levels[] { { 0.99f, 3 }, { 0.98f, 3 }, { 0.979f, 2 }, { 0.5f, 2 }, { 0.49f, 1 },
                                           { 0.003f, 1 }, { 0.002f, 0 }, { 0.0f, 0 } };

    for (auto [peak, expected] : levels)
        EXPECT_EQ (levelClass (peak), expected) << peak;

    // A match needs the word speaker in any case, plus a bracketed part that is absent, empty or
    // names a built-in sound chip. USB speakers and headphones on a built-in chip each fail one
    // half.
    const std::pair<const char*, bool> names[] {
        { "Speakers (Realtek(R) Audio)", true },
        { "Speakers", true },
        { "Laptop SPEAKER ()", true },
        { "Speakers (2- High Definition Audio Device)", true },
        { "Speakers (IDT High Definition Audio CODEC)", true },
        { "Speakers (Intel(R) Smart Sound Technology)", true },
        { "Speakers (USB Audio Device)", false },
        { "Headphones (Realtek(R) Audio)", false },
        { "Speakers (Scarlett 2i2 USB)", false },
        { "Line Out", false },
    };

    for (auto [name, expected] : names)
        EXPECT_EQ (isBuiltInSpeakerName (name), expected) << name;
}
