#pragma once

#include "engine/core/EditItemID.h"
#include "engine/core/TimeRange.h"
#include "engine/plugins/AutomatableParameter.h"
#include "engine/plugins/MidiMessageArray.h"
#include "engine/plugins/Selectable.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace qm::eng
{

class Edit;
class Engine;
class PluginList;
class Track;
class Clip;

/** What a plug-in is made from: its edit, its state element and whether it is brand new. */
struct PluginCreationInfo
{
    Edit& edit;
    juce::ValueTree state;
    bool isNewPlugin = false;
};

/** The rate and largest block a plug-in is prepared for. */
struct PluginInitialisationInfo
{
    double sampleRate = 48000.0;
    int blockSizeSamples = 512;
};

/** One block of processing: audio in place in the destination, MIDI timed in seconds from the block start. */
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr;
    int bufferStartSample = 0;
    int bufferNumSamples = 0;
    MidiMessageArray* bufferForMidiMessages = nullptr;
    TimeRange editTime;
    bool isPlaying = false;
    bool isRendering = false;
};

/** The base of every plug-in of an edit: a reference-counted view over its PLUGIN element. */
class Plugin : public juce::ReferenceCountedObject,
               public Selectable,
               protected juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Plugin>;
    using Array = juce::ReferenceCountedArray<Plugin>;

    explicit Plugin (const PluginCreationInfo&);
    ~Plugin() override;

    Edit& edit;
    Engine& engine;
    juce::ValueTree state;
    const EditItemID itemID;

    //==============================================================================
    virtual juce::String getPluginType() = 0;
    virtual juce::String getName() const = 0;
    juce::String getSelectableDescription() override    { return getName(); }

    /** Called on the message thread, never while applyToBuffer runs. */
    virtual void initialise (const PluginInitialisationInfo&) {}
    virtual void deinitialise() {}
    virtual void reset() {}
    /** Processes in place; the default passes audio through. */
    virtual void applyToBuffer (const PluginRenderContext&) {}

    virtual double getLatencySeconds()                  { return 0.0; }
    virtual double getTailLength() const                { return 0.0; }
    virtual bool takesMidiInput()                       { return false; }
    virtual bool isSynth()                              { return false; }
    virtual bool producesAudioWhenNoAudioInput()        { return isSynth(); }
    /** How long the plug-in's output can stay silent after silent input while sound it was given still
        waits inside it (its longest delay), in seconds; negative when skipping its silent blocks could
        change what it plays later (it may sound by itself, or keeps a clock). A track whose chain has
        put out only silence for that long stops running the chain until sound comes again. */
    virtual double getQuietBeforeRest() const           { return -1.0; }
    virtual int getNumOutputChannelsGivenInputs (int numInputChannels)   { return juce::jmin (numInputChannels, 2); }
    virtual void getChannelNames (juce::StringArray* ins, juce::StringArray* outs);

    /** Adopts the values of another state tree (the tree stays this plug-in's own). */
    virtual void restorePluginStateFromValueTree (const juce::ValueTree&) {}
    /** Writes whatever the plug-in keeps outside its state into it (before saving). */
    virtual void flushPluginStateToValueTree() {}

    /** Initialises only when the rate or block size differ from the last call. */
    void baseClassInitialise (const PluginInitialisationInfo&);
    void baseClassDeinitialise();
    bool isInitialised() const noexcept                 { return initialised; }

    /** Graph builder and graphs, message thread: the last graph to let go deinitialises the plug-in,
        so it releases what it holds for processing. */
    void addGraphUse() noexcept                         { ++graphUses; }
    void removeGraphUse();

    //==============================================================================
    /** Atomic read of "enabled", safe on the audio thread. */
    bool isEnabled() const noexcept                     { return enabledAtomic.load (std::memory_order_relaxed); }
    void setEnabled (bool);

    PluginList* getOwnerList() const noexcept           { return ownerList; }
    Track* getOwnerTrack() const;
    Clip* getOwnerClip() const;
    /** Removes the plug-in from its list through the undo manager. */
    void deleteFromParent();

    juce::UndoManager* getUndoManager() const noexcept;

    AutomatableParameter::Ptr addParam (const juce::String& paramID, const juce::String& name,
                                        juce::NormalisableRange<float>,
                                        std::function<juce::String (float)> valueToText = {},
                                        std::function<float (const juce::String&)> textToValue = {});
    const juce::ReferenceCountedArray<AutomatableParameter>& getAutomatableParameters() const noexcept   { return parameters; }
    AutomatableParameter::Ptr getAutomatableParameterByID (const juce::String&) const;

protected:
    /** Derived classes that override this pass the call on. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

private:
    friend class PluginList;
    PluginList* ownerList = nullptr;

    juce::CachedValue<bool> enabled;
    std::atomic<bool> enabledAtomic { true };
    juce::ReferenceCountedArray<AutomatableParameter> parameters;
    PluginInitialisationInfo lastInitialisation;
    bool initialised = false;
    int graphUses = 0;

    JUCE_DECLARE_NON_COPYABLE (Plugin)
};

} // namespace qm::eng
