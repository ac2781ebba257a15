#include "effects/ProcessorFactory.h"

#include "effects/AmpProcessor.h"
#include "effects/ChorusProcessor.h"
#include "effects/CompressorProcessor.h"
#include "effects/DeEsserProcessor.h"
#include "effects/DelayProcessor.h"
#include "effects/EqProcessor.h"
#include "effects/ExtraProcessorFactory.h"
#include "effects/GateProcessor.h"
#include "effects/LimiterProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ReverbProcessor.h"
#include "effects/TapeProcessor.h"
#include "effects/UtilityProcessor.h"

namespace qm::effects
{

namespace
{

// Leaves the audio untouched: the processor of an effect that has no DSP of its own.
struct PassThrough final : Processor
{
    void prepare (double, int, int) override {}
    void process (juce::AudioBuffer<float>&, int, int, const float*, const ProcessContext&) override {}
};

// The first processor set, tried in this order. To add a processor, include its header
// and set its row to factory<ItsClass>.
const ProcessorRow firstSet[] =
{
    { "eq",         factory<EqProcessor> },
    { "compressor", factory<CompressorProcessor> },
    { "limiter",    factory<LimiterProcessor> },
    { "gate",       factory<GateProcessor> },
    { "deesser",    factory<DeEsserProcessor> },
    { "delay",      factory<DelayProcessor> },
    { "reverb",     factory<ReverbProcessor> },
    { "chorus",     factory<ChorusProcessor> },
    { "overdrive",  factory<OverdriveProcessor> },
    { "amp",        factory<AmpProcessor> },
    { "tape",       factory<TapeProcessor> },
    { "utility",    factory<UtilityProcessor> },
};

} // namespace

ProcessorCreator creatorFromRows (const ProcessorRow* rows, size_t numRows, const juce::String& effectId)
{
    for (size_t i = 0; i < numRows; ++i)
        if (rows[i].makeCreator != nullptr && effectId == rows[i].effectId)
            return rows[i].makeCreator();

    return {};
}

ProcessorCreator makeProcessor (const juce::String& effectId)
{
    if (auto creator = creatorFromRows (firstSet, effectId))
        return creator;

    if (auto creator = makeExtraProcessor (effectId))
        return creator;

    return factory<PassThrough>();
}

} // namespace qm::effects
