/*
 * Checks LatencyProbe from end to end without real audio hardware. Tests that measure open a
 * manual device, connect its output to its input through a delayed loop or a made-up input signal,
 * and hand a probe to measure(). That helper starts the probe, pumps the device until the whole
 * measurement has passed, then runs the message loop so that the result arrives through onResult.
 * Input is prepared before measure() is called, because the device moves only when it is pumped.
 * The last test calls findChirp directly and needs no open device.
 */
#include <gtest/gtest.h>

#include "audio/LatencyProbe.h"
#include "engine/testing/ManualDevicePump.h"
#include "tests/support/TestSupport.h"

using namespace qm;
using namespace qm::eng;

namespace
{
    struct ProbeRun
    {
        // Counts the reports, so a test can tell one report without a result (1 and nullopt) from
        // no report at all (0).
        int calls = 0;
        std::optional<int> result;
    };

    // Starts the probe, pumps the device through the whole measurement and lets the timer report.
    ProbeRun measure (juce::AudioDeviceManager& manager, LatencyProbe& probe)
    {
        ProbeRun run;
        probe.onResult = [&run] (std::optional<int> r) { ++run.calls; run.result = r; };
        probe.start();

        auto* device = manualDevice::current (manager);
        // One buffer more than the measurement is pumped, so a measurement that starts or ends
        // inside a block is still covered completely.
        EXPECT_TRUE (device->pumpSamples (probe.getTotalSamples() + device->getCurrentBufferSizeSamples()));
        // The report comes through the message loop and not from the pumped audio, so the loop has
        // to run before anything is read from run.
        EXPECT_TRUE (qm::test::pumpUntil ([&] { return run.calls > 0; }, 3000));
        qm::test::pumpMessageLoop (120);   // a second report would arrive now
        return run;
    }

    // An input that hears chirp j at offset[j] after it was played (-1: not at all), as a device that
    // loses or shifts single chirps would.
    ManualAudioIODevice::Signal echoes (const LatencyProbe& probe, juce::int64 start, std::vector<int> offsets, float gain = 1.0f)
    {
        // The probe is captured by reference and must outlive the device's use of this signal. The
        // offsets are copied, so a caller may pass a temporary list.
        return [&probe, start, offsets, gain] (juce::int64 index)
        {
            const auto k = index - start;

            for (size_t j = 0; j < offsets.size(); ++j)
            {
                // Position inside echo j. With a spacing of 14,400 and an offset of 300, the echo
                // of chirp 1 begins at k = 14,700, where this gives 0.
                const auto at = k - (juce::int64) j * probe.getSpacing() - offsets[j];

                // Offset 0 is a real echo, so only negative offsets mean a lost chirp. The first
                // chirp that covers the index wins; overlapping echoes are not added together.
                if (offsets[j] >= 0 && at >= 0 && at < LatencyProbe::chirpLength)
                    return gain * probe.getChirp()[(size_t) at];
            }

            return 0.0f;
        };
    }
}

TEST (LatencyProbe, SizesFollowTheRate)
{
    juce::AudioDeviceManager manager;

    // Both rates give a spacing of 0.3 s and a total of 2 s: 48,000 * 0.3 = 14,400 and 44,100 *
    // 0.3 = 13,230. No device is open, so the sizes come from the rate passed in.
    for (auto [rate, spacing, total] : { std::tuple { 48000.0, 14400, 96000 }, std::tuple { 44100.0, 13230, 88200 } })
    {
        LatencyProbe probe (manager, 0, 0, rate);
        EXPECT_EQ (probe.getSpacing(), spacing);
        EXPECT_EQ (probe.getTotalSamples(), total);
    }
}

TEST (LatencyProbe, MeasuresALoopedBackDeviceExactly)
{
    struct Case { int delay; int block; int outputChannel; int inputChannel; bool onlyThatInput; };

    // 14,144 is the longest round trip that leaves the whole first chirp inside the first window.
    for (auto c : { Case { 300, 256, 0, 1, false }, Case { 5000, 480, 0, 1, false }, Case { 1, 64, 1, 0, false },
                    Case { 777, 512, 0, 1, true }, Case { 14144, 480, 0, 1, false } })
    {
        SCOPED_TRACE (c.delay);
        juce::AudioDeviceManager manager;
        ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, c.block), "");

        if (c.onlyThatInput)   // the probe's input is then the device's first and only buffer
        {
            auto setup = manager.getAudioDeviceSetup();
            setup.inputChannels.clear();
            setup.inputChannels.setBit (c.inputChannel);
            ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        }

        auto* device = manualDevice::current (manager);
        ASSERT_TRUE (device->loopOutputToInput (c.outputChannel, c.inputChannel, c.delay));
        ASSERT_TRUE (device->pump (7));   // the measurement need not start at the device's first sample

        LatencyProbe probe (manager, c.outputChannel, c.inputChannel, 48000.0);
        const auto run = measure (manager, probe);
        EXPECT_EQ (run.calls, 1);
        EXPECT_EQ (run.result, std::optional<int> (c.delay));

        // Only the probe's output channel carried chirps, and only while it measured.
        const auto other = device->getCapturedOutput (1 - c.outputChannel);
        EXPECT_TRUE (std::all_of (other.begin(), other.end(), [] (float s) { return s == 0.0f; }));
    }
}

TEST (LatencyProbe, ARoundTripLongerThanTheSpacingGivesNoResult)
{
    // Each chirp's echo lands in the next chirp's window: 14,700 once read as 300, 19,400 as 5,000.
    for (const auto delay : { 14145, 14700, 19400, 28800 + 300 })
    {
        SCOPED_TRACE (delay);
        juce::AudioDeviceManager manager;
        ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, 480), "");
        auto* device = manualDevice::current (manager);
        ASSERT_TRUE (device->loopOutputToInput (0, 1, delay));

        LatencyProbe probe (manager, 0, 1, 48000.0);
        const auto run = measure (manager, probe);
        EXPECT_EQ (run.calls, 1);
        EXPECT_EQ (run.result, std::nullopt);
    }
}

TEST (LatencyProbe, JudgesTheEchoesItHears)
{
    struct Case { const char* what; std::vector<int> offsets; float gain; std::optional<int> expected; };

    // Four of the five chirps are enough, but the first must be among them. With 300, 300, 301 and
    // 302 the middle pair is 300 and 301, and the upper one is expected. A spread of 48 samples
    // passes and 50 does not. Low gain alone does no harm, while an inverted echo does not count
    // as heard.
    const Case cases[] {
        { "no delay at all",                  { 0, 0, 0, 0, 0 },           1.0f,  0 },
        { "one chirp lost: median of four",   { 300, 300, 301, 302, -1 },  1.0f,  301 },
        { "the first chirp lost",             { -1, 300, 300, 300, 300 },  1.0f,  std::nullopt },
        { "spread of 50 samples",             { 300, 300, 300, 350, 300 }, 1.0f,  std::nullopt },
        { "spread of 48 samples is fine",     { 300, 300, 348, 300, 300 }, 1.0f,  300 },
        { "three chirps heard",               { 300, -1, 300, -1, 300 },   1.0f,  std::nullopt },
        { "inverted polarity",                { 300, 300, 300, 300, 300 }, -1.0f, std::nullopt },
        { "quiet but clean",                  { 450, 450, 450, 450, 450 }, 0.01f, 450 },
        { "nothing",                          { -1, -1, -1, -1, -1 },      1.0f,  std::nullopt },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioDeviceManager manager;
        ASSERT_EQ (manualDevice::open (manager, {}, 48000.0, 480), "");
        auto* device = manualDevice::current (manager);
        ASSERT_TRUE (device->pump (3));

        LatencyProbe probe (manager, 0, 1, 48000.0);
        // The signal's start is the device position right now, after the three blocks pumped
        // above. Pumping between this line and measure() would shift each echo against the chirps
        // the probe plays.
        device->setInputSignal (1, echoes (probe, device->getSamplePosition(), c.offsets, c.gain));
        const auto run = measure (manager, probe);
        EXPECT_EQ (run.calls, 1);
        EXPECT_EQ (run.result, c.expected);
    }
}

TEST (LatencyProbe, MeasuresAgainAfterReporting)
{
    juce::AudioDeviceManager manager;
    ASSERT_EQ (manualDevice::open (manager, {}, 44100.0, 256), "");
    auto* device = manualDevice::current (manager);
    ASSERT_TRUE (device->loopOutputToInput (0, 1, 300));

    LatencyProbe probe (manager, 0, 1, 44100.0);
    EXPECT_EQ (measure (manager, probe).result, std::optional<int> (300));

    // The 300-sample loop has to go first, or the second measurement could hear both echoes.
    // Getting 1234 from the same probe shows that nothing of the first run is carried over.
    device->clearLoops();
    ASSERT_TRUE (device->loopOutputToInput (0, 1, 1234));
    EXPECT_EQ (measure (manager, probe).result, std::optional<int> (1234));
}

TEST (LatencyProbe, FindChirpRefusesWhatItCannotSearch)
{
    juce::AudioDeviceManager manager;
    LatencyProbe probe (manager, 0, 0, 48000.0);
    const auto& chirp = probe.getChirp();
    std::vector<float> window (1000, 0.0f);
    std::copy (chirp.begin(), chirp.end(), window.begin() + 123);

    // The chirp was copied to index 123, which is the position expected back. A window of 255
    // samples is one shorter than the chirp, so there is no position to try.
    EXPECT_EQ (findChirp (chirp.data(), 256, window.data(), 1000), 123);
    EXPECT_EQ (findChirp (chirp.data(), 256, window.data(), 255), -1);
    EXPECT_EQ (findChirp (nullptr, 256, window.data(), 1000), -1);
    EXPECT_EQ (findChirp (chirp.data(), 0, window.data(), 1000), -1);
    // The first 100 samples of the window lie before the chirp at 123 and are all zero, which
    // makes them a silent chirp. The part searched, from 500 on, is silent as well.
    EXPECT_EQ (findChirp (window.data(), 100, window.data() + 500, 400), -1);   // a silent chirp
}
