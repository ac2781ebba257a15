/*
 * Finds the creator of a second-set processor by effect id. The constant table pairs each id with
 * an instance of the factory template, and the one function hands that table to the row search
 * shared through ProcessorFactory.h. The ids must match those in extendedDefinitions: a misspelt
 * one still compiles, but its effect then gets an empty creator. Since the ids are distinct, row
 * order does not affect which creator is found.
 */
#include "effects/ExtraProcessorFactory.h"

#include "effects/AutoTuneProcessor.h"
#include "effects/AutoWahProcessor.h"
#include "effects/BitcrusherProcessor.h"
#include "effects/ConvolutionProcessor.h"
#include "effects/DistortionProcessor.h"
#include "effects/FilterProcessor.h"
#include "effects/FlangerProcessor.h"
#include "effects/MultibandProcessor.h"
#include "effects/NoiseReductionProcessor.h"
#include "effects/PhaserProcessor.h"
#include "effects/PitchProcessor.h"
#include "effects/PingPongProcessor.h"
#include "effects/RotaryProcessor.h"
#include "effects/TapeEchoProcessor.h"
#include "effects/TiltProcessor.h"
#include "effects/TransientProcessor.h"
#include "effects/TremoloProcessor.h"
#include "effects/VibratoProcessor.h"
#include "effects/WidenerProcessor.h"

namespace qm::effects
{

namespace
{

// The second processor set, tried in this order. To add a processor, include its header
// and set its row to factory<ItsClass>.
const ProcessorRow secondSet[] =
{
    { "convolution", factory<ConvolutionProcessor> },
    { "pingpong",    factory<PingPongProcessor> },
    { "tapeecho",    factory<TapeEchoProcessor> },
    { "tilt",        factory<TiltProcessor> },
    { "filter",      factory<FilterProcessor> },
    { "autowah",     factory<AutoWahProcessor> },
    { "transient",   factory<TransientProcessor> },
    { "multiband",   factory<MultibandProcessor> },
    { "flanger",     factory<FlangerProcessor> },
    { "phaser",      factory<PhaserProcessor> },
    { "tremolo",     factory<TremoloProcessor> },
    { "vibrato",     factory<VibratoProcessor> },
    { "rotary",      factory<RotaryProcessor> },
    { "widener",     factory<WidenerProcessor> },
    { "distortion",  factory<DistortionProcessor> },
    { "bitcrusher",  factory<BitcrusherProcessor> },
    { "pitch",       factory<PitchProcessor> },
    { "denoise",     factory<NoiseReductionProcessor> },
    { "autotune",    factory<AutoTuneProcessor> },
};

} // namespace

// What comes back is a creator, not a processor, so looking up an id does not build one. A caller
// must test the result for emptiness before calling it, since an unknown id is not reported in any
// other way.
ProcessorCreator makeExtraProcessor (const juce::String& effectId)
{
    return creatorFromRows (secondSet, effectId);
}

} // namespace qm::effects
