/*
 * Checks how effect ids turn into processors: which ids each lookup accepts, that every call of a
 * creator builds a new object, and that the object has the expected class. Objects are compared by
 * their runtime type, with the type built for an unknown id standing for the pass-through. The
 * last tests walk the whole catalogue, first matching class names against a table and then running
 * each processor at several sample rates to see that it writes only where it was asked to.
 */
#include <gtest/gtest.h>

#include "effects/EffectCatalogue.h"
#include "effects/ExtraProcessorFactory.h"
#include "effects/ProcessorFactory.h"
#include "tests/effects/ProcessorTestKit.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cxxabi.h>
#include <typeinfo>

using namespace qm;
using qm::test::identical;

namespace
{

// These ids belong to the first table, so makeExtraProcessor must give nothing for them.
const char* const firstSetIds[] = { "eq", "compressor", "limiter", "gate", "deesser", "delay",
                                    "reverb", "chorus", "overdrive", "amp", "tape", "utility" };

// The pass-through class is not named here; its type is taken from a processor made for an id that
// no effect has. The dereferenced pointer makes typeid report the runtime class and not Processor,
// and the static probe is built only once.
const std::type_info& passThroughType()
{
    static const auto probe = effects::makeProcessor ("no such effect")();
    return typeid (*probe);
}

// Despite its name it counts nothing. The tag's start value of 7 lets a test see that a properly
// initialised object came out of the factory.
struct Counting final : Processor
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, int, int, const float*, const ProcessContext&) override {}
    int tag = 7;
};

// Does as little as Counting and differs from it only in type, which is all the row lookup test
// needs to tell which row was used.
struct Other final : Processor
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, int, int, const float*, const ProcessContext&) override {}
};

// Pairs an effect id with the end of the class name expected for it, without a namespace.
struct ClassFor
{
    const char* effectId;
    const char* className;
};

// Needs one row per catalogue effect, because the test that reads it first compares the two sizes.
// Adding an effect to the catalogue therefore means adding a row here.
const ClassFor processorClasses[] = {
    { "eq", "EqProcessor" }, { "compressor", "CompressorProcessor" }, { "limiter", "LimiterProcessor" },
    { "gate", "GateProcessor" }, { "deesser", "DeEsserProcessor" }, { "delay", "DelayProcessor" },
    { "reverb", "ReverbProcessor" }, { "chorus", "ChorusProcessor" }, { "overdrive", "OverdriveProcessor" },
    { "amp", "AmpProcessor" }, { "tape", "TapeProcessor" }, { "utility", "UtilityProcessor" },
    { "convolution", "ConvolutionProcessor" }, { "pingpong", "PingPongProcessor" }, { "tapeecho", "TapeEchoProcessor" },
    { "tilt", "TiltProcessor" }, { "filter", "FilterProcessor" }, { "autowah", "AutoWahProcessor" },
    { "transient", "TransientProcessor" }, { "multiband", "MultibandProcessor" }, { "flanger", "FlangerProcessor" },
    { "phaser", "PhaserProcessor" }, { "tremolo", "TremoloProcessor" }, { "vibrato", "VibratoProcessor" },
    { "rotary", "RotaryProcessor" }, { "widener", "WidenerProcessor" }, { "distortion", "DistortionProcessor" },
    { "bitcrusher", "BitcrusherProcessor" }, { "pitch", "PitchProcessor" }, { "denoise", "NoiseReductionProcessor" },
    { "autotune", "AutoTuneProcessor" },
};

// Gives the readable name of the runtime class, namespace included. The demangler returns a
// malloc'ed buffer that the caller owns, so it is released with free after the String has copied
// the text; on failure the pointer is null, which free accepts.
juce::String className (const Processor& processor)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle (typeid (processor).name(), nullptr, nullptr, &status);
    // If demangling fails, the raw name is used. For a class qm::EqProcessor that would be
    // N2qm11EqProcessorE under the Itanium ABI, which no longer ends in the class name, so the
    // class test would report it.
    juce::String name (status == 0 && demangled != nullptr ? demangled : typeid (processor).name());
    std::free (demangled);
    return name;
}

} // namespace

TEST (ProcessorFactory, UnknownIdsGiveAPassThrough)
{
    // Near misses count as unknown: a capital letter, a prefix or a leading space must not find
    // the effect, so matching is exact.
    for (const char* id : { "", "no such effect", "Reverb", "quillmere.reverb", " eq" })
    {
        // Even for an unknown id the creator can be called, unlike the result of
        // makeExtraProcessor, which is empty in that case.
        const auto creator = effects::makeProcessor (id);
        ASSERT_TRUE (creator) << id;
        auto processor = creator();
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (typeid (*processor), passThroughType()) << id;

        processor->prepare (44100.0, 64, 2);
        auto buffer = test::fx::noise (3, 64, 0.5f);
        const auto original = buffer;
        const float params[1] = {};
        // Asks for samples 5 to 54 only, but the loops below compare the whole buffer, as a
        // pass-through must leave the samples inside the range alone too.
        processor->process (buffer, 5, 50, params, { 44100.0, 120.0 });
        processor->reset();

        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));

        EXPECT_EQ (processor->getLatencySeconds(), 0.0);
    }
}

TEST (ProcessorFactory, EveryCatalogueEffectGetsIndependentProcessors)
{
    for (const auto& def : effects::allEffects())
    {
        ASSERT_TRUE (def.processorFactory) << def.id;
        // One processor comes through the catalogue entry and one through makeProcessor, and both
        // routes must lead to the same class. Both objects are alive at once, so different
        // addresses prove that they are separate.
        auto a = def.processorFactory();
        auto b = effects::makeProcessor (def.id)();
        ASSERT_NE (a, nullptr) << def.id;
        ASSERT_NE (b, nullptr) << def.id;
        EXPECT_NE (a.get(), b.get());
        EXPECT_EQ (typeid (*a), typeid (*b)) << def.id;

        // A second-set processor comes from the second table, and makeProcessor hands it on.
        if (const auto extra = effects::makeExtraProcessor (def.id))
        {
            // First-set ids give an empty creator and skip this branch.
            const auto made = extra();
            EXPECT_EQ (typeid (*made), typeid (*a)) << def.id;
        }
    }
}

TEST (ProcessorFactory, SecondTableKnowsOnlySecondSetIdsExactly)
{
    // An empty result is how the second table says that an id is not its own; a pass-through here
    // would count as a match and fail.
    for (const char* id : firstSetIds)
        EXPECT_FALSE (effects::makeExtraProcessor (id)) << id;

    for (const char* id : { "", "Widener", " widener", "quillmere.widener", "unknown" })
        EXPECT_FALSE (effects::makeExtraProcessor (id)) << id;
}

TEST (ProcessorFactory, RowsMatchExactlySkipMissingProcessorsAndFirstMatchWins)
{
    // For "a" the first row is skipped because it has no factory, the second gives Counting, and
    // the last is never reached. Without the skip the result would be empty; if the last match
    // won, it would be Other.
    const effects::ProcessorRow rows[] = {
        { "a", nullptr },
        { "a", effects::factory<Counting> },
        { "b", effects::factory<Other> },
        { "a", effects::factory<Other> },
    };

    const auto a = effects::creatorFromRows (rows, "a");
    ASSERT_TRUE (a);
    auto first = a();
    auto second = a();
    EXPECT_EQ (typeid (*first), typeid (Counting));
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (static_cast<Counting&> (*first).tag, 7);

    const auto b = effects::creatorFromRows (rows, "b")();
    EXPECT_EQ (typeid (*b), typeid (Other));
    // "A" differs from "a" only in case, "c" has no row and the empty id matches nothing; all
    // three must give an empty creator, not a pass-through.
    EXPECT_FALSE (effects::creatorFromRows (rows, "A"));
    EXPECT_FALSE (effects::creatorFromRows (rows, "c"));
    EXPECT_FALSE (effects::creatorFromRows (rows, ""));
}

TEST (CatalogueProcessors, EachBuiltProcessorIsTheClassItsEffectNames)
{
    // Equal sizes, together with a successful lookup of each row below, mean that every effect is
    // covered as long as no id appears twice in the table.
    ASSERT_EQ (std::size (processorClasses), effects::allEffects().size());

    for (const auto& [effectId, expectedClass] : processorClasses)
    {
        const auto* def = effects::findEffect (effectId);
        ASSERT_NE (def, nullptr) << effectId;
        const auto processor = def->processorFactory();
        ASSERT_NE (processor, nullptr) << effectId;

        // An effect that still gets the pass-through is let off the name check. For the others
        // only the end of the name is compared, so the namespace in front does not matter.
        if (typeid (*processor) != passThroughType())
            EXPECT_TRUE (className (*processor).endsWith (expectedClass)) << effectId << ": " << className (*processor);
    }
}

// Every effect with its defaults, the pass-through included: only the given samples of the first two channels change.
TEST (CatalogueProcessors, TouchOnlyTheirSamplesAndFirstTwoChannels)
{
    constexpr int blockSize = 256;

    for (const auto& def : effects::allEffects())
    {
        SCOPED_TRACE (def.id.toStdString());

        for (const double sampleRate : test::fx::sampleRates)
        {
            auto processor = def.processorFactory();
            processor->prepare (sampleRate, blockSize, 2);
            const auto params = test::fx::params (def.id);
            const ProcessContext context { sampleRate, 120.0 };

            // Read after prepare, so that it holds for this sample rate.
            const double latency = processor->getLatencySeconds();
            EXPECT_TRUE (std::isfinite (latency));
            EXPECT_GE (latency, 0.0);

            // A count of 0 changes nothing.
            auto buffer = test::fx::noise (4, blockSize + 64, 0.5f);
            // The buffer has 320 samples: 32 in front of the range, 256 in it and 32 behind. This
            // copy is the reference for all the comparisons that follow.
            const auto original = buffer;
            processor->process (buffer, 10, 0, params.data(), context);
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE (identical (buffer, original, c, 0, buffer.getNumSamples())) << "channel " << c;

            // A few blocks inside a larger buffer: samples around the range and channels 2 and 3 stay as they were.
            for (int block = 0; block < 8; ++block)
                processor->process (buffer, 32, blockSize, params.data(), context);

            // Samples 0 to 31 and 288 to 319 are the guard zones around the processed range, 32 to
            // 287.
            for (int c = 0; c < 4; ++c)
            {
                EXPECT_TRUE (identical (buffer, original, c, 0, 32)) << "before the range, channel " << c;
                EXPECT_TRUE (identical (buffer, original, c, 32 + blockSize, 32)) << "after the range, channel " << c;
            }

            EXPECT_TRUE (identical (buffer, original, 2, 0, buffer.getNumSamples()));
            EXPECT_TRUE (identical (buffer, original, 3, 0, buffer.getNumSamples()));

            // The eight calls ran over the same samples, each taking in the output of the one
            // before, so a level that builds up had a chance to show as infinity or NaN.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "channel " << c << " sample " << i;

            // A one-channel buffer is handled on channel 0 alone.
            processor->reset();
            // The processor was prepared for two channels and now gets one, so any access to a
            // second channel would go beyond the buffer.
            auto mono = test::fx::noise (1, blockSize, 0.5f);
            processor->process (mono, 0, blockSize, params.data(), context);
            for (int i = 0; i < blockSize; ++i)
                ASSERT_TRUE (std::isfinite (mono.getSample (0, i))) << "sample " << i;
        }
    }
}
