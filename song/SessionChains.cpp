/*
 * Changes the plugin chains of tracks and clips, and answers questions about them, the master
 * meters and plugins that failed to load. New plugins go in through insertPlugin, which checks the
 * chain, asks a factory for the plugin and works out its position; addEffect, addPlugin and
 * copyEffects each pass their own factory, and addChain builds on addEffect. Effect indexes count
 * only plugins accepted by isUserEffect, so they differ from positions in the plugin list. Single
 * changes call beginEdit once their other checks have passed, while multi-step changes are wrapped
 * in one gesture.
 */
#include "song/Session.h"

#include "audio/DirectMonitor.h"
#include "drums/DrumKitPlugin.h"
#include "effects/EffectCatalogue.h"
#include "effects/Effect.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/TempoSequence.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "export/LoudnessMeterPlugin.h"

namespace qm
{

namespace
{
// The result is a separate array of non-owning pointers in list order, so a caller can remove
// plugins from the list while walking it, as copyEffects does.
juce::Array<eng::Plugin*> userEffectsOf (const eng::PluginList& list)
{
    juce::Array<eng::Plugin*> effects;

    for (auto* plugin : list)
        if (isUserEffect (plugin))
            effects.add (plugin);

    return effects;
}

// A pasted copy must not share item ids with its original.
void giveNewItemIDs (eng::Edit& edit, juce::ValueTree tree)
{
    // No undo manager is passed: the ids are changed on a detached copy before it becomes a
    // plugin.
    if (tree.hasProperty (eng::IDs::id))
        tree.setProperty (eng::IDs::id, edit.createNewItemID().toVar(), nullptr);

    // A ValueTree is a handle to shared data, so passing children by value still changes the tree
    // itself, down to its deepest nodes.
    for (auto child : tree)
        giveNewItemIDs (edit, child);
}

// With several volume plugins the one furthest down the list wins; null means there is none.
eng::VolumeAndPanPlugin* lastVolumeOf (const eng::PluginList& list)
{
    eng::VolumeAndPanPlugin* found = nullptr;

    for (auto* plugin : list)
        if (auto* volume = dynamic_cast<eng::VolumeAndPanPlugin*> (plugin))
            found = volume;

    return found;
}
} // namespace

// Returns null when the chain is missing or full, the edit can't begin, the factory gives nothing
// or the list doesn't take the plugin. An index outside the current effects, such as -1, means
// append.
eng::Plugin* Session::insertPlugin (const ChainRef& chain, int index, const juce::String& undoName,
                                    std::function<eng::Plugin::Ptr()> factory)
{
    auto* list = pluginList (chain);

    // beginEdit comes last so that a missing or full chain is turned down before an edit starts.
    if (list == nullptr || list->size() >= chainCapacity (chain) || ! beginEdit (undoName))
        return nullptr;

    auto plugin = factory();

    if (plugin == nullptr)
        return nullptr;

    // The fallback position is in front of the first plugin that isn't a user effect, or the end
    // of the list if there is none.
    int position = list->size();

    for (int i = 0; i < list->size(); ++i)
    {
        if (! isUserEffect ((*list)[i]))
        {
            position = i;
            break;
        }
    }

    const auto effects = userEffectsOf (*list);

    // With the list A, B, volume, where A and B are user effects, the fallback is 2. Index 1 gives
    // position 1 and pushes B back; index -1 gives min(1 + 1, 2) = 2, between B and volume.
    if (index >= 0 && index < effects.size())
        position = list->indexOf (effects[index]);
    else if (! effects.isEmpty())
        position = std::min (list->indexOf (effects.getLast()) + 1, position);

    // Runs after the choice above and can only raise the position, so the new plugin lands behind
    // any drum kit in the list, even when a lower index was asked for.
    for (int i = 0; i < list->size(); ++i)
        if (dynamic_cast<DrumKitPlugin*> ((*list)[i]) != nullptr)
            position = std::max (position, i + 1);

    list->insertPlugin (plugin, position);

    // The insert counts as done only if the list really holds the plugin, so callers never get a
    // pointer to one that was left out.
    if (! list->contains (plugin.get()))
        return nullptr;

    // A new effect needs the tempo straight away; this is the same value, the tempo at time 0,
    // that shareTempo writes to existing effects.
    if (auto* effect = dynamic_cast<Effect*> (plugin.get()))
        effect->bpm = edit->getTempoSequence().getTempoAt (0.0).getBpm();

    return plugin.get();
}

eng::Plugin* Session::addEffect (const ChainRef& chain, const juce::String& effectId, int index)
{
    // An unknown id stops here, before insertPlugin can begin an edit.
    if (effects::findEffect (effectId) == nullptr)
        return nullptr;

    return insertPlugin (chain, index, "Add effect", [this, effectId]
    {
        return edit->getPluginCache().createNewPlugin (effects::pluginTypeFor (effectId), {});
    });
}

eng::Plugin* Session::addPlugin (const ChainRef& chain, const juce::PluginDescription& description, int index)
{
    return insertPlugin (chain, index, "Add plugin", [this, description]
    {
        return edit->getPluginCache().createNewPlugin (eng::ExternalPlugin::xmlTypeName, description);
    });
}

bool Session::removeEffect (eng::Plugin* plugin)
{
    // A plugin without an owner list is in no chain, so there is nothing to remove it from.
    if (! isUserEffect (plugin) || plugin->getOwnerList() == nullptr || ! beginEdit ("Remove effect"))
        return false;

    plugin->deleteFromParent();
    return true;
}

// Reorders the state tree rather than the plugin list. newIndex is the wanted place among the user
// effects after the move, and is clamped to the valid range.
bool Session::moveEffect (eng::Plugin* plugin, int newIndex)
{
    if (! isUserEffect (plugin) || plugin->getOwnerList() == nullptr || ! beginEdit ("Move effect"))
        return false;

    auto effects = userEffectsOf (*plugin->getOwnerList());
    const auto target = juce::jlimit (0, effects.size() - 1, newIndex);

    // This also catches a chain with a single effect, so the array still has an entry after the
    // removal below and getLast is valid.
    if (target == effects.indexOf (plugin))
        return true;

    effects.removeFirstMatchingValue (plugin);

    auto parent = plugin->state.getParent();
    // The neighbour is looked up in the state tree because other plugins share the same parent.
    // Moving A to index 2 in A, B, C, volume leaves B, C, so the destination is one past C, which
    // is 3.
    const auto destination = target < effects.size() ? parent.indexOf (effects[target]->state)
                                                     : parent.indexOf (effects.getLast()->state) + 1;
    const auto from = parent.indexOf (plugin->state);
    // Taking the child out shifts later ones down by one, so a forward move subtracts 1. In the
    // example above A goes from 0 to 2, giving B, C, A, volume.
    parent.moveChild (from, from < destination ? destination - 1 : destination, &edit->getUndoManager());
    return true;
}

// Built-in effects keep their own bypassed value, written through the undo manager; other plugins
// are switched with setEnabled. isEffectBypassed must read the same two places.
bool Session::setEffectBypassed (eng::Plugin* plugin, bool bypassed)
{
    if (plugin == nullptr || ! beginEdit (bypassed ? "Bypass effect" : "Enable effect"))
        return false;

    if (auto* effect = dynamic_cast<Effect*> (plugin))
        effect->setBypassed (bypassed, &edit->getUndoManager());
    else
        plugin->setEnabled (! bypassed);

    return true;
}

bool Session::isEffectBypassed (eng::Plugin* plugin) const
{
    if (plugin == nullptr)
        return false;

    if (auto* effect = dynamic_cast<Effect*> (plugin))
        return effect->bypassed.get();

    return ! plugin->isEnabled();
}

bool Session::addChain (const ChainRef& chain, const juce::String& chainName)
{
    const EffectChain* preset = nullptr;

    // The search doesn't stop at a match, so the last of several chains with the same name is
    // used.
    for (const auto& candidate : effects::effectChains())
        if (candidate.name == chainName)
            preset = &candidate;

    if (preset == nullptr || pluginList (chain) == nullptr || isRecording())
        return false;

    // When a gesture is already open, as in setUpKaraoke, the chain joins it and leaves closing or
    // cancelling to whoever opened it.
    const auto ownGesture = ! inGesture;

    if (ownGesture)
        beginGesture ("Add " + preset->name + " chain");

    bool anyAdded = false;

    for (const auto& [effectId, presetName] : preset->entries)
    {
        // An entry that can't be added is skipped and the rest are still tried, so a nearly full
        // chain may receive only part of the preset.
        if (auto* plugin = addEffect (chain, effectId, -1))
        {
            applyPreset (plugin, presetName);
            anyAdded = true;
        }
    }

    // A chain that added nothing leaves no empty step behind.
    if (ownGesture)
    {
        if (anyAdded)
            endGesture();
        else
            cancelGesture();
    }

    return anyAdded;
}

// Replaces the target's user effects with copies of the source's and matches its volume, all in
// one gesture. Copying a track onto itself is refused, since the first step would delete the
// effects to be copied.
bool Session::copyEffects (int sourceTrack, int targetTrack)
{
    auto* source = track (sourceTrack);
    auto* target = track (targetTrack);

    if (source == nullptr || target == nullptr || source == target || isRecording())
        return false;

    beginGesture ("Copy effects");

    // Removing first also frees room, because insertPlugin counts the target's present plugins
    // against its capacity.
    for (auto* plugin : userEffectsOf (target->pluginList))
        removeEffect (plugin);

    for (auto* plugin : userEffectsOf (source->pluginList))
    {
        auto copy = plugin->state.createCopy();
        giveNewItemIDs (*edit, copy);
        // Appending with -1 keeps the copies in source order. The empty second part of the
        // ChainRef selects the track's chain rather than a clip's.
        insertPlugin ({ targetTrack, {} }, -1, "Copy effects",
                      [this, copy] { return edit->getPluginCache().createNewPlugin (copy); });
    }

    auto* sourceVolume = lastVolumeOf (source->pluginList);

    // The level is copied only when both tracks have a volume plugin; pan is left as it was.
    if (auto* targetVolume = lastVolumeOf (target->pluginList); sourceVolume != nullptr && targetVolume != nullptr)
        targetVolume->setVolumeDb (sourceVolume->getVolumeDb());

    endGesture();
    return true;
}

// Cuts the range out of an audio clip and runs addToChain on that piece alone, inside the open
// gesture. Returns the piece, or null if the range is too short, a needed split fails or the
// callback adds nothing.
eng::Clip* Session::addEffectToRange (eng::Clip* clip, eng::TimeRange range,
                                      std::function<bool (const ChainRef&)> addToChain)
{
    if (isRecording() || dynamic_cast<eng::WaveAudioClip*> (clip) == nullptr)
        return nullptr;

    const auto clipRange = clip->getPosition().time;
    const auto s = std::max (range.getStart(), clipRange.getStart());
    // The outer max keeps e from falling below s. For a clip at 10 to 20 s and a range of 22 to 25
    // s, both become 22, and the length check turns it down.
    const auto e = std::max (s, std::min (range.getEnd(), clipRange.getEnd()));

    if (e - s < 0.01)
        return nullptr;

    beginGesture ("Effect on part of a recording");

    auto* middle = clip;

    // An edge within 0.01 s of the clip's own edge isn't split, which avoids tiny leftover clips.
    // For a clip at 10 to 20 s and a range of 12 to 15 s, the first split yields 12 to 20 as
    // middle, and the second trims it to 12 to 15.
    if (s > clipRange.getStart() + 0.01)
        middle = split (*clip, s);

    if (middle != nullptr && clipRange.getEnd() > e + 0.01)
        split (*middle, e);

    if (middle != nullptr && addToChain ({ -1, middle->itemID }))
    {
        endGesture();
        return middle;
    }

    cancelGesture();
    return nullptr;
}

juce::Array<eng::Plugin*> Session::effectsOf (const ChainRef& chain) const
{
    if (auto* list = pluginList (chain))
        return userEffectsOf (*list);

    return {};
}

// Meant for use after a failed add: it repeats insertPlugin's tests for a missing and a full
// chain, and the last text covers whatever else went wrong. It doesn't check whether an add would
// succeed.
juce::String Session::whyCannotAddEffect (const ChainRef& chain) const
{
    if (isRecording())
        return "Effects can't be added while recording.";

    auto* list = pluginList (chain);

    if (list == nullptr)
        return "Select a track first.";

    if (list->size() >= chainCapacity (chain))
        return "This chain is full. Remove an effect to make room.";

    return "That effect couldn't be added.";
}

// Despite being const, this can change the edit: the first call without a meter on the master
// inserts one. The result is null if that insert yields no meter.
eng::LevelMeterPlugin* Session::masterLevelMeter() const
{
    auto& master = edit->getMasterPluginList();

    for (auto* plugin : master)
        if (auto* meter = dynamic_cast<eng::LevelMeterPlugin*> (plugin))
            return meter;

    auto made = master.insertPlugin (edit->getPluginCache().createNewPlugin (eng::LevelMeterPlugin::xmlTypeName, {}), -1);
    return dynamic_cast<eng::LevelMeterPlugin*> (made.get());
}

LoudnessReading Session::loudness() const
{
    LoudnessReading reading;

    if (auto* meter = loudnessMeter())
        reading = meter->getLoudness();

    if (auto volume = edit->getMasterVolumePlugin())
    {
        // A gain change moves loudness by the same number of decibels, so a reading of -20 LUFS
        // with the master at -3 dB is reported as -23.
        const auto db = (double) volume->getVolumeDb();
        reading.momentaryLufs += db;
        reading.shortTermLufs += db;
        reading.integratedLufs += db;
    }

    return reading;
}

// Also false when no audio device is open, in which case setUpKaraoke turns on hearing yourself.
bool Session::outputIsBuiltInSpeaker() const
{
    auto* device = edit->engine.getDeviceManager().deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return false;

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    edit->engine.getDeviceManager().deviceManager.getAudioDeviceSetup (setup);
    return isBuiltInSpeakerName (setup.outputDeviceName);
}

// Null and plugins that aren't external give false, as the cast then yields null.
bool isUnloadedPlugin (const eng::Plugin* plugin)
{
    auto* external = dynamic_cast<const eng::ExternalPlugin*> (plugin);
    return external != nullptr && external->getAudioPluginInstance() == nullptr;
}

// Empty text means there is no problem to report. The causes are tested in order: skipped after a
// crash, not installed, then any other load error. isSkipped may be an empty function.
juce::String pluginProblemText (const eng::Plugin* plugin, const std::function<bool (const juce::String&)>& isSkipped)
{
    if (! isUnloadedPlugin (plugin))
        return {};

    // The reference cast can't throw here, because isUnloadedPlugin has already established the
    // type.
    auto& external = dynamic_cast<const eng::ExternalPlugin&> (*plugin);
    const auto name = external.getName();

    if (isSkipped != nullptr && isSkipped (external.getIdentifierString()))
        return name + " was turned off because it crashed Quillmere while a song was loading. "
                      "Try it again from Audio > Plugins (Try skipped again).";

    if (external.isMissing())
        return name + " isn't installed on this computer. It passes the sound through and keeps its settings.";

    const auto& error = external.getLoadError();
    return name + " couldn't be loaded" + (error.isNotEmpty() ? ": " + error : juce::String ("."))
               + " It passes the sound through.";
}

} // namespace qm
