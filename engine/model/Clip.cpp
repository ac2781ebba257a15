/*
 * Presents a clip's element as a position with start, length and offset, limited on writing and
 * again on reading. The offset is the point of the content that falls on the clip's start, so
 * start minus offset is where the content begins; trimming and the beat conversions rest on that.
 * Moving and removing change only the tree, and ClipTrack's list keeps the track pointer in step.
 */
#include "engine/model/Clip.h"
#include "engine/core/IDs.h"
#include "engine/core/ValueRules.h"
#include "engine/model/ClipTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/MarkerClip.h"
#include "engine/model/MidiClip.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/WaveAudioClip.h"

namespace qm::eng
{

Clip::Clip (Edit& e, const juce::ValueTree& v)
    : edit (e), state (v), itemID (EditItemID::fromProperty (v, IDs::id))
{
    auto* um = &edit.getUndoManager();
    name.referTo (state, IDs::name, um);
    start.referTo (state, IDs::start, um, 0.0);
    length.referTo (state, IDs::length, um, 0.0);
    offset.referTo (state, IDs::offset, um, 0.0);
}

Clip::~Clip() = default;

// Has to cover each type that ClipTrack's list accepts, or the list would be handed a null object.
Clip::Ptr Clip::createClipForState (Edit& edit, const juce::ValueTree& v)
{
    if (v.hasType (IDs::AUDIOCLIP))   return new WaveAudioClip (edit, v);
    if (v.hasType (IDs::MIDICLIP))    return new MidiClip (edit, v);
    if (v.hasType (IDs::MARKERCLIP))  return new MarkerClip (edit, v);

    return {};
}

void Clip::setName (const juce::String& newName)    { name = newName; }

namespace
{
    double limitLength (double seconds)     { return valueRules::time (seconds); }

    // May be negative: at offset -2 the content begins 2 seconds after the clip's start.
    double limitOffset (double seconds)
    {
        return valueRules::limited (seconds, -valueRules::maximumTime, valueRules::maximumTime, 0.0);
    }
}

ClipPosition Clip::getPosition() const
{
    return { TimeRange::withLength (valueRules::time (start.get()), limitLength (length.get())), limitOffset (offset.get()) };
}

void Clip::setPosition (ClipPosition pos)
{
    start = valueRules::time (pos.getStart());
    length = limitLength (pos.getLength());
    offset = limitOffset (pos.getOffset());
}

// Take start 10, length 4, offset 1 and a new start of 12. Trimming gives length 2 and offset 3;
// keepLength gives length 4 and offset 1, or offset 3 with preserveSync.
void Clip::setStart (double newStart, bool preserveSync, bool keepLength)
{
    auto pos = getPosition();
    auto delta = newStart - pos.getStart();

    if (keepLength)
    {
        start = valueRules::time (newStart);

        if (preserveSync)
            offset = limitOffset (pos.getOffset() + delta);

        return;
    }

    auto newLength = limitLength (pos.getEnd() - newStart);
    offset = limitOffset (pos.getOffset() + delta);
    start = valueRules::time (newStart);
    length = newLength;
}

void Clip::setEnd (double newEnd, bool)
{
    length = limitLength (newEnd - getPosition().getStart());
}

void Clip::setOffset (double newOffset)
{
    offset = limitOffset (newOffset);
}

double Clip::getMaximumLength()
{
    return std::numeric_limits<double>::max() / 4.0;
}

bool Clip::moveTo (ClipTrack& target)
{
    if (track == &target)
        return true;

    // Refused before the element is detached, so a failed move leaves the clip in place.
    if (! target.canAddClip() || &target.edit != &edit)
        return false;

    auto* um = &edit.getUndoManager();
    // Removing the element makes the track's list drop this object, perhaps its last reference, so
    // only locals are used from there on.
    auto keepAlive = state;
    auto parent = state.getParent();

    if (parent.isValid())
        parent.removeChild (state, um);

    target.state.appendChild (keepAlive, um);
    return true;
}

void Clip::removeFromParent()
{
    auto parent = state.getParent();

    if (parent.isValid())
        parent.removeChild (state, &edit.getUndoManager());
}

double Clip::getContentStartBeat() const
{
    auto pos = getPosition();
    // At a steady 120 bpm, start 10 and offset 4 put the content start at 6 seconds, beat 12; time
    // 10 is then content beat 8.
    return edit.getTempoSequence().toBeats (pos.getStart() - pos.getOffset());
}

double Clip::getContentBeatAtTime (double time) const
{
    return edit.getTempoSequence().toBeats (time) - getContentStartBeat();
}

Clip::Ptr duplicateClip (Clip& clip)
{
    auto* track = clip.getClipTrack();

    if (track == nullptr)
        return {};

    auto copy = clip.state.createCopy();
    EditItemID::remapIDs (copy, clip.edit);
    // Next in element order, not in time: the copy has the same start as the original.
    return track->insertClipState (copy, track->state.indexOf (clip.state) + 1);
}

} // namespace qm::eng
