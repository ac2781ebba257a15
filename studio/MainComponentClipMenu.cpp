/*
 * Builds the context menu for a clip, a track or the empty area, and carries out what is picked
 * from it. The menu is shown asynchronously, so an action runs later, when the window, song, clip
 * or track may be gone; it holds a SafePointer, with an id or index where it needs one, and looks
 * the rest up again. Command items act on the current selection, while the other items carry their
 * own target. Clip edits and adding a drum track are greyed out while recording.
 */
#include "studio/MainComponent.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "engine/model/AudioClipBase.h"
#include "song/UndoGesture.h"
#include "studio/ArrangeView.h"

namespace qm
{
namespace
{
struct Fade { const char* name; double seconds; };
constexpr Fade fadeLengths[] { { "None", 0.0 }, { "Short (10 ms)", 0.01 }, { "Medium (100 ms)", 0.1 }, { "Long (1 s)", 1.0 } };
constexpr int clipGains[] { 6, 3, 0, -3, -6, -12 };
// The position in this list is also the index given to trackColour, so the order must match that
// palette. Counting from 0, Violet is 0, Pink 1, Teal 2 and Amber 3, which is the constant below.
constexpr const char* colourNames[] { "Violet", "Pink", "Teal", "Amber", "Blue", "Lilac", "Coral", "Lime" };
constexpr int amber = 3;

juce::String gainLabel (int db)
{
    // 6 becomes "+6 dB", while 0 and -3 give "0 dB" and "-3 dB": the minus comes with the number.
    return (db > 0 ? "+" : "") + juce::String (db) + " dB";
}
} // namespace

void MainComponent::showContextMenu (eng::Clip* clip, int track, double)
{
    if (session == nullptr)
        return;

    contextMenuFor (clip, track).showMenuAsync (juce::PopupMenu::Options().withMinimumWidth (220).withMousePosition());
}

juce::PopupMenu MainComponent::contextMenuFor (eng::Clip* clip, int track)
{
    juce::PopupMenu menu;

    if (session == nullptr)
        return menu;

    const bool notRecording = ! session->isRecording();

    // A clip wins over its track; an index with no track behind it falls through to the empty-area
    // entries.
    if (clip != nullptr)
        addClipEntries (menu, *clip, notRecording);
    else if (session->track (track) != nullptr)
        addTrackEntries (menu, track);
    else
        addEmptyAreaEntries (menu, notRecording);

    return menu;
}

// Wraps a clip edit so that it can wait in an open menu. It keeps the clip's id, not the pointer:
// if the clip has been deleted by the time the item is picked, the lookup gives null and nothing
// happens.
std::function<void()> MainComponent::clipAction (eng::EditItemID clipID, std::function<void (Session&, eng::Clip&)> action)
{
    return [safe = SafePointer<MainComponent> (this), clipID, action = std::move (action)]
    {
        if (safe == nullptr || safe->session == nullptr)
            return;

        if (auto* clip = eng::findClipForID (*safe->session->edit, clipID))
            action (*safe->session, *clip);
    };
}

void MainComponent::addClipEntries (juce::PopupMenu& menu, eng::Clip& clip, bool notRecording)
{
    menu.addSectionHeader (clip.getName());
    // These commands look at the selection, not at the clip argument, so the two must agree when
    // the menu is used.
    menu.addCommandItem (&commands, splitCommand);
    menu.addCommandItem (&commands, duplicateCommand);
    menu.addCommandItem (&commands, moveByCommand);

    if (auto* audio = dynamic_cast<eng::AudioClipBase*> (&clip))
    {
        juce::PopupMenu fadeIn, fadeOut, gain;

        for (const auto& fade : fadeLengths)
        {
            const auto length = fade.seconds;
            // The tick allows just under 1 ms either way: 0.1004 s still ticks Medium, and 0.05 s
            // ticks nothing.
            fadeIn.addItem (fade.name, notRecording, std::abs (audio->getFadeIn() - length) < 0.001,
                            clipAction (clip.itemID, [length] (Session& s, eng::Clip& c)
                            {
                                // setFades takes both ends, so the other one is read back when the
                                // item is picked, not when the menu was built.
                                s.setFades (c, length, static_cast<eng::AudioClipBase&> (c).getFadeOut());
                            }));
            fadeOut.addItem (fade.name, notRecording, std::abs (audio->getFadeOut() - length) < 0.001,
                             clipAction (clip.itemID, [length] (Session& s, eng::Clip& c)
                             {
                                 s.setFades (c, static_cast<eng::AudioClipBase&> (c).getFadeIn(), length);
                             }));
        }

        for (const auto db : clipGains)
            gain.addItem (gainLabel (db), notRecording, std::abs (audio->getGainDB() - (float) db) < 0.05f,
                          clipAction (clip.itemID, [db] (Session& s, eng::Clip& c) { s.setClipGain (c, (float) db); }));

        menu.addSeparator();
        menu.addSubMenu ("Fade in", fadeIn, notRecording);
        menu.addSubMenu ("Fade out", fadeOut, notRecording);
        menu.addSubMenu ("Gain", gain, notRecording);
    }

    // A single take leaves nothing to choose. Labels count from 1 and indices from 0, so "Take 2"
    // chooses index 1.
    if (const auto takes = session->takeCount (&clip); takes > 1)
    {
        juce::PopupMenu takeMenu;
        const auto current = session->currentTake (&clip);

        for (int i = 0; i < takes; ++i)
            takeMenu.addItem ("Take " + juce::String (i + 1), notRecording, i == current,
                              clipAction (clip.itemID, [i] (Session& s, eng::Clip& c) { s.chooseTake (&c, i); }));

        menu.addSeparator();
        menu.addSubMenu ("Takes (" + juce::String (takes) + ")", takeMenu, notRecording);
    }

    menu.addSeparator();
    menu.addCommandItem (&commands, deleteCommand, "Delete recording");
}

void MainComponent::addTrackEntries (juce::PopupMenu& menu, int track)
{
    // Must come before the command items are added: mute, solo, arm and delete take their state
    // and their target from selection.track, not from this argument.
    selection.selectTrack (track);
    auto* t = session->track (track);
    menu.addSectionHeader (t->getName());

    menu.addItem ("Rename", [safe = SafePointer<MainComponent> (this), track]
    {
        if (safe != nullptr && safe->arrangeView != nullptr)
            if (auto* header = safe->arrangeView->header (track))
                header->nameLabel().showEditor();
    });

    juce::PopupMenu colours;

    for (int i = 0; i < (int) std::size (colourNames); ++i)
    {
        juce::PopupMenu::Item item (colourNames[i]);
        item.colour = trackColour (i);
        item.isTicked = t->getColour() == trackColour (i);
        item.action = [safe = SafePointer<MainComponent> (this), track, i]
        {
            if (safe == nullptr || safe->session == nullptr)
                return;

            if (auto* target = safe->session->track (track))
                UndoGesture::directWrite (*safe->session, [target, i] { target->setColour (trackColour (i)); });
        };
        colours.addItem (std::move (item));
    }

    menu.addSubMenu ("Colour", colours);
    menu.addSeparator();
    menu.addCommandItem (&commands, muteCommand);
    menu.addCommandItem (&commands, soloCommand);
    menu.addCommandItem (&commands, armCommand);
    menu.addSeparator();
    menu.addCommandItem (&commands, deleteCommand, "Delete track");
}

void MainComponent::addEmptyAreaEntries (juce::PopupMenu& menu, bool notRecording)
{
    menu.addCommandItem (&commands, addTrackCommand);
    menu.addItem ("Add drum track", notRecording, false, [safe = SafePointer<MainComponent> (this)]
    {
        if (safe == nullptr || safe->session == nullptr)
            return;

        if (auto* drums = safe->session->addDrumTrack ("Drums"))
        {
            // Joins the step that made the track.
            drums->setColour (trackColour (amber));
            // The new track is taken to be the last one.
            safe->selection.selectTrack (safe->session->trackCount() - 1);
            safe->showBottomTab (2);
        }
    });
    menu.addCommandItem (&commands, importAudioCommand);
    menu.addCommandItem (&commands, addMarkerCommand);
}
} // namespace qm
