/*
 * Finds or creates the drum track, places style patterns on it and changes its kit through a menu
 * or a folder chooser. Menu and chooser answer later, so their callbacks hold the track's id and a
 * safe pointer to the target component, then look the index up again before touching the session.
 * Adding drums prefers an existing kit track and makes a new one only if there is none. A track
 * just made is taken to be the last in the session.
 */
#include "drums/panels/DrumTrackFunctions.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumSynth.h"
#include "song/Selection.h"
#include "song/Session.h"

namespace qm
{

juce::Colour trackColour (int index)
{
    static const juce::Colour colours[] = {
        juce::Colour (0xff8b6cff), juce::Colour (0xffff4fa3), juce::Colour (0xff3ddcc0), juce::Colour (0xffffb648),
        juce::Colour (0xff4aa3ff), juce::Colour (0xffc678dd), juce::Colour (0xffff7a59), juce::Colour (0xffa3e635),
    };

    // The mask wraps any index into the eight entries, negative ones included: 9 gives 1 and -1
    // gives 7. It works only while the table has exactly eight colours.
    return colours[index & 7];
}

namespace drumui
{
namespace
{
    constexpr int drumTrackColour = 3;
    constexpr int barsPerStyle = 4;

    // Track positions shift as tracks come and go, so delayed callbacks keep the id and convert it
    // here; -1 means the track is gone.
    int trackIndexForID (Session& session, eng::EditItemID id)
    {
        const auto all = session.tracks();

        for (int i = 0; i < all.size(); ++i)
            if (all.getUnchecked (i)->itemID == id)
                return i;

        return -1;
    }

    /** The last song track, coloured as drum tracks are; the change joins the step that made it. */
    void colourNewDrumTrack (Session& session)
    {
        if (auto* t = session.track (session.trackCount() - 1))
            t->setColour (trackColour (drumTrackColour));
    }

    FolderChooserLaunch& chooserLaunchForTesting()
    {
        static FolderChooserLaunch launch;
        return launch;
    }

    void launchFolderChooser (std::function<void (const juce::File&)> handler)
    {
        // An empty function counts as false, so the real dialog opens unless a replacement was
        // set.
        if (auto& replacement = chooserLaunchForTesting())
        {
            replacement (std::move (handler));
            return;
        }

        // One chooser for the whole program; a new one closes the last.
        static std::unique_ptr<juce::FileChooser> chooser;
        chooser = std::make_unique<juce::FileChooser> ("Choose a folder of drum sounds (kick, snare, hat... in the file names)",
                                                       juce::File::getSpecialLocation (juce::File::userMusicDirectory),
                                                       juce::String(), true, false, nullptr);

        // Returns at once; the static pointer keeps the chooser alive until the user answers.
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [handler = std::move (handler)] (const juce::FileChooser& fc) { handler (fc.getResult()); });
    }
} // namespace

// The selected track wins if it has a kit, then the first track that has one. Returns -1 when
// there is none and none may be or could be made.
int drumTrackFor (Session& session, const Selection& selection, bool allowCreate)
{
    if (selection.track >= 0 && session.hasDrumKit (selection.track))
        return selection.track;

    for (int i = 0; i < session.trackCount(); ++i)
        if (session.hasDrumKit (i))
            return i;

    // The order matters: addDrumTrack runs last, so nothing is added when creation isn't allowed
    // or a recording is running.
    if (! allowCreate || session.isRecording() || session.addDrumTrack ("Drums") == nullptr)
        return -1;

    colourNewDrumTrack (session);
    return session.trackCount() - 1;
}

eng::Clip* addDrumsAt (Session& session, Selection& selection, const juce::String& styleId, int preferredTrack,
                       double positionSeconds, juce::String& error)
{
    if (session.isRecording())
    {
        error = "Drums can't be added while recording.";
        return nullptr;
    }

    // A preferred track without a kit is ignored rather than refused. Creation is off here because
    // addDrums below handles the case of no drum track.
    const auto target = preferredTrack >= 0 && session.hasDrumKit (preferredTrack)
                          ? preferredTrack
                          : drumTrackFor (session, selection, false);

    eng::Clip* clip = nullptr;
    int clipTrack = target;

    if (target < 0)
    {
        clip = session.addDrums (styleId, session.nextFreeBar (-1, positionSeconds), barsPerStyle);

        if (clip != nullptr)
        {
            colourNewDrumTrack (session);
            // The target was -1, so the selection needs the new track's index instead.
            clipTrack = session.trackCount() - 1;
        }
    }
    else
    {
        clip = session.addStylePattern (target, styleId, session.nextFreeBar (target, positionSeconds), barsPerStyle);
    }

    if (clip == nullptr)
    {
        error = "Couldn't add the drums.";
        return nullptr;
    }

    // Reached only with a clip, so a failed attempt leaves the selection as it was.
    selection.selectClip (clip->itemID, clipTrack);
    return clip;
}

void useKitFolder (Session& session, eng::EditItemID trackID, const juce::Component::SafePointer<juce::Component>& target,
                   const juce::File& folder)
{
    // Cancelling the chooser gives an empty file, which isn't a directory, so the kit stays
    // unchanged.
    if (target == nullptr || ! folder.isDirectory())
        return;

    if (const auto index = trackIndexForID (session, trackID); index >= 0)
        session.setDrumKit (index, "folder:" + folder.getFullPathName());
}

// A track without a kit gives an empty menu, which showKitMenu() takes as a sign to show nothing.
juce::PopupMenu kitMenu (Session& session, int track, juce::Component& target)
{
    juce::PopupMenu menu;
    auto* kit = session.drumKitOf (track);

    if (kit == nullptr)
        return menu;

    const auto current = kit->kitId.get();
    const auto trackID = session.track (track)->itemID;
    const juce::Component::SafePointer<juce::Component> safeTarget (&target);

    // The session is captured by reference, so the target is tested before the session is used:
    // once that component is deleted, a late choice does nothing.
    auto setKit = [&session, trackID, safeTarget] (const juce::String& kitId)
    {
        if (safeTarget == nullptr)
            return;

        if (const auto index = trackIndexForID (session, trackID); index >= 0)
            session.setDrumKit (index, kitId);
    };

    menu.addSectionHeader ("Drum kit");

    // The id is copied into the callback, which runs after the loop and its list are gone.
    for (const auto& [id, name] : drums::builtInKits())
        menu.addItem (name, true, id == current, [setKit, kitId = id] { setKit (kitId); });

    // A folder kit isn't among the built-in ones, so it gets a ticked entry of its own; with no
    // action attached, choosing it changes nothing.
    if (current.startsWith ("folder:"))
        menu.addItem (drums::kitDisplayName (current), true, true, nullptr);

    menu.addSeparator();
    menu.addItem ("Load a folder of sounds...", [&session, trackID, safeTarget]
    {
        if (safeTarget == nullptr)
            return;

        // The target is checked before the dialog opens and again in useKitFolder(), because it
        // can disappear while the dialog is up.
        launchFolderChooser ([&session, trackID, safeTarget] (const juce::File& folder)
        {
            useKitFolder (session, trackID, safeTarget, folder);
        });
    });

    return menu;
}

void showKitMenu (Session& session, int track, juce::Component& target)
{
    auto menu = kitMenu (session, track, target);

    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target));
}

void setFolderChooserForTesting (FolderChooserLaunch launch)
{
    // Passing an empty function brings the real dialog back.
    chooserLaunchForTesting() = std::move (launch);
}

} // namespace drumui

} // namespace qm
