/*
 * Builds finished clip elements and passes them to insertClipState, which adds them to the track
 * and returns the object made for them. The properties are set without the undo manager while the
 * element is still detached, so adding it is the only undoable action of the insertion itself.
 */
#include "engine/model/AudioTrack.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

namespace qm::eng
{

AudioTrack::AudioTrack (Edit& e, const juce::ValueTree& v)
    : ClipTrack (e, v), pluginList (e, state, PluginList::Owner::forTrack (*this))
{
}

AudioTrack::~AudioTrack() = default;

WaveAudioClip::Ptr AudioTrack::insertWaveClip (const juce::String& clipName, const juce::File& file,
                                               ClipPosition pos, bool deleteExistingClips)
{
    // Checked before the range is cleared, so a track at its limit loses nothing.
    if (! canAddClip())
        return {};

    if (deleteExistingClips)
        deleteRegion (pos.time);

    juce::ValueTree clip (IDs::AUDIOCLIP);
    edit.createNewItemID().writeID (clip, IDs::id, nullptr);
    clip.setProperty (IDs::name, clipName, nullptr)
        .setProperty (IDs::start, pos.getStart(), nullptr)
        .setProperty (IDs::length, pos.getLength(), nullptr)
        .setProperty (IDs::offset, pos.getOffset(), nullptr)
        .setProperty (IDs::source, SourceFileReference::sourceTextFor (edit, file), nullptr);

    return dynamic_cast<WaveAudioClip*> (insertClipState (clip).get());
}

MidiClip::Ptr AudioTrack::insertMIDIClip (const juce::String& clipName, TimeRange range)
{
    juce::ValueTree clip (IDs::MIDICLIP);
    edit.createNewItemID().writeID (clip, IDs::id, nullptr);
    clip.setProperty (IDs::name, clipName, nullptr)
        .setProperty (IDs::start, range.getStart(), nullptr)
        .setProperty (IDs::length, range.getLength(), nullptr)
        .setProperty (IDs::offset, 0.0, nullptr);
    // Added before the insertion, so the MidiClip is made over an element that already has its
    // sequence.
    clip.appendChild (juce::ValueTree (IDs::SEQUENCE), nullptr);

    return dynamic_cast<MidiClip*> (insertClipState (clip).get());
}

VolumeAndPanPlugin* AudioTrack::getVolumePlugin() const
{
    auto& plugins = pluginList.getPlugins();

    // Backwards, so the later of two volume plug-ins is found.
    for (int i = plugins.size(); --i >= 0;)
        if (auto* v = dynamic_cast<VolumeAndPanPlugin*> (plugins.getUnchecked (i).get()))
            return v;

    return nullptr;
}

LevelMeterPlugin* AudioTrack::getLevelMeterPlugin() const
{
    // Forwards, unlike getVolumePlugin: the first meter is found.
    for (auto* p : pluginList.getPlugins())
        if (auto* m = dynamic_cast<LevelMeterPlugin*> (p))
            return m;

    return nullptr;
}

} // namespace qm::eng
