#pragma once

#include "engine/core/EditItemID.h"
#include "engine/model/ClipPosition.h"

#include <juce_data_structures/juce_data_structures.h>

namespace qm::eng
{

class Edit;
class ClipTrack;
class PluginList;

/** A clip on a track: a view over its AUDIOCLIP, MIDICLIP or MARKERCLIP element. Times in seconds. */
class Clip : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Clip>;

    Clip (Edit&, const juce::ValueTree&);
    ~Clip() override;

    /** The object for a clip element, or null when the element is not a clip. */
    static Ptr createClipForState (Edit&, const juce::ValueTree&);

    Edit& edit;
    juce::ValueTree state;
    const EditItemID itemID;

    juce::String getName() const        { return name.get(); }
    void setName (const juce::String&);

    ClipPosition getPosition() const;
    void setPosition (ClipPosition);

    /** keepLength: the clip moves (offset unchanged); otherwise the end stays and the content stays
        in place (the offset changes by as much as the start). preserveSync with keepLength also keeps
        the content in place. */
    void setStart (double newStart, bool preserveSync, bool keepLength);
    void setEnd (double newEnd, bool preserveSync);
    void setOffset (double newOffset);

    /** The longest the clip can be from offset 0 (the source's length for audio). */
    virtual double getMaximumLength();

    ClipTrack* getClipTrack() const noexcept        { return track; }
    /** Moves the clip's element to another track (through the undo manager); false when it cannot. */
    bool moveTo (ClipTrack&);
    void removeFromParent();

    /** The beat where the content starts (start - offset) and the content beat at an edit time. */
    double getContentStartBeat() const;
    double getContentBeatAtTime (double time) const;

    virtual PluginList* getPluginList() noexcept    { return nullptr; }
    virtual bool canHavePlugins() const noexcept    { return false; }

private:
    friend class ClipTrack;
    ClipTrack* track = nullptr;

protected:
    juce::CachedValue<juce::String> name;
    juce::CachedValue<double> start, length, offset;

    JUCE_DECLARE_NON_COPYABLE (Clip)
};

/** A copy of the clip (new ids) right after it on the same track; null at the track's clip limit. */
Clip::Ptr duplicateClip (Clip&);

} // namespace qm::eng
