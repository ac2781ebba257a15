#pragma once

#include "engine/core/EditItemID.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

namespace eng
{
class Clip;
}

class Session;
class Selection;

/** Entry (index AND 7) of the eight track colours, so negative and large indices wrap. */
juce::Colour trackColour (int index);

/** What every drum view of the studio window shares: finding or making the drum track, placing four
    bars of a style, and the kit menu. Message thread only; the only undo steps are the Session's. */
namespace drumui
{
    /** The selected track when it has a drum kit, else the first track that has one; else, when
        allowed and not recording, a new track "Drums" (coloured inside the step that made it).
        -1 when there is none. */
    int drumTrackFor (Session&, const Selection&, bool allowCreate);

    /** Four bars of a style on the preferred drum track (or the selected or first one, or a new
        one) at the bar that holds the position, or at the next free bar after it. Selects the new
        clip; on failure writes the sentence for the user into error and returns null. */
    eng::Clip* addDrumsAt (Session&, Selection&, const juce::String& styleId, int preferredTrack,
                           double positionSeconds, juce::String& error);

    /** Shows the kit menu of a song track next to a component, asynchronously; nothing without a kit. */
    void showKitMenu (Session&, int track, juce::Component& target);

    /** The kit menu's items. Each action holds the track by its id, so a track that moved while the
        menu or the folder chooser was open is still the one changed, and one that went changes
        nothing; none acts once the target component has gone. Empty without a kit. */
    juce::PopupMenu kitMenu (Session&, int track, juce::Component& target);

    /** Sets the track's kit to a chosen folder: only for an existing folder, a track that still
        exists and a target component that still exists. */
    void useKitFolder (Session&, eng::EditItemID track, const juce::Component::SafePointer<juce::Component>& target,
                       const juce::File& folder);

    /** Opens the folder chooser and hands the chosen folder (or the empty file) to the handler. */
    using FolderChooserLaunch = std::function<void (std::function<void (const juce::File&)> handler)>;

    /** Replaces the native chooser's launch (an empty function restores it); tests never open it. */
    void setFolderChooserForTesting (FolderChooserLaunch);
} // namespace drumui

} // namespace qm
