#include <gtest/gtest.h>

#include "effects/EffectCatalogue.h"
#include "effects/ExtraProcessorFactory.h"
#include "effects/ProcessorFactory.h"

#include <typeinfo>

using namespace qm;

namespace
{

const char* const firstSetIds[] = { "eq", "compressor", "limiter", "gate", "deesser", "delay",
                                    "reverb", "chorus", "overdrive", "amp", "tape", "utility" };

const std::type_info& passThroughType()
{
    static const auto probe = effects::makeProcessor ("no such effect")();
    return typeid (*probe);
}

juce::AudioBuffer<float> testSignal (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    juce::Random random (42);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    return buffer;
}

struct Counting final : Processor
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, int, int, const float*, const ProcessContext&) override {}
    int tag = 7;
};

struct Other final : Processor
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, int, int, const float*, const ProcessContext&) override {}
};

} // namespace

TEST (ProcessorFactory, UnknownIdsGiveAPassThrough)
{
    for (const char* id : { "", "no such effect", "Reverb", "quillmere.reverb", " eq" })
    {
        const auto creator = effects::makeProcessor (id);
        ASSERT_TRUE (creator) << id;
        auto processor = creator();
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (typeid (*processor), passThroughType()) << id;

        processor->prepare (44100.0, 64, 2);
        auto buffer = testSignal (3, 64);
        const auto original = buffer;
        const float params[1] = {};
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
        auto a = def.processorFactory();
        auto b = effects::makeProcessor (def.id)();
        ASSERT_NE (a, nullptr) << def.id;
        ASSERT_NE (b, nullptr) << def.id;
        EXPECT_NE (a.get(), b.get());
        EXPECT_EQ (typeid (*a), typeid (*b)) << def.id;

        // A second-set processor comes from the second table, and makeProcessor hands it on.
        if (const auto extra = effects::makeExtraProcessor (def.id))
        {
            const auto made = extra();
            EXPECT_EQ (typeid (*made), typeid (*a)) << def.id;
        }
    }
}

TEST (ProcessorFactory, SecondTableKnowsOnlySecondSetIdsExactly)
{
    for (const char* id : firstSetIds)
        EXPECT_FALSE (effects::makeExtraProcessor (id)) << id;

    for (const char* id : { "", "Widener", " widener", "quillmere.widener", "unknown" })
        EXPECT_FALSE (effects::makeExtraProcessor (id)) << id;
}

TEST (ProcessorFactory, RowsMatchExactlySkipMissingProcessorsAndFirstMatchWins)
{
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
    EXPECT_FALSE (effects::creatorFromRows (rows, "A"));
    EXPECT_FALSE (effects::creatorFromRows (rows, "c"));
    EXPECT_FALSE (effects::creatorFromRows (rows, ""));
}
