/*
 * Hosts one processor inside an engine plug-in. The constructor ties the definition's parameters
 * to cached values in the state tree, initialise() sizes the buffers, and applyToBuffer() reads
 * the parameters once and walks the block in chunks. For each chunk the input, delayed by the
 * latency, is saved before the processor overwrites the buffer, so that bypass, cross-fade and the
 * non-finite check have something to fall back on. Bypass changes reach the audio thread from the
 * state tree through bypassedMirror.
 */
#include "effects/Effect.h"

#include "effects/Dsp.h"
#include "effects/EffectCatalogue.h"
#include "engine/core/IDs.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qm
{

const juce::Identifier Effect::bypassedProperty ("quillmereBypassed");
const juce::Identifier Effect::presetProperty ("quillmerePreset");

namespace
{
    constexpr int minimumChunk = 64;
    constexpr double crossFadeSeconds = 0.005;

    juce::String valueToText (const juce::String& suffix, const juce::StringArray& choices, float v)
    {
        // A value between two choices goes to the nearest, halves to the even index: 1.5 and 2.5
        // both show choice 2.
        if (! choices.isEmpty())
            return choices[juce::jlimit (0, choices.size() - 1, effects::roundHalfEven (v))];

        const auto number = std::abs (v) >= 100.0f ? juce::String (effects::roundHalfEven (v))
                                                   : juce::String (v, 1);
        return suffix.isEmpty() ? number : number + " " + suffix;
    }

    bool allFinite (const juce::AudioBuffer<float>& buffer, int start, int numSamples, int channels) noexcept
    {
        // A non-finite float has every exponent bit set; adding one to the exponent field then
        // carries into the top bit. Integer operations only, so the loop vectorises.
        std::uint32_t carries = 0;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* x = buffer.getReadPointer (ch, start);

            for (int i = 0; i < numSamples; ++i)
                carries |= (std::bit_cast<std::uint32_t> (x[i]) & 0x7f800000u) + 0x00800000u;
        }

        // Infinity's masked 0x7f800000 becomes 0x80000000, while the largest finite exponent,
        // 0x7f000000, stops at 0x7f800000. A top bit once set survives the OR of later samples.
        return (carries & 0x80000000u) == 0;
    }
}

// The id must name a catalogue entry, as the definition is used at once. The definition member is
// declared before processor and so is set by the time its factory is called.
Effect::Effect (const eng::PluginCreationInfo& info, const juce::String& effectId)
    : eng::Plugin (info),
      definition (effects::findEffect (effectId)),
      processor (definition->processorFactory())
{
    auto* undo = getUndoManager();

    // params and paramCaches are filled in the definition's order, so one index means the same
    // parameter in both, in paramValues and in the array the processor receives.
    for (const auto& spec : definition->params)
    {
        auto cache = std::make_unique<juce::CachedValue<float>> (state, juce::Identifier (spec.id), undo, spec.defaultValue);
        auto param = addParam (spec.id, spec.name, effects::rangeForParam (spec),
                               [suffix = spec.suffix, choices = spec.choices] (float v) { return valueToText (suffix, choices, v); },
                               [] (const juce::String& text) { return text.getFloatValue(); });
        param->attachToCurrentValue (*cache);
        params.push_back (param);
        paramCaches.push_back (std::move (cache));
    }

    // Sized here so that applyToBuffer() can fill it without allocating.
    paramValues.assign (params.size(), 0.0f);
    bypassed.referTo (state, bypassedProperty, undo, false);

    // An engine-level off found in a stored state becomes the effect's own bypass.
    if (! static_cast<bool> (state.getProperty (eng::IDs::enabled, true)))
    {
        bypassed.setValue (true, nullptr);
        state.setProperty (eng::IDs::enabled, true, nullptr);
    }

    // Picks up a bypass already in the state, since the mirror otherwise changes only when the
    // property does.
    bypassedMirror = bypassed.get();
}

Effect::~Effect()
{
    notifyListenersOfDeletion();

    // The parameters are attached to the caches in paramCaches, which are destroyed with this
    // object, so the links are cut first.
    for (auto& p : params)
        p->detachFromCurrentValue();
}

void Effect::setPresetName (const juce::String& name, juce::UndoManager* undo)
{
    state.setProperty (presetProperty, name, undo);
}

juce::String Effect::getPresetName() const
{
    return state.getProperty (presetProperty).toString();
}

void Effect::setBypassed (bool shouldBeBypassed, juce::UndoManager* undo)
{
    bypassed.setValue (shouldBeBypassed, undo);
}

juce::String Effect::getSelectableDescription()     { return getName(); }
juce::String Effect::getPluginType()                { return effects::pluginTypeFor (definition->id); }
juce::String Effect::getName() const                { return definition->name; }

void Effect::initialise (const eng::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    const int chunk = std::max (info.blockSizeSamples, minimumChunk);
    // Cleared before the attempt, so a prepare that throws leaves applyToBuffer() and reset()
    // returning early.
    prepared = false;
    latencySamples = 0;

    try
    {
        processor->prepare (sampleRate, chunk, 2);
        prepared = true;
    }
    catch (...)   // out of memory while building tables: pass audio through until a prepare succeeds
    {
        return;
    }

    // The dry path is delayed by whole samples, so a fractional latency is rounded here: 30.6
    // samples become 31.
    latencySamples = std::max (0, effects::roundHalfAway (processor->getLatencySeconds() * sampleRate));
    // The length of this buffer is also the chunk size that applyToBuffer() uses.
    dryCopy.setSize (2, chunk, false, false, true);

    // Room for a whole chunk beyond the latency: the dry path is written and read a chunk at a time.
    for (auto& line : dryDelay)
        line.setMaximumDelay (latencySamples + chunk);

    bypassGain.reset (static_cast<int> (std::floor (sampleRate * crossFadeSeconds)));
    // Starts at the end value, so playback does not open with a fade; at 48 kHz a later change
    // ramps over 240 samples.
    bypassGain.setCurrentAndTargetValue (bypassedMirror ? 0.0f : 1.0f);
    needsReset = bypassedMirror;
}

void Effect::reset()
{
    if (! prepared)
        return;

    processor->reset();

    for (auto& line : dryDelay)
        line.clear();
}

double Effect::getLatencySeconds()
{
    return pausedForTake || ! prepared ? 0.0 : processor->getLatencySeconds();
}

double Effect::getQuietBeforeRest() const
{
    return processor != nullptr ? processor->getQuietBeforeRest() : -1.0;
}

void Effect::applyToBuffer (const eng::PluginRenderContext& rc)
{
    if (! prepared || rc.destBuffer == nullptr || rc.bufferNumSamples <= 0)
        return;

    if (pausedForTake)
    {
        // The processor misses the audio of the take, so what it still holds is cleared before it
        // runs again.
        needsReset = true;
        return;
    }

    // Setting the target it already has does not restart a ramp, so this can be done on each call.
    bypassGain.setTargetValue (bypassedMirror ? 0.0f : 1.0f);

    for (size_t i = 0; i < params.size(); ++i)
        paramValues[i] = params[i]->getCurrentValue();

    auto& buffer = *rc.destBuffer;
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int chunk = dryCopy.getNumSamples();

    // Splits a block longer than the prepared chunk, which the processor and dryCopy could not
    // hold: 1,000 samples with a chunk of 512 run as 512 and 488.
    for (int done = 0; done < rc.bufferNumSamples; done += chunk)
        processChunk (buffer, rc.bufferStartSample + done, std::min (chunk, rc.bufferNumSamples - done), channels);
}

void Effect::processChunk (juce::AudioBuffer<float>& buffer, int start, int numSamples, int channels)
{
    // Has to come before the processor, which works in place. It also runs while bypassed, so the
    // delayed input has no gap when the effect returns.
    fillDryCopy (buffer, start, numSamples, channels);

    // Noted before the loop below, because the ramp may end inside this chunk; getNextValue() then
    // keeps returning the target.
    const bool ramping = bypassGain.isSmoothing();

    if (! ramping && bypassGain.getTargetValue() == 0.0f)
    {
        replaceWithDry (buffer, start, numSamples, channels);
        needsReset = true;
        return;
    }

    // Clears echoes and filter memory left from before a bypass or pause, once, ahead of the first
    // chunk processed again.
    if (std::exchange (needsReset, false))
        processor->reset();

    processor->process (buffer, start, numSamples, paramValues.data(), { sampleRate, bpm.load() });

    if (ramping)
    {
        for (int j = 0; j < numSamples; ++j)
        {
            // Taken once per sample and shared by the channels, so they fade together; g = 0.25
            // mixes three quarters dry with one quarter processed.
            const float g = bypassGain.getNextValue();

            for (int ch = 0; ch < channels; ++ch)
            {
                auto* out = buffer.getWritePointer (ch, start + j);
                *out = (1.0f - g) * dryCopy.getSample (ch, j) + g * *out;
            }
        }
    }

    if (! allFinite (buffer, start, numSamples, channels))
    {
        // A non-finite value can circulate in feedback or filter memory, so replacing the output
        // alone would not end it.
        processor->reset();
        replaceWithDry (buffer, start, numSamples, channels);
    }
}

void Effect::fillDryCopy (const juce::AudioBuffer<float>& buffer, int start, int numSamples, int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = buffer.getReadPointer (ch, start);
        auto* dry = dryCopy.getWritePointer (ch);

        if (latencySamples == 0)
        {
            std::copy (in, in + numSamples, dry);
            continue;
        }

        // Pushed before reading, so the newest input is available. With latency 64 and chunk 512
        // the line holds 580 samples, and a full chunk needs 64 + 512 - 1 = 575.
        dryDelay[ch].pushBlock (in, numSamples);
        dryDelay[ch].readWholeBlock (dry, numSamples, latencySamples);
    }
}

void Effect::replaceWithDry (juce::AudioBuffer<float>& buffer, int start, int numSamples, int channels) const noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        buffer.copyFrom (ch, start, dryCopy, ch, 0, numSamples);
}

void Effect::restorePluginStateFromValueTree (const juce::ValueTree& other)
{
    for (size_t i = 0; i < definition->params.size(); ++i)
    {
        const juce::Identifier id (definition->params[i].id);

        if (const auto* stored = other.getPropertyPointer (id))
        {
            const auto value = static_cast<float> (*stored);
            auto& cache = *paramCaches[i];

            // An equal value is still written when the property is absent, so a parameter at its
            // default becomes part of this state. Parameters missing from the other state keep
            // their values, and the writes bypass undo.
            if (value != cache.get() || ! state.hasProperty (id))
                cache.setValue (value, nullptr);
        }
    }

    if (const auto* stored = other.getPropertyPointer (bypassedProperty))
        if (static_cast<bool> (*stored) != bypassed.get() || ! state.hasProperty (bypassedProperty))
            bypassed.setValue (static_cast<bool> (*stored), nullptr);

    // Runs after the caches are written, so that the parameters take over the restored values.
    for (auto* p : getAutomatableParameters())
        p->updateFromAttachedValue();
}

void Effect::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Read from the tree: the cached value may not have heard of the change yet.
    if (tree == state && property == bypassedProperty)
        bypassedMirror = static_cast<bool> (state.getProperty (bypassedProperty, false));

    eng::Plugin::valueTreePropertyChanged (tree, property);
}

} // namespace qm
