/*
 * Mirrors a track's clip elements as Clip objects. Every edit changes the tree first; the list
 * then makes or drops the matching object and sets its track pointer, and the caller gets the
 * object by looking up its element. Since the changes go through the undo manager, undoing them
 * updates the objects the same way.
 */
#include "engine/model/ClipTrack.h"
#include "engine/model/AudioClipBase.h"
#include "engine/core/Engine.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"

namespace qm::eng
{

class ClipTrack::ClipList : public ValueTreeObjectList<Clip>
{
public:
    ClipList (ClipTrack& t) : ValueTreeObjectList<Clip> (t.state), track (t)
    {
        // Called here because the base constructor could not reach the overrides below.
        rebuildObjects();
    }

    ~ClipList() override
    {
        freeObjects();
    }

    bool isSuitableType (const juce::ValueTree& v) const override
    {
        return v.hasType (IDs::AUDIOCLIP) || v.hasType (IDs::MIDICLIP) || v.hasType (IDs::MARKERCLIP);
    }

    juce::ReferenceCountedObjectPtr<Clip> createNewObject (const juce::ValueTree& v) override
    {
        return Clip::createClipForState (track.edit, v);
    }

    void newObjectAdded (Clip* c) override      { c->track = &track; }

    void objectRemoved (Clip* c) override
    {
        // A clip already taken up by another track keeps its new pointer.
        if (c->track == &track)
            c->track = nullptr;
    }

    using ValueTreeObjectList<Clip>::indexOfTree;

    ClipTrack& track;
};

ClipTrack::ClipTrack (Edit& e, const juce::ValueTree& v)
    : Track (e, v), clipList (std::make_unique<ClipList> (*this))
{
}

ClipTrack::~ClipTrack() = default;

const juce::ReferenceCountedArray<Clip>& ClipTrack::getClips() const
{
    return clipList->getObjects();
}

Clip* ClipTrack::findClipForID (EditItemID id) const
{
    for (auto* c : getClips())
        if (c->itemID == id)
            return c;

    return nullptr;
}

bool ClipTrack::canAddClip() const
{
    return getClips().size() < edit.engine.getEngineBehaviour().getEditLimits().maxClipsInTrack;
}

// Also null for an element that still has a parent. Testing for not greater than 0 turns away NaN
// as well.
Clip::Ptr ClipTrack::insertClipState (const juce::ValueTree& clipState, int childIndex)
{
    // A clip of no length can neither be seen nor played: it is never made.
    if (! canAddClip() || clipState.getParent().isValid() || ! ((double) clipState[IDs::length] > 0.0))
        return {};

    auto v = clipState;
    state.addChild (v, childIndex, &edit.getUndoManager());
    // Listeners run inside addChild, so the object exists by now.
    return getClips()[clipList->indexOfTree (v)];
}

// Splitting start 10, length 8, offset 1 at 13 leaves a left part of length 3 and gives a right
// part with start 13, length 5, offset 4.
Clip::Ptr ClipTrack::splitClip (Clip& clip, double time)
{
    auto pos = clip.getPosition();

    if (clip.getClipTrack() != this || time <= pos.getStart() || time >= pos.getEnd())
        return {};

    auto copy = clip.state.createCopy();
    EditItemID::remapIDs (copy, edit);
    copy.setProperty (IDs::start, time, nullptr);
    copy.setProperty (IDs::length, pos.getEnd() - time, nullptr);
    copy.setProperty (IDs::offset, pos.getOffset() + (time - pos.getStart()), nullptr);

    // The fades stay where they were: the fade-in on the left part, the fade-out on the right.
    if (copy.hasProperty (IDs::fadeIn))
        copy.setProperty (IDs::fadeIn, 0.0, nullptr);

    // Inserted before the clip is shortened, so a refusal leaves the clip whole.
    auto right = insertClipState (copy, state.indexOf (clip.state) + 1);

    if (right != nullptr)
    {
        clip.setEnd (time, false);

        if (auto* audio = dynamic_cast<AudioClipBase*> (&clip); audio != nullptr && audio->getFadeOut() != 0.0)
            audio->setFadeOut (0.0);
    }

    return right;
}

void ClipTrack::deleteRegion (TimeRange range)
{
    if (range.isEmpty())
        return;

    // Works on a copy of the list, because splitting and removing change the real one; the copy
    // also keeps each clip alive.
    for (auto c : juce::ReferenceCountedArray<Clip> (getClips()))
    {
        auto pos = c->getPosition();

        if (! pos.time.overlaps (range))
            continue;

        if (pos.getStart() < range.getStart() && pos.getEnd() > range.getEnd())
        {
            // The end moves only once the right part exists, or the material after the range would
            // be lost. Clearing 4..6 from a clip at 0..10 leaves 0..4 and 6..10.
            if (auto right = splitClip (*c, range.getEnd()))
                c->setEnd (range.getStart(), false);
        }
        else if (pos.getStart() < range.getStart())
        {
            c->setEnd (range.getStart(), false);
        }
        else if (pos.getEnd() > range.getEnd())
        {
            // Trims with the content in place: clearing 2..6 from a clip at 4..10 with offset 0
            // gives start 6, length 4, offset 2.
            c->setStart (range.getEnd(), false, false);
        }
        else
        {
            c->removeFromParent();
        }
    }
}

} // namespace qm::eng
