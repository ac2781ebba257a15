/*
 * Exercises the manual audio device through a juce::AudioDeviceManager: a test opens a layout,
 * registers a callback, pumps samples and looks at what the outputs captured. Two small callbacks
 * serve as probes: one copies inputs to outputs and notes how it was called, the other plays a
 * single impulse and keeps what comes back on input 1. Pumping decides how many samples pass, so
 * the expected counts are exact; only the realtime test depends on the clock. The last test needs
 * no device and checks the ramp signal, whose values tell which sample they are.
 */
#include <gtest/gtest.h>

#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "tests/support/TestSupport.h"

using namespace qm::eng;

namespace
{
    // Copies input buffer k to output buffer k (silence where there is no input) and remembers what
    // the device handed it.
    struct PassThrough final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                               int n, const juce::AudioIODeviceCallbackContext&) override
        {
            inputCount = numIn;
            outputCount = numOut;
            blockSizes.push_back (n);

            for (int k = 0; k < numOut; ++k)
                for (int i = 0; i < n; ++i)
                    out[k][i] = k < numIn ? in[k][i] : 0.0f;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice* d) override   { ++starts; rate = d->getCurrentSampleRate(); }
        void audioDeviceStopped() override                                 { ++stops; }

        // -1 tells a callback that never ran from one that was given no channels.
        int inputCount = -1, outputCount = -1, starts = 0, stops = 0;
        double rate = 0.0;
        std::vector<int> blockSizes;
    };

    // Plays an impulse at one absolute sample on output 0 and keeps input 1.
    struct ImpulseRecorder final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const* in, int numIn, float* const* out, int numOut,
                                               int n, const juce::AudioIODeviceCallbackContext&) override
        {
            // The device hands over outputs full of junk, so they are cleared before the impulse
            // is set.
            for (int k = 0; k < numOut; ++k)
                juce::FloatVectorOperations::clear (out[k], n);

            for (int i = 0; i < n; ++i)
            {
                // The position runs on from one callback to the next, so the impulse lands on the
                // same absolute sample for any block size: with blocks of 256 it is sample 232 of
                // the fourth block, which starts at 768.
                if (position + i == impulseAt && numOut > 0)
                    out[0][i] = 1.0f;

                recorded.push_back (numIn > 1 ? in[1][i] : 0.0f);
            }

            position += n;
        }

        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        juce::int64 position = 0, impulseAt = 1000;
        std::vector<float> recorded;
    };

    ManualDeviceLayout fourByFour()
    {
        ManualDeviceLayout layout;
        layout.name = "Desk";
        layout.inputNames = { "In 1", "In 2", "In 3", "In 4" };
        layout.outputNames = { "Out 1", "Out 2", "Out 3", "Out 4" };
        // The two latencies differ so that a swap of input and output would show.
        layout.inputLatencySamples = 96;
        layout.outputLatencySamples = 128;
        return layout;
    }
}

TEST (ManualAudioIODevice, OpensThroughTheManagerAndPumpsExactBlocks)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, fourByFour(), 48000.0, 480), "");

    auto* device = manualDevice::current (manager);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Manual");
    EXPECT_EQ (device->getName(), "Desk");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 480);
    EXPECT_EQ (device->getInputLatencyInSamples(), 96);
    EXPECT_EQ (device->getOutputLatencyInSamples(), 128);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 4);

    // With no callback registered the manager writes silence over the device's junk.
    EXPECT_TRUE (manualDevice::pump (manager, 100));
    EXPECT_EQ (device->getSamplePosition(), 48000);
    EXPECT_EQ (device->getCapturedLength(), 48000);
    EXPECT_EQ (device->getCapturedOutput (3)[47999], 0.0f);
}

TEST (ManualAudioIODevice, InputSignalsReachOnlyActiveChannelsInOrder)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, fourByFour()), "");
    auto* device = manualDevice::current (manager);

    // Only inputs 1 and 3 active: the callback sees two buffers, In 2 then In 4.
    auto setup = manager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.inputChannels.setBit (1);
    setup.inputChannels.setBit (3);
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
    // The new setup may have changed the manager's device, so the pointer is fetched again before
    // use.
    device = manualDevice::current (manager);

    device->setInputSignal (1, testSignals::ramp());
    device->setInputSignal (3, testSignals::constant (-0.25f));

    PassThrough callback;
    manager.addAudioCallback (&callback);
    ASSERT_TRUE (device->pumpSamples (1000));   // two blocks of 480 and one of 40
    manager.removeAudioCallback (&callback);

    EXPECT_EQ (callback.inputCount, 2);
    EXPECT_EQ (callback.outputCount, 4);
    EXPECT_EQ (callback.blockSizes, (std::vector<int> { 480, 480, 40 }));

    const auto out0 = device->getCapturedOutput (0);
    const auto out1 = device->getCapturedOutput (1);
    ASSERT_EQ (out0.size(), 1000u);

    // These indices are the ends of the run and both sides of the first block boundary, where a
    // ramp restarted or shifted by a block would show. Output 0 carries In 2, the first active
    // input.
    for (int i : { 0, 479, 480, 999 })
        EXPECT_EQ (testSignals::rampIndex (out0[(size_t) i]), i);

    EXPECT_EQ (out1[999], -0.25f);
    EXPECT_EQ (device->getCapturedOutput (2)[0], 0.0f);
}

TEST (ManualAudioIODevice, OutputsStartAsJunkSoForgottenSilenceShows)
{
    struct DoesNothing final : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const*, int, int,
                                               const juce::AudioIODeviceCallbackContext&) override {}
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    } lazy;

    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager), "");
    manager.addAudioCallback (&lazy);
    // The callback writes nothing, so the capture holds what the device put in the buffer
    // beforehand.
    ASSERT_TRUE (manualDevice::pump (manager, 1));
    manager.removeAudioCallback (&lazy);

    EXPECT_EQ (manualDevice::current (manager)->getCapturedOutput (0)[0], ManualAudioIODevice::junkSample);
}

TEST (ManualAudioIODevice, LoopsAnOutputBackAfterTheSetDelay)
{
    struct Case { int delay; float gain; int blockSize; };

    // The delays are longer than a block, many blocks long, and shorter than a block. In the third
    // case the impulse is at offset 40 of the block from 960, and its echo at 1100 would lie in
    // that same 480-sample block, whose input is handed over before the output exists. The
    // expectation can hold only if the callback runs in shorter pieces there.
    for (auto c : { Case { 300, 1.0f, 256 }, Case { 5000, 1.0f, 480 }, Case { 100, -1.0f, 480 }, Case { 1, 0.5f, 64 } })
    {
        SCOPED_TRACE (c.delay);
        juce::AudioDeviceManager manager;
        ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, c.blockSize), "");
        auto* device = manualDevice::current (manager);
        ASSERT_TRUE (device->loopOutputToInput (0, 1, c.delay, c.gain));

        ImpulseRecorder recorder;
        manager.addAudioCallback (&recorder);
        ASSERT_TRUE (device->pumpSamples (8000));
        manager.removeAudioCallback (&recorder);

        ASSERT_EQ (recorder.recorded.size(), 8000u);
        // The comparison is by absolute value, or the inverted echo of gain -1 would be missed.
        // The longest delay puts the echo at 1000 + 5000 = 6000, inside the 8000 samples pumped.
        const auto peak = std::max_element (recorder.recorded.begin(), recorder.recorded.end(),
                                            [] (float a, float b) { return std::abs (a) < std::abs (b); });
        EXPECT_EQ (peak - recorder.recorded.begin(), recorder.impulseAt + c.delay);
        EXPECT_EQ (*peak, c.gain);
    }

    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager), "");
    // A delay of 0 would need an output sample before the callback that makes it, so it is
    // refused.
    EXPECT_FALSE (manualDevice::current (manager)->loopOutputToInput (0, 1, 0));
}

TEST (ManualAudioIODevice, UnpluggingStopsTheDeviceAndTheManagerLetsItGo)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, fourByFour()), "");

    PassThrough callback;
    manager.addAudioCallback (&callback);
    EXPECT_EQ (callback.starts, 1);
    ASSERT_TRUE (manualDevice::pump (manager, 2));

    auto* type = manualDevice::typeOf (manager);
    ASSERT_NE (type, nullptr);
    EXPECT_NE (type->findDevice ("Desk"), nullptr);
    EXPECT_TRUE (type->unplug ("Desk"));
    EXPECT_FALSE (type->unplug ("Desk"));

    EXPECT_EQ (callback.stops, 1);
    EXPECT_FALSE (type->getDeviceNames().contains ("Desk"));
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_FALSE (manualDevice::pump (manager, 1));

    // Plugged back in, it opens again.
    ASSERT_EQ (manualDevice::open (manager, fourByFour()), "");
    // The callback was not added again: it stayed registered through the unplugging, and the
    // reopened device starts it a second time.
    EXPECT_EQ (callback.starts, 2);
    EXPECT_TRUE (manualDevice::pump (manager, 1));
    // The callback is declared after the manager and so destroyed before it; it has to be taken
    // off first, or the manager would be left with a dangling pointer.
    manager.removeAudioCallback (&callback);
}

TEST (ManualAudioIODevice, InputsAndOutputsAreListedApartAndAPairMakesOneDevice)
{
    ManualDeviceLayout mic, speakers;
    mic.name = "USB Mic";
    // A layout with no output names is listed as an input only, and one with no input names as an
    // output only.
    mic.outputNames.clear();
    mic.inputLatencySamples = 200;
    mic.sampleRates = { 48000.0 };
    speakers.name = "Speakers";
    speakers.inputNames.clear();
    speakers.outputLatencySamples = 300;

    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<ManualAudioIODeviceType> (std::vector<ManualDeviceLayout> { fourByFour(), mic, speakers }));
    auto* type = manualDevice::typeOf (manager);
    ASSERT_NE (type, nullptr);
    EXPECT_TRUE (type->hasSeparateInputsAndOutputs());
    EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ({ "Desk", "USB Mic" }));
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray ({ "Desk", "Speakers" }));

    ASSERT_EQ (manualDevice::open (manager, "USB Mic", "Speakers", 48000.0, 256), "");
    auto* device = manualDevice::current (manager);
    ASSERT_NE (device, nullptr);
    // The pair takes its name from the output, its channels and latencies from the side each
    // belongs to, and the microphone's single rate limits the whole.
    EXPECT_EQ (device->getName(), "Speakers");
    EXPECT_EQ (device->getInputChannelNames(), mic.inputNames);
    EXPECT_EQ (device->getOutputChannelNames(), speakers.outputNames);
    EXPECT_EQ (device->getAvailableSampleRates(), juce::Array<double> { 48000.0 });
    EXPECT_EQ (device->getInputLatencyInSamples(), 200);
    EXPECT_EQ (device->getOutputLatencyInSamples(), 300);
    // The position is counted in the list of the side asked for: each half comes second there,
    // after Desk, so both give 1.
    EXPECT_EQ (type->getIndexOfDevice (device, true), 1);
    EXPECT_EQ (type->getIndexOfDevice (device, false), 1);
    EXPECT_EQ (manualDevice::open (manager, "Speakers", "USB Mic"), "No such device: USB Mic");   // each name only in its own list

    // Pulling only the microphone stops the pair; the speakers stay listed.
    ASSERT_EQ (manualDevice::open (manager, "USB Mic", "Speakers", 48000.0, 256), "");
    PassThrough callback;
    manager.addAudioCallback (&callback);
    EXPECT_EQ (type->findDevice ("USB Mic"), manualDevice::current (manager));
    EXPECT_TRUE (type->unplug ("USB Mic"));
    EXPECT_EQ (callback.stops, 1);
    // findDevice looks for an open device, not a listed name: once the pair is gone it has nothing
    // for Speakers, although the name stays in the output list.
    EXPECT_EQ (type->findDevice ("Speakers"), nullptr);
    EXPECT_FALSE (manualDevice::pump (manager, 1));
    EXPECT_EQ (type->getDeviceNames (false), juce::StringArray ({ "Desk", "Speakers" }));

    // An output alone has no inputs.
    ASSERT_EQ (manualDevice::open (manager, {}, "Speakers"), "");
    EXPECT_TRUE (manualDevice::current (manager)->getInputChannelNames().isEmpty());
    EXPECT_TRUE (manualDevice::pump (manager, 1));
    manager.removeAudioCallback (&callback);
}

TEST (ManualAudioIODevice, RealtimeModeKeepsPace)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, 480), "");
    auto* device = manualDevice::current (manager);

    // The clock is read before the start and after the stop, so the elapsed time covers the whole
    // run. 300 ms make about 30 blocks, and the upper bound allows two more than the time accounts
    // for.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (device->startRealtime());
    EXPECT_FALSE (device->pump (1));   // the thread owns the callback now
    qm::test::pumpMessageLoop (300);
    device->stopRealtime();
    const auto elapsedBlocks = (juce::Time::getMillisecondCounterHiRes() - started) / 10.0;

    // Blocks of 10 ms: never ahead of the clock, and running (a loaded machine may make it late).
    EXPECT_LE (device->getNumCallbacks(), (int) elapsedBlocks + 2);
    EXPECT_GE (device->getNumCallbacks(), 5);
    EXPECT_TRUE (device->pump (1));
}

TEST (ManualAudioIODevice, RampValuesEncodeTheSampleIndex)
{
    for (juce::int64 i : { 0LL, 1LL, 47999LL, 1048575LL })
        EXPECT_EQ (testSignals::rampIndex (testSignals::rampValue (i)), (int) i);

    EXPECT_EQ (testSignals::rampIndex (testSignals::rampValue (1048576)), 0);   // wraps after 2^20
    // Silence decodes to -1 and not to 0, so sample 0 of the ramp has to be non-zero. 0.3 is not a
    // value the ramp produces.
    EXPECT_EQ (testSignals::rampIndex (0.0f), -1);
    EXPECT_EQ (testSignals::rampIndex (0.3f), -1);

    // Exact through a 24-bit integer sample.
    const auto v = testSignals::rampValue (123456);
    // 8388608 is 2^23, the full scale of a signed 24-bit sample. Rounding to that grid and back
    // gives the same float only if the ramp value lies exactly on it.
    EXPECT_EQ ((float) (std::lround ((double) v * 8388608.0) / 8388608.0), v);
}
