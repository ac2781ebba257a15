/*
 * Holds the listed processors to one set of rules: equal input gives equal output, a reset wipes
 * the signal memory, samples outside the request stay as they were, mix 0 returns the delayed
 * input, and processing makes no heap allocation. The tests draw their settings from one table of
 * busy parameters and lengthen their noise by the processor's latency where the comparison needs
 * it. Processing works in place, so a copy of the input is kept to compare with. A processor has
 * to be prepared before its first block; render does that itself, while processInBlocks and direct
 * calls to process leave it to the test.
 */
#include <gtest/gtest.h>

#include "effects/EffectCatalogue.h"
#include "tests/support/AllocationCounter.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>

using namespace qm;
using namespace qm::test;

// What every processor of the first set promises, whatever it does to the sound.
namespace
{

// The tests loop over this list and not over the catalogue, so a new effect is held to these rules
// only once its id is added here. Each id must exist in the catalogue.
const char* const builtSoFar[] = { "eq", "compressor", "limiter", "gate", "deesser", "delay",
                                   "reverb", "chorus", "overdrive", "amp", "tape", "utility",
                                   "convolution", "pingpong", "tapeecho", "tilt", "filter", "autowah",
                                   "transient", "multiband", "flanger", "phaser", "tremolo", "vibrato", "rotary",
                                   "widener", "distortion", "bitcrusher", "denoise", "pitch", "autotune" };

// Their LFOs (or spin speeds) run on across a reset by design; only the signal memory goes.
const juce::StringArray phaseRunsOn { "tapeecho", "filter", "flanger", "tremolo", "vibrato", "rotary" };

// Gives the position of a parameter in the catalogue's order, which is also its position in the
// vector from fx::params. The effect must exist, as the lookup result is dereferenced at once; a
// parameter it lacks gives -1, which the mix test uses to skip the effect.
int indexOf (const juce::String& effectId, const juce::String& paramId)
{
    const auto& specs = effects::findEffect (effectId)->params;

    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == paramId)
            return (int) i;

    return -1;
}

// Settings that make each processor do real work on the test noise.
std::vector<float> busyParams (const juce::String& id)
{
    // Each line names only what differs from the catalogue defaults; fx::params fills in the rest
    // and records a test failure for a parameter id that the effect does not have.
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
    if (id == "convolution") return fx::params (id, { { "impulse", 0 }, { "predelay", 3 }, { "mix", 60 } });
    if (id == "pingpong")   return fx::params (id, { { "sync", 0 }, { "time", 4 }, { "feedback", 70 } });
    if (id == "tapeecho")   return fx::params (id, { { "time", 20 }, { "feedback", 70 }, { "wow", 100 }, { "flutter", 100 } });
    if (id == "tilt")       return fx::params (id, { { "tilt", 5 } });
    if (id == "filter")     return fx::params (id, { { "cutoff", 900 }, { "resonance", 70 }, { "lfoDepth", 60 }, { "lfoRate", 7 } });
    if (id == "autowah")    return fx::params (id, { { "sensitivity", 80 } });
    if (id == "transient")  return fx::params (id, { { "attack", 80 }, { "sustain", -60 } });
    if (id == "multiband")  return fx::params (id, { { "lowThresh", -30 }, { "midThresh", -30 }, { "highThresh", -30 },
                                                     { "lowRatio", 4 }, { "midRatio", 4 }, { "highRatio", 4 } });
    if (id == "flanger")    return fx::params (id, { { "rate", 3 }, { "feedback", 70 } });
    if (id == "phaser")     return fx::params (id, { { "rate", 3 }, { "feedback", 60 }, { "mix", 70 } });
    if (id == "tremolo")    return fx::params (id, { { "sync", 0 }, { "rate", 9 }, { "depth", 90 }, { "stereo", 90 } });
    if (id == "vibrato")    return fx::params (id, { { "rate", 6 }, { "depth", 80 } });
    if (id == "rotary")     return fx::params (id, { { "speed", 1 }, { "drive", 60 } });
    if (id == "widener")    return fx::params (id, { { "width", 180 }, { "haas", 12 }, { "lowMono", 300 } });
    if (id == "distortion") return fx::params (id, { { "type", 1 }, { "tone", 20 } });
    if (id == "bitcrusher") return fx::params (id, { { "bits", 4 }, { "downsample", 7 }, { "mix", 80 } });
    if (id == "denoise")    return fx::params (id, { { "reduction", 30 }, { "sensitivity", 80 } });
    if (id == "pitch")      return fx::params (id, { { "semitones", 7 }, { "cents", 30 }, { "mix", 70 } });
    if (id == "autotune")   return fx::params (id, { { "scale", 1 }, { "retune", 0 }, { "mix", 80 } });
    // Ids without a line above, such as overdrive and amp, run on their defaults, which must then
    // change the noise by themselves for the first test to pass.
    return fx::params (id);
}

// The processor's latency at the rate in whole samples: the pitch processors' (about 0.1 and 0.2 s)
// is longer than the test signals, which therefore grow by it.
int latencyOf (const char* id, double rate)
{
    // A throwaway instance is prepared first so that the latency is asked for at this rate.
    // Rounding up can at worst make a test signal one sample longer than needed, never too short.
    auto processor = fx::make (id);
    processor->prepare (rate, 256, 2);
    return (int) std::ceil (processor->getLatencySeconds() * rate);
}

} // namespace

TEST (ProcessorContract, EveryProcessorIsDeterministicAndResetStartsAfresh)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (const char* id : builtSoFar)
    {
        SCOPED_TRACE (id);
        // At 48 kHz the 4800 cleared samples are 0.1 s of silence. With the latency added to the
        // length, all 9200 noise samples after them still have time to come out: a latency of 4800
        // gives 18800 samples, with the noise leaving from 9600 on.
        const auto p = busyParams (id);
        // Silence first: a new delay glides up to its time, one after a reset starts there.
        auto input = fx::noise (2, 14000 + latencyOf (id, 48000.0), 0.5f);
        input.clear (0, 4800);

        auto first = input, second = input;
        // Two separate instances get the same input, so state shared between instances or a
        // differently seeded random source would show up as a difference.
        auto a = fx::make (id), b = fx::make (id);
        fx::render (*a, first, p, 48000.0);
        fx::render (*b, second, p, 48000.0);
        EXPECT_TRUE (identical (first, second));
        EXPECT_FALSE (identical (first, input)) << "the settings should change the sound";

        // After a reset, even one that follows non-finite input, a processor sounds as a new one;
        // one whose LFO runs on sounds as one that has heard only silence for as long.
        for (const float bad : { 0.0f, nan, inf, -inf })
        {
            // The value 0 is the plain case, a reset after ordinary sound. The bad samples sit at
            // 9000 and 9001, well inside the noise, so they meet a processor whose delay lines and
            // filters are already filled.
            auto used = fx::make (id), reference = fx::make (id);
            auto before = input;
            before.setSample (0, 9000, bad);
            before.setSample (1, 9001, bad);
            fx::render (*used, before, p, 48000.0);
            used->reset();
            auto afterReset = input;
            // This must not be render, which would call prepare again and hide whatever reset
            // alone had failed to clear.
            fx::processInBlocks (*used, afterReset, p, 48000.0);

            auto expected = input;
            // The reference skips render as well, so it needs its own prepare before the first
            // block.
            reference->prepare (48000.0, 256, 2);

            if (phaseRunsOn.contains (id))
            {
                // The silence is as long as the signal the used processor heard, so both LFOs have
                // advanced by the same number of samples when reset is called. Any other length
                // would leave them at different phases and the outputs would not match.
                juce::AudioBuffer<float> silence (2, input.getNumSamples());
                silence.clear();
                fx::processInBlocks (*reference, silence, p, 48000.0);
                reference->reset();
            }

            fx::processInBlocks (*reference, expected, p, 48000.0);
            EXPECT_TRUE (identical (afterReset, expected)) << "after " << bad;
        }
    }
}

TEST (ProcessorContract, ChannelsFromTheThirdOnAndEmptyBlocksAreLeftAlone)
{
    for (const char* id : builtSoFar)
    {
        SCOPED_TRACE (id);
        auto processor = fx::make (id);
        const auto p = busyParams (id);
        processor->prepare (48000.0, 512, 2);

        // The buffer has three channels although prepare announced two; the third one is there to
        // show that it is not written to.
        auto buffer = fx::noise (3, 512, 0.5f);
        const auto input = buffer;
        processor->process (buffer, 0, 0, p.data(), { 48000.0, 120.0 });
        EXPECT_TRUE (identical (buffer, input));

        // Start 100 and count 400 cover samples 100 to 499, so 0 to 99 and 500 to 511 must keep
        // their input values. The loops below check the part before on channel 0 and the part
        // after on channel 1.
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
    for (const char* id : builtSoFar)
    {
        const int mix = indexOf (id, "mix");

        if (mix < 0)
            continue;

        for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        {
            SCOPED_TRACE (juce::String (id) + " at " + juce::String (rate));
            auto processor = fx::make (id);
            auto p = busyParams (id);
            // Only the mix is overridden, so the rest of the effect still works hard while none of
            // it may reach the output.
            p[(size_t) mix] = 0.0f;

            // With the latency added, 20000 input samples are compared at every rate, however late
            // the output starts.
            auto buffer = fx::noise (2, 20000 + latencyOf (id, rate), 0.5f);
            const auto input = buffer;
            fx::render (*processor, buffer, p, rate);

            // The host delays its dry signal by the latency in whole samples; so must the processor.
            const double latency = processor->getLatencySeconds() * rate;
            // The product must be a whole number apart from floating-point error: 0.1 s at 44100
            // Hz gives 4410 samples and passes, while 0.10001 s would give 4410.441 and fail. Only
            // then does the rounding below name the true delay.
            ASSERT_NEAR (latency, std::round (latency), 1.0e-9);
            // The comparison is exact, with zeros expected before the delay has passed, so even a
            // rounding error in the dry path fails.
            EXPECT_TRUE (fx::equalsDelayed (buffer, input, 0, (int) std::lround (latency)));
            EXPECT_TRUE (fx::equalsDelayed (buffer, input, 1, (int) std::lround (latency)));
        }
    }
}

// Checks the measuring tool itself: if the counter missed allocations, the test after this one
// would pass whatever the processors did. It covers operator new, the malloc behind HeapBlock, and
// AudioBuffer, which takes one block for both of its channels.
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
    for (const char* id : builtSoFar)
    {
        SCOPED_TRACE (id);
        auto processor = fx::make (id);
        processor->prepare (48000.0, 512, 2);

        const auto quiet = fx::params (id);
        const auto busy = busyParams (id);
        auto stereo = fx::noise (2, 512, 0.5f);
        auto mono = fx::noise (1, 512, 0.5f);
        const ProcessContext context { 48000.0, 97.0 };

        // Started only after prepare and after the vectors and buffers exist, because those may
        // allocate; from here on the count must stay 0.
        AllocationCounter counter;

        for (int block = 0; block < 8; ++block)
        {
            // Even blocks use the defaults and odd ones the busy settings, so every block after
            // the first brings a parameter change. Each round also tries a part of the buffer, a
            // single channel and a count of 0, in case one of these takes a path that allocates.
            const auto& p = block % 2 == 0 ? quiet : busy;   // parameter changes recompute coefficients
            processor->process (stereo, 0, 512, p.data(), context);
            processor->process (stereo, 17, 300, p.data(), context);
            processor->process (mono, 0, 512, p.data(), context);
            processor->process (stereo, 0, 0, p.data(), context);
        }

        // The reset is counted too, and so is the first block after it, where a processor might
        // otherwise set up its memory again.
        processor->reset();
        processor->process (stereo, 0, 512, busy.data(), context);

        EXPECT_EQ (counter.count(), 0);
    }
}
