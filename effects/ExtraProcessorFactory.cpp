#include "effects/ExtraProcessorFactory.h"

namespace qm::effects
{

namespace
{

// The second processor set, tried in this order. To add a processor, include its header
// and set its row to factory<ItsClass>.
const ProcessorRow secondSet[] =
{
    { "convolution", nullptr },
    { "pingpong",    nullptr },
    { "tapeecho",    nullptr },
    { "tilt",        nullptr },
    { "filter",      nullptr },
    { "autowah",     nullptr },
    { "transient",   nullptr },
    { "multiband",   nullptr },
    { "flanger",     nullptr },
    { "phaser",      nullptr },
    { "tremolo",     nullptr },
    { "vibrato",     nullptr },
    { "rotary",      nullptr },
    { "widener",     nullptr },
    { "distortion",  nullptr },
    { "bitcrusher",  nullptr },
    { "pitch",       nullptr },
    { "denoise",     nullptr },
    { "autotune",    nullptr },
};

} // namespace

ProcessorCreator makeExtraProcessor (const juce::String& effectId)
{
    return creatorFromRows (secondSet, effectId);
}

} // namespace qm::effects
