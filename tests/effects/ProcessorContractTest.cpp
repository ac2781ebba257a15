#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

// What every processor of the first set promises, whatever it does to the sound.
namespace
{

const char* const firstSet[] = { "eq", "compressor", "limiter", "gate", "deesser", "delay",
                                 "reverb", "chorus", "overdrive", "amp", "tape", "utility" };

// Settings that make each processor do real work on the test noise.
std::vector<float> busyParams (const juce::String& id)
{
    if (id == "eq")         return fx::params (id, { { "lowcut", 80 }, { "b1gain", 4 }, { "b2gain", -3 },
                                                     { "b3gain", 5 }, { "b4gain", -6 }, { "highcut", 9000 } });
    if (id == "compressor") return fx::params (id, { { "threshold", -30 }, { "mix", 70 } });
    if (id == "limiter")    return fx::params (id, { { "gain", 18 } });
    if (id == "gate")       return fx::params (id, { { "threshold", -20 }, { "range", -40 } });
    if (id == "deesser")    return fx::params (id, { { "threshold", -50 } });
    if (id == "delay")      return fx::params (id, { { "sync", 0 }, { "time", 3 }, { "feedback", 60 } });
    if (id == "reverb")     return fx::params (id, { { "mix", 60 }, { "predelay", 1 } });
    if (id == "chorus")     return fx::params (id, { { "mix", 50 }, { "feedback", 40 } });
    if (id == "tape")       return fx::params (id, { { "drive", 80 }, { "wow", 100 }, { "mix", 70 } });
    if (id == "utility")    return fx::params (id, { { "gain", -6 }, { "width", 150 } });
    return fx::params (id);
}

} // namespace

TEST (ProcessorContract, EveryProcessorIsDeterministicAndResetStartsAfresh)
{
    for (const char* id : firstSet)
    {
        SCOPED_TRACE (id);
        const auto p = busyParams (id);
        // Silence first: a new delay glides up to its time, one after a reset starts there.
        auto input = fx::noise (2, 14000, 0.5f);
        input.clear (0, 4800);

        auto first = input, second = input, afterReset = input;
        auto a = fx::make (id), b = fx::make (id);
        fx::render (*a, first, p, 48000.0);
        fx::render (*b, second, p, 48000.0);
        a->reset();
        fx::processInBlocks (*a, afterReset, p, 48000.0);

        EXPECT_TRUE (identical (first, second));
        EXPECT_TRUE (identical (first, afterReset));
        EXPECT_FALSE (identical (first, input)) << "the settings should change the sound";
    }
}

TEST (ProcessorContract, ChannelsFromTheThirdOnAndEmptyBlocksAreLeftAlone)
{
    for (const char* id : firstSet)
    {
        SCOPED_TRACE (id);
        auto processor = fx::make (id);
        const auto p = busyParams (id);
        processor->prepare (48000.0, 512, 2);

        auto buffer = fx::noise (3, 512, 0.5f);
        const auto input = buffer;
        processor->process (buffer, 0, 0, p.data(), { 48000.0, 120.0 });
        EXPECT_TRUE (identical (buffer, input));

        processor->process (buffer, 100, 400, p.data(), { 48000.0, 120.0 });

        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (2, i), input.getSample (2, i));

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));

        for (int i = 500; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i));
    }
}

TEST (ProcessorContract, AtMixZeroTheInputComesBackDelayedByTheReportedLatency)
{
    for (const char* id : { "compressor", "delay", "reverb", "chorus", "tape" })
    {
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (rate));
            auto processor = fx::make (id);
            auto p = busyParams (id);
            p.back() = 0.0f;   // "mix" is the last parameter of each of these

            auto buffer = fx::noise (2, 20000, 0.5f);
            const auto input = buffer;
            fx::render (*processor, buffer, p, rate);

            const double latency = processor->getLatencySeconds() * rate;

            if (latency == std::floor (latency))
            {
                EXPECT_TRUE (fx::equalsDelayed (buffer, input, 0, (int) latency));
                EXPECT_TRUE (fx::equalsDelayed (buffer, input, 1, (int) latency));
                continue;
            }

            // A fractional latency (the tape's 1 ms at 44.1 kHz) is read between two samples.
            const int whole = (int) latency;
            const auto fraction = (float) (latency - whole);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = whole + 1; i < buffer.getNumSamples(); ++i)
                {
                    const float a = input.getSample (ch, i - whole), b = input.getSample (ch, i - whole - 1);
                    ASSERT_NEAR (buffer.getSample (ch, i), a + (b - a) * fraction, 1.0e-5f) << i;
                }
        }
    }
}

TEST (ProcessorContract, AllocationCounterSeesHeapAllocations)
{
    // The pointers escape through a volatile so that the compiler cannot drop the allocations.
    [[maybe_unused]] static void* volatile escape = nullptr;
    AllocationCounter counter;
    auto block = std::make_unique<float[]> (16);
    escape = block.get();
    EXPECT_EQ (counter.count(), 1);
    juce::HeapBlock<float> heap (32);
    escape = heap.get();
    EXPECT_EQ (counter.count(), 2);
    juce::AudioBuffer<float> buffer (2, 64);
    escape = buffer.getWritePointer (0);
    EXPECT_EQ (counter.count(), 3);
}

TEST (ProcessorContract, ProcessAndResetNeverAllocate)
{
    for (const char* id : firstSet)
    {
        SCOPED_TRACE (id);
        auto processor = fx::make (id);
        processor->prepare (48000.0, 512, 2);

        const auto quiet = fx::params (id);
        const auto busy = busyParams (id);
        auto stereo = fx::noise (2, 512, 0.5f);
        auto mono = fx::noise (1, 512, 0.5f);
        const ProcessContext context { 48000.0, 97.0 };

        AllocationCounter counter;

        for (int block = 0; block < 8; ++block)
        {
            const auto& p = block % 2 == 0 ? quiet : busy;   // parameter changes recompute coefficients
            processor->process (stereo, 0, 512, p.data(), context);
            processor->process (stereo, 17, 300, p.data(), context);
            processor->process (mono, 0, 512, p.data(), context);
            processor->process (stereo, 0, 0, p.data(), context);
        }

        processor->reset();
        processor->process (stereo, 0, 512, busy.data(), context);

        EXPECT_EQ (counter.count(), 0);
    }
}
