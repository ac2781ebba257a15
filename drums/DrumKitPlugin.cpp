/*
 * Connects the drum player to the engine: the "kit" property decides which samples are loaded, and
 * incoming MIDI notes decide when they sound. Every kit change, undo included, arrives as a
 * property change that rebuilds the kit and publishes it to the player. The audio callback only
 * drives the player's begin, note and end calls.
 */
#include "drums/DrumKitPlugin.h"
#include "drums/KitLoader.h"

#include <cmath>

namespace qm
{
    namespace
    {
        const juce::Identifier kitProperty ("kit");
    }

    DrumKitPlugin::DrumKitPlugin (const eng::PluginCreationInfo& info)
        : eng::Plugin (info)
    {
        kitId.referTo (state, kitProperty, getUndoManager(), "classic");
        // Builds at the default 48 kHz; initialise rebuilds only if the real rate differs.
        reloadKit();
    }

    DrumKitPlugin::~DrumKitPlugin() = default;

    void DrumKitPlugin::reloadKit()
    {
        // Built here, without any lock; the player swaps it in and the old kits are freed on this thread.
        player.publishKit (drums::loadKit (kitId.get(), sampleRate));
    }

    void DrumKitPlugin::setKit (const juce::String& newKitId)
    {
        // The cached value reads "classic" even when the property is absent, so comparing ids
        // alone would never store an explicit choice of the default.
        if (newKitId == kitId.get() && state.hasProperty (kitProperty))
            return;

        kitId.setValue (newKitId, getUndoManager());
    }

    void DrumKitPlugin::initialise (const eng::PluginInitialisationInfo& info)
    {
        if (std::abs (info.sampleRate - sampleRate) > 0.5 || player.getPublishedKit() == nullptr)
        {
            // Set first, because reloadKit builds the kit at this rate.
            sampleRate = info.sampleRate;
            reloadKit();
        }
    }

    void DrumKitPlugin::reset()
    {
        player.requestReset();
    }

    void DrumKitPlugin::applyToBuffer (const eng::PluginRenderContext& context)
    {
        auto* buffer = context.destBuffer;
        const auto n = context.bufferNumSamples;

        if (buffer == nullptr || n <= 0 || buffer->getNumChannels() < 1)
            return;

        auto* left = buffer->getWritePointer (0, context.bufferStartSample);
        auto* right = buffer->getNumChannels() > 1 ? buffer->getWritePointer (1, context.bufferStartSample) : left;

        if (! player.beginBlock (left, right, n))
            return;

        if (const auto* midi = context.bufferForMidiMessages)
        {
            // Handled before the notes, so the hits of this block are not faded with the old ones.
            if (midi->isAllNotesOff)
                player.allNotesOff();

            // Note-offs are ignored, as each hit plays its sample to the end unless it is faded or
            // its voice is stolen.
            for (const auto& message : *midi)
                if (message.isNoteOn())
                    if (const auto lane = DrumKitPlayer::laneForNote (message.getNoteNumber()))
                        player.noteOn (*lane, message.getVelocity(),
                                       DrumKitPlayer::samplePosition (message.getTimeStamp(), sampleRate, n));
        }

        player.endBlock();
    }

    void DrumKitPlugin::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
    {
        if (tree == state && property == kitProperty)
        {
            // The cached value may not have seen this change yet, and reloadKit reads it.
            kitId.forceUpdateOfCachedValue();
            reloadKit();
        }

        eng::Plugin::valueTreePropertyChanged (tree, property);
    }
}
