/*
 * Finds, numbers and creates the markers of an edit. Nothing is cached: the list is gathered
 * afresh from the marker track on every call, so numbering follows the current clips.
 */
#include "engine/model/MarkerManager.h"
#include "engine/core/IDs.h"
#include "engine/model/Edit.h"
#include "engine/model/MarkerTrack.h"

namespace qm::eng
{

MarkerManager::MarkerManager (Edit& e) : edit (e) {}

juce::ReferenceCountedArray<MarkerClip> MarkerManager::getMarkers() const
{
    juce::ReferenceCountedArray<MarkerClip> markers;

    if (auto* track = edit.getMarkerTrack())
        for (auto* c : track->getClips())
            if (auto* m = dynamic_cast<MarkerClip*> (c))
                markers.add (m);

    return markers;
}

int MarkerManager::getNextUniqueID() const
{
    // Starting at 0 makes the first number 1; markers 2 and 7 give 8, so gaps are not refilled.
    int highest = 0;

    for (auto* m : getMarkers())
        highest = juce::jmax (highest, m->getMarkerID());

    return highest + 1;
}

MarkerClip::Ptr MarkerManager::createMarker (int number, double time, double length)
{
    auto* track = edit.ensureMarkerTrack();

    if (track == nullptr)
        return {};

    // The clip is filled in without undo while still detached; it joins the edit only when
    // insertClipState receives it complete.
    juce::ValueTree clip (IDs::MARKERCLIP);
    edit.createNewItemID().writeID (clip, IDs::id, nullptr);
    clip.setProperty (IDs::name, juce::String (number), nullptr)
        .setProperty (IDs::start, time, nullptr)
        .setProperty (IDs::length, juce::jmax (0.0, length), nullptr)
        .setProperty (IDs::offset, 0.0, nullptr)
        .setProperty (IDs::markerID, number, nullptr);

    return dynamic_cast<MarkerClip*> (track->insertClipState (clip).get());
}

} // namespace qm::eng
