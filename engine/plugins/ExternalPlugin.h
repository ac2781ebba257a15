#pragma once

#include "engine/plugins/Plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm::eng
{

/** A VST3 plug-in of the edit, hosted through a juce::AudioPluginInstance (type "vst").

    Made on the message thread: the description comes from the known list by the element's
    "identifier" (else by file and name), else from the fields stored in the element, so a song from
    another computer still loads a plug-in installed here. The engine behaviour's gate is asked right
    before the instance is made. A plug-in whose file is gone is missing; one that failed to load or was
    refused has no instance. Without an instance it passes audio through and leaves its element, "state"
    included, exactly as it was loaded.

    Stereo in and out is asked for first; a plug-in that takes fewer channels gets the mean of the
    track's and its one output feeds both, so no channel goes silent. Before "state" is read while no
    device runs the instance (out of every graph, or in a live graph with no device), pending
    parameter changes are handed over by silence: a call of no samples would hand them over to
    plug-ins that ignore them there. The same silence follows the making of the instance and the state
    it restores, so values a plug-in glides to, over blocks or at a control rate, are at rest before a
    render or a device first hears it. It lasts 10 ms, and at least two blocks, of the size and at the
    rate the instance is prepared for: the running device's, else 512 samples at the last device's
    rate (48 kHz before any); in a live graph with no device, the graph's.

    Message thread: creation, the silence (its buffer made there), initialise (buffers made here), the
    base64 "state", latency reports.
    Audio thread: applyToBuffer and reset, which neither allocate nor lock.
    The instance's own reports (any thread) set atomic flags that a message-thread timer picks up: a
    changed parameter or state flushes "state" without undo (so the song knows it changed), a changed
    latency rebuilds the live graph.
*/
class ExternalPlugin : public Plugin,
                       private juce::AudioProcessorListener,
                       private juce::Timer
{
public:
    explicit ExternalPlugin (const PluginCreationInfo&);
    ~ExternalPlugin() override;

    static constexpr const char* xmlTypeName = "vst";

    /** Writes a description's fields into a new plug-in element. */
    static void writeDescription (juce::ValueTree& state, const juce::PluginDescription&);
    /** The description stored in a plug-in element. */
    static juce::PluginDescription readDescription (const juce::ValueTree& state);

    juce::String getPluginType() override               { return xmlTypeName; }
    /** The description's name. */
    juce::String getName() const override               { return desc.name; }

    juce::PluginDescription desc;
    juce::String getIdentifierString() const            { return desc.createIdentifierString(); }

    /** Null when missing, refused or failed. */
    juce::AudioPluginInstance* getAudioPluginInstance() const noexcept  { return instance.get(); }
    /** True only when the plug-in's file is not on this computer. */
    bool isMissing() const noexcept                     { return missing; }
    /** JUCE's text when the instance could not be made (or the gate refused it); empty otherwise. */
    const juce::String& getLoadError() const noexcept   { return loadError; }

    void initialise (const PluginInitialisationInfo&) override;
    void deinitialise() override;
    void reset() override;
    void applyToBuffer (const PluginRenderContext&) override;

    double getLatencySeconds() override;
    double getTailLength() const override;
    bool takesMidiInput() override;
    bool isSynth() override;

    void flushPluginStateToValueTree() override;

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    bool missing = false;
    juce::String loadError;

    double sampleRate = 48000.0;
    int blockSize = 512;
    int reportedLatency = 0;                    // what the last graph build read
    juce::MidiBuffer midiBuffer;
    juce::AudioBuffer<float> scratch;           // for instances whose channels differ from the track's
    std::atomic<bool> stateDirty { false }, latencyDirty { false };

    void findDescription();
    void loadInstance();
    void chooseBusesLayout();
    void restoreState();
    void handOverPendingParameters();
    /** The device's rate and block size, else the engine's defaults: what the instance is made and
        run at out of every graph. */
    PluginInitialisationInfo setupOutOfGraphs() const;
    /** Processes the prepared instance over silence long enough to settle its values. */
    void processSilence (const PluginInitialisationInfo&);
    juce::String stateFromInstance() const;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (ExternalPlugin)
};

} // namespace qm::eng
