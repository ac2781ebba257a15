#pragma once

#include "effects/DelayLine.h"
#include "effects/EffectDef.h"
#include "engine/plugins/Plugin.h"

#include <atomic>
#include <memory>
#include <vector>

namespace qm
{

/** The engine plug-in that hosts one built-in effect's processor.

    Around the processor it adds what every built-in effect shares: a bypass that cross-fades over
    5 ms to the input delayed by the processor's latency, a pause while a take is recorded (input
    passes through, no latency), the song tempo for tempo-synced processors, the name of the preset
    last applied, and one automatable parameter per parameter of the definition, stored under the
    parameter's id. A block holding a non-finite sample after processing is replaced by the delayed
    input and the processor starts afresh, so one bad sample cannot silence a bus.

    Message thread: construction, setBypassed, setPresetName, state restores, and the atomic stores
    of pausedForTake and bpm. Audio thread: applyToBuffer, which never allocates or locks; the engine
    never runs it together with initialise or reset. The engine makes effects only through the
    registered types (see EffectRegistration.h).
*/
class Effect : public eng::Plugin
{
public:
    Effect (const eng::PluginCreationInfo&, const juce::String& effectId);
    ~Effect() override;

    /** The catalogue entry; catalogue entries live for the whole run. */
    const EffectDef* const definition;

    /** The user's bypass, stored as "quillmereBypassed": an effect is active while it is false. */
    juce::CachedValue<bool> bypassed;

    /** Set by the session while a take is recorded with low-latency monitoring. */
    std::atomic<bool> pausedForTake { false };

    /** The song tempo in beats per minute, for tempo-synced processors. */
    std::atomic<double> bpm { 120.0 };

    /** Writes "quillmerePreset" through the undo manager (may be null). */
    void setPresetName (const juce::String& name, juce::UndoManager*);
    juce::String getPresetName() const;

    /** Sets the bypass through the undo manager (may be null). */
    void setBypassed (bool shouldBeBypassed, juce::UndoManager*);

    static const juce::Identifier bypassedProperty, presetProperty;

    /** Test seam: runs another processor in place of the definition's (call before initialise). */
    void setProcessorForTesting (std::unique_ptr<Processor> replacement)     { processor = std::move (replacement); }

    //==============================================================================
    juce::String getSelectableDescription() override;
    juce::String getPluginType() override;
    juce::String getName() const override;

    /** Prepares the processor for max (block size, 64) samples. A processor that fails to prepare
        leaves the effect passing audio untouched, with no latency, until an initialise succeeds. */
    void initialise (const eng::PluginInitialisationInfo&) override;
    void deinitialise() override {}
    void reset() override;
    void applyToBuffer (const eng::PluginRenderContext&) override;

    /** 0 while paused or unprepared, otherwise the processor's latency. */
    double getLatencySeconds() override;
    /** The processor's; negative without one. */
    double getQuietBeforeRest() const override;

    /** Adopts the parameters and the bypass of another state; the preset name is not copied. */
    void restorePluginStateFromValueTree (const juce::ValueTree&) override;

protected:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    void processChunk (juce::AudioBuffer<float>&, int start, int numSamples, int channels);
    void fillDryCopy (const juce::AudioBuffer<float>&, int start, int numSamples, int channels) noexcept;
    void replaceWithDry (juce::AudioBuffer<float>&, int start, int numSamples, int channels) const noexcept;

    std::unique_ptr<Processor> processor;
    std::vector<std::unique_ptr<juce::CachedValue<float>>> paramCaches;
    std::vector<eng::AutomatableParameter::Ptr> params;
    std::vector<float> paramValues;

    // Message thread writes (setBypassed, undo, restores), audio thread reads once per block.
    std::atomic<bool> bypassedMirror { false };

    juce::AudioBuffer<float> dryCopy;
    DelayLine dryDelay[2];
    int latencySamples = 0;
    bool needsReset = false;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassGain { 0.0f };
    double sampleRate = 48000.0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (Effect)
};

} // namespace qm
