/*
 * Shows the effects of the chosen clip, track or master as a row of cards and turns clicks, drags,
 * drops and menu choices into edits on the session. chosenChain decides which chain is meant,
 * refresh copies it into plugins, and painting and hit testing work from that copy, so it must be
 * refreshed after an edit. poll compares signatures to notice changes made elsewhere. While a
 * range is selected, additions pass through addToChosenChain, which puts them on that part of the
 * clip instead of the chain they were given.
 */
#include "studio/EffectsRack.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "effects/Effect.h"
#include "effects/EffectCatalogue.h"
#include "engine/model/Clip.h"
#include "engine/model/Edit.h"
#include "engine/model/Track.h"
#include "engine/plugins/ExternalPlugin.h"
#include "look/DragText.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "plugins/PluginBrowser.h"
#include "song/Selection.h"

namespace qm
{
namespace
{
// Inside a card, a press 115 or more pixels from its left edge hits the icons: the upper 22 pixels
// bypass, the rest deletes. A press becomes a drag after 6 pixels.
constexpr int margin = 12, iconColumn = 115, bypassZoneHeight = 22, dragThreshold = 6;

// The second line of a card. A built-in effect without a preset name reads "Custom", and a plug-in
// that is neither built-in nor external gets an empty line.
juce::String detailText (const eng::Plugin& plugin)
{
    if (auto* effect = dynamic_cast<const Effect*> (&plugin))
    {
        const auto preset = effect->getPresetName();
        return preset.isNotEmpty() ? preset : juce::String ("Custom");
    }

    if (auto* external = dynamic_cast<const eng::ExternalPlugin*> (&plugin))
        return isUnloadedPlugin (external) ? juce::String ("Not installed")
                                           : external->desc.manufacturerName + "  " + PluginBrowser::formatLabel (external->desc);

    return {};
}
} // namespace

// Runs add on ref when no range is selected or the selected clip cannot be found, and otherwise on
// the chain the session supplies for the selected part. Null means nothing was added, which
// callers use to decide whether to show a notice.
eng::Plugin* addToChosenChain (Session& session, Selection& selection, Session::ChainRef ref,
                               const std::function<eng::Plugin* (Session::ChainRef)>& add)
{
    if (selection.rangeStart >= selection.rangeEnd)
        return add (ref);

    auto* clip = eng::findClipForID (*session.edit, selection.clip);

    if (clip == nullptr)
        return add (ref);

    eng::Plugin* added = nullptr;
    // The session returns the part and not the plug-in, so the lambda passes the plug-in out
    // through added. Its bool tells the session whether anything was put on the chain.
    auto* part = session.addEffectToRange (clip, { selection.rangeStart, selection.rangeEnd }, [&] (const Session::ChainRef& chain)
    {
        added = add (chain);
        return added != nullptr;
    });

    if (part == nullptr)
        return nullptr;

    // Selecting the new part lets chosenChain find its effects when the caller refreshes.
    selection.selectClip (part->itemID, selection.track);
    return added;
}

//==============================================================================
EffectsRack::EffectsRack (Session& s, Selection& sel) : session (s), selection (sel)
{
    masterButton.setClickingTogglesState (true);
    masterButton.setWantsKeyboardFocus (false);
    masterButton.setTooltip ("Show the master chain (effects on the whole mix)");
    masterButton.onClick = [this]
    {
        showMaster = masterButton.getToggleState();
        refresh();
    };
    addAndMakeVisible (masterButton);

    openWindowButton.setWantsKeyboardFocus (false);
    openWindowButton.onClick = [this]
    {
        if (shownPlugin != nullptr && onOpenPlugin != nullptr)
            onOpenPlugin (*shownPlugin);
    };
    // Added hidden; showPanel reveals it for an external plug-in that is loaded.
    addChildComponent (openWindowButton);

    selection.addChangeListener (this);
    refresh();
}

EffectsRack::~EffectsRack()
{
    // The selection is held by reference and can outlive the rack, so it must stop calling it.
    selection.removeChangeListener (this);
}

// The master comes first, then the clip, then the track. A default ref stands for the master, and
// track -1 with a clip ID stands for that clip. A clip counts when part of it is selected or it
// has effects of its own, so choosing a plain clip still shows its track's chain.
Session::ChainRef EffectsRack::chosenChain() const
{
    if (showMaster || selection.track < 0)
        return {};

    if (selection.clip.isValid())
    {
        const Session::ChainRef clipChain { -1, selection.clip };

        if (isPartSelected() || ! session.effectsOf (clipChain).isEmpty())
            return clipChain;
    }

    return { selection.track, {} };
}

bool EffectsRack::isPartSelected() const
{
    return selection.rangeStart < selection.rangeEnd;
}

// Sums up what the cards show: the chain, the order, bypass and preset names. A switched-on effect
// whose ID reads 1012, with the preset Warm, adds "|10121Warm", so a change to any of these makes
// the text differ from lastSignature.
juce::String EffectsRack::signature() const
{
    const auto chain = chosenChain();
    auto text = juce::String (chain.track) + chain.clip.toString() + (isPartSelected() ? "r" : "");

    for (auto* plugin : session.effectsOf (chain))
    {
        text << "|" << plugin->itemID.toString() << (session.isEffectBypassed (plugin) ? "0" : "1");

        if (auto* effect = dynamic_cast<Effect*> (plugin))
            text << effect->getPresetName();
    }

    return text;
}

// The colour comes from the category's place in the catalogue's list. External plug-ins and
// categories not in the list, where indexOf gives -1, are dim.
juce::Colour EffectsRack::categoryColour (const eng::Plugin& plugin)
{
    if (auto* effect = dynamic_cast<const Effect*> (&plugin))
        if (const auto index = effects::effectCategories().indexOf (effect->definition->category); index >= 0)
            return trackColour (index);

    return palette::dim;
}

void EffectsRack::refresh()
{
    // The old plug-ins stay referenced until the panel that may show one of them has gone.
    const auto previous = std::exchange (references, {});
    // These are plain pointers; the entries added to references below keep the plug-ins alive
    // until the next refresh, even if the session drops them first.
    plugins = session.effectsOf (chosenChain());

    for (auto* plugin : plugins)
        references.add (plugin);

    // Taken together with the new list, so poll reacts to later changes and not to this one.
    lastSignature = signature();

    // A panel whose plug-in is still in the chain is kept, so reordering or bypassing does not
    // rebuild its knobs. Otherwise the first card is shown, or nothing when the chain is empty, as
    // getFirst then gives null.
    if (shownPlugin == nullptr || ! plugins.contains (shownPlugin))
        showPanel (plugins.getFirst());

    resized();
    repaint();
}

// Null is allowed and clears the panel. A built-in effect gets knobs, a loaded external plug-in
// gets the button for its own window, and anything else gets neither.
void EffectsRack::showPanel (eng::Plugin* plugin)
{
    shownPlugin = plugin;
    panel.reset();
    openWindowButton.setVisible (dynamic_cast<eng::ExternalPlugin*> (plugin) != nullptr && ! isUnloadedPlugin (plugin));

    if (dynamic_cast<Effect*> (plugin) != nullptr)
    {
        panel = std::make_unique<EffectPanel> (session, *plugin);
        addAndMakeVisible (*panel);
    }

    resized();
    repaint();
}

//==============================================================================
bool EffectsRack::refuseWhileRecording()
{
    // True tells the caller to stop; the user has been given the reason by then.
    if (! session.isRecording())
        return false;

    notice (recordingNotice);
    return true;
}

void EffectsRack::notice (const juce::String& text)
{
    if (onNotice != nullptr)
        onNotice (text);
}

// An empty presetName adds the effect without applying a preset. The ref is used for adding when
// no range is selected, and for finding the reason if adding fails.
void EffectsRack::addBuiltIn (Session::ChainRef ref, const juce::String& effectId, int index, const juce::String& presetName)
{
    auto* plugin = addToChosenChain (session, selection, ref, [this, &effectId, index, &presetName] (Session::ChainRef chain)
    {
        // An effect added with a preset is one undo step: undo takes the effect away, not just its preset.
        const auto ownGesture = presetName.isNotEmpty() && ! session.isGestureOpen();

        // When a gesture is already open, the two edits join it and whoever opened it must end it.
        if (ownGesture)
            session.beginGesture ("Add effect");

        auto* added = session.addEffect (chain, effectId, index);

        if (added != nullptr && presetName.isNotEmpty())
            session.applyPreset (added, presetName);

        // A failed add cancels the gesture instead of ending it as a step.
        if (ownGesture)
        {
            if (added != nullptr)
                session.endGesture();
            else
                session.cancelGesture();
        }

        return added;
    });

    if (plugin == nullptr)
        return notice (session.whyCannotAddEffect (ref));

    // The refresh has to come first: it puts the new plug-in in plugins and references, and it may
    // pick the first card itself. showPanel then moves on to the new one.
    refresh();
    showPanel (plugin);
}

void EffectsRack::addChainPreset (Session::ChainRef ref, const juce::String& chainName)
{
    // A chain that adds nothing says nothing.
    addToChosenChain (session, selection, ref, [this, &chainName] (Session::ChainRef chain) -> eng::Plugin*
    {
        // addChain answers yes or no while the helper expects a plug-in, so the chain's last
        // effect stands for success.
        return session.addChain (chain, chainName) ? session.effectsOf (chain).getLast() : nullptr;
    });

    refresh();
}

void EffectsRack::addDroppedPlugin (Session::ChainRef ref, const juce::String& identifier, int index)
{
    // A missing lookup function and an unknown identifier both give null and lead to the same
    // notice.
    const auto description = findPluginType != nullptr ? findPluginType (identifier) : nullptr;

    if (description == nullptr)
        return notice ("That plugin is no longer installed.");

    auto* plugin = addToChosenChain (session, selection, ref, [this, &description, index] (Session::ChainRef chain)
    {
        auto* added = session.addPlugin (chain, *description, index);

        // Called whether or not the plug-in loaded, as soon as the attempt returns.
        if (onPluginLoadReturned != nullptr)
            onPluginLoadReturned();

        return added;
    });

    if (plugin == nullptr)
        return notice (session.whyCannotAddEffect (ref));

    refresh();
    showPanel (plugin);

    if (onOpenPlugin != nullptr)
        onOpenPlugin (*plugin);
}

void EffectsRack::toggleBypass (eng::Plugin* plugin)
{
    // A menu can stay open while the chain changes, so a plug-in that is no longer on a card is
    // ignored. The refresh below runs either way.
    if (! refuseWhileRecording() && plugins.contains (plugin))
        session.setEffectBypassed (plugin, ! session.isEffectBypassed (plugin));

    refresh();
}

void EffectsRack::remove (eng::Plugin* plugin)
{
    // If the removed plug-in was the one shown, the refresh below finds it missing and shows the
    // first card instead.
    if (! refuseWhileRecording() && plugins.contains (plugin))
        session.removeEffect (plugin);

    refresh();
}

//==============================================================================
void EffectsRack::showAddMenu()
{
    if (refuseWhileRecording())
        return;

    // The add button is a painted rectangle and not a component, so its area has to be converted
    // to screen coordinates here.
    addMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (addButton))
                                                       .withMinimumWidth (200));
}

// The chain is fixed when the menu is built: an item chosen later passes on that ref even if
// another track has been selected since. The safe pointer makes the items do nothing once the rack
// has gone.
juce::PopupMenu EffectsRack::addMenu()
{
    const auto ref = chosenChain();
    const juce::Component::SafePointer<EffectsRack> safe (this);
    juce::PopupMenu menu;

    if (! effects::effectChains().empty())
    {
        juce::PopupMenu chains;

        for (const auto& chain : effects::effectChains())
            chains.addItem (chain.name, [safe, ref, name = chain.name]
            {
                if (safe != nullptr)
                    safe->addChainPreset (ref, name);
            });

        menu.addSubMenu ("Chains", chains);
        menu.addSeparator();
    }

    for (const auto& category : effects::effectCategories())
    {
        juce::PopupMenu categoryMenu;

        for (const auto& def : effects::allEffects())
        {
            if (def.category != category)
                continue;

            // Takes a preset name and returns the action for one menu item. The actions run after
            // this loop has ended, so they hold copies of the id and the name. "Default" passes an
            // empty name.
            const auto add = [safe, ref, id = def.id] (const juce::String& preset)
            {
                return [safe, ref, id, preset]
                {
                    if (safe != nullptr)
                        safe->addBuiltIn (ref, id, -1, preset);
                };
            };

            juce::PopupMenu effectMenu;
            effectMenu.addItem ("Default", add ({}));
            effectMenu.addSeparator();

            for (const auto& preset : def.presets)
                effectMenu.addItem (preset.name, add (preset.name));

            categoryMenu.addSubMenu (def.name, effectMenu);
        }

        menu.addSubMenu (category, categoryMenu);
    }

    return menu;
}

// A card number outside the row gives null and so an empty menu. The counted pointer keeps the
// plug-in alive while the menu is open. canEdit is read when the menu is built, and toggleBypass
// and remove ask again because recording may have started since.
juce::PopupMenu EffectsRack::cardMenu (int card)
{
    juce::PopupMenu menu;
    eng::Plugin::Ptr plugin = plugins[card];

    if (plugin == nullptr)
        return menu;

    const juce::Component::SafePointer<EffectsRack> safe (this);
    const auto canEdit = ! session.isRecording();
    menu.addSectionHeader (plugin->getName());
    menu.addItem (session.isEffectBypassed (plugin.get()) ? "Turn on" : "Bypass", canEdit, false, [safe, plugin]
    {
        if (safe != nullptr)
            safe->toggleBypass (plugin.get());
    });
    menu.addSeparator();
    menu.addItem ("Delete effect", canEdit, false, [safe, plugin]
    {
        if (safe != nullptr)
            safe->remove (plugin.get());
    });
    return menu;
}

//==============================================================================
juce::Rectangle<int> EffectsRack::cardBounds (int card) const
{
    return { cardsX + cardPitch * card, cardsY, cardWidth, cardHeight };
}

// The gaps between cards give -1. Indexing plugins with that gives null, which mouseDoubleClick
// relies on.
int EffectsRack::cardAt (juce::Point<int> p) const
{
    for (int i = 0; i < plugins.size(); ++i)
        if (cardBounds (i).contains (p))
            return i;

    return -1;
}

// Picks the gap nearest to x, moving on to the next one 4 pixels before the middle of a pitch.
// Positions left of the row give 0, and those past the last card give the number of cards.
int EffectsRack::insertionIndexAt (int x) const
{
    return juce::jlimit (0, plugins.size(), juce::roundToInt ((x - cardsX + 4) / (double) cardPitch));
}

bool EffectsRack::isOutsideDropZone (juce::Point<int> p) const
{
    // With many cards the add button lies beyond the content width, so the farther edge counts.
    // The zone reaches 24 pixels past the row at the sides and 30 above and below, so a slightly
    // shaky drag does not remove a card.
    const auto right = std::max (cardsX + contentWidth, addButton.getRight());
    const auto zone = juce::Rectangle<int>::leftTopRightBottom (cardsX, cardsY, right, cardsY + rowHeight).expanded (24, 30);
    return ! zone.contains (p);
}

void EffectsRack::mouseDown (const juce::MouseEvent& e)
{
    // Cleared first, so that a press on a gap, an icon or the add button leaves nothing for
    // mouseDrag to pick up.
    pressedCard = -1;
    dropIndex = -1;

    if (addButton.contains (e.getPosition()))
        return showAddMenu();

    const auto card = cardAt (e.getPosition());

    if (card < 0)
        return;

    auto* plugin = plugins[card];
    const auto inCard = e.getPosition() - cardBounds (card).getPosition();

    // Tested before the popup click, so either mouse button works the icons. At x 120, y 22 still
    // bypasses and y 23 deletes.
    if (inCard.x >= iconColumn)
    {
        if (inCard.y > bypassZoneHeight)
            remove (plugin);
        else
            toggleBypass (plugin);
    }
    else if (e.mods.isPopupMenu())
    {
        // Two equal corners make an empty target area, which opens the menu at the pointer.
        cardMenu (card).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenPosition(), e.getScreenPosition() }));
    }
    else
    {
        showPanel (plugin);
        pressedCard = card;
    }
}

void EffectsRack::mouseDrag (const juce::MouseEvent& e)
{
    if (pressedCard < 0)
        return;

    if (! dragging)
    {
        // Applies until the drag has begun; after that, moving back near the start does not end
        // it.
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;

        dragging = true;
        // Measured from where the button went down, not from the current position, so the ghost
        // stays under the point that was grabbed.
        grabOffset = e.getMouseDownPosition() - cardBounds (pressedCard).getPosition();
    }

    dragPosition = e.getPosition();
    removeOnRelease = isOutsideDropZone (dragPosition);
    // Works from the dragged card's left edge plus half a pitch. A card that has not moved lands
    // on one of the two gaps beside it, and mouseUp treats both as no move.
    dropIndex = removeOnRelease ? -1
                                : juce::jlimit (0, plugins.size(),
                                                juce::roundToInt ((dragPosition.x - grabOffset.x - cardsX + cardPitch / 2) / (double) cardPitch));
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void EffectsRack::mouseUp (const juce::MouseEvent&)
{
    // After a plain click on an icon or a gap pressedCard is -1 and this is null. The recording
    // check comes last in the condition below, so the notice appears for a real drop and not for a
    // click.
    auto* plugin = plugins[pressedCard];

    if (dragging && plugin != nullptr && ! refuseWhileRecording())
    {
        if (removeOnRelease)
        {
            const auto name = plugin->getName();

            // The panel refers to the plug-in, so it goes before the plug-in is removed. Clearing
            // shownPlugin lets the refresh below choose another card.
            if (plugin == shownPlugin)
            {
                panel.reset();
                shownPlugin = nullptr;
            }

            if (session.removeEffect (plugin))
                notice ("Removed " + name + ". Ctrl+Z brings it back.");
        }
        else if (dropIndex >= 0)
        {
            // dropIndex counts gaps with the card still in place, and taking it out moves the
            // later cards one to the left. Card 1 dropped in gap 3 goes to 2, and card 3 dropped
            // in gap 1 goes to 1. For card 1, gaps 1 and 2 both give 1, so nothing moves.
            const auto target = dropIndex > pressedCard ? dropIndex - 1 : dropIndex;

            if (target != pressedCard)
                session.moveEffect (plugin, target);
        }
    }

    // Reset on every release, including refused drops, so no ghost or marker stays behind.
    dragging = removeOnRelease = false;
    pressedCard = dropIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    refresh();
}

void EffectsRack::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* plugin = plugins[cardAt (e.getPosition())];

    if (dynamic_cast<eng::ExternalPlugin*> (plugin) != nullptr && onOpenPlugin != nullptr)
        onOpenPlugin (*plugin);
}

//==============================================================================
bool EffectsRack::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts a drag if its description text holds an effect payload; other drags pass over the
    // rack without a marker.
    return dragText::effectPayload (details.description.toString()).has_value();
}

void EffectsRack::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void EffectsRack::itemDragMove (const SourceDetails& details)
{
    // The pointer moves far more often than the gap changes, so repainting waits for a new gap.
    if (const auto index = insertionIndexAt (details.localPosition.x); index != hoverIndex)
    {
        hoverIndex = index;
        repaint();
    }
}

void EffectsRack::itemDragExit (const SourceDetails&)
{
    hoverIndex = -1;
    repaint();
}

void EffectsRack::itemDropped (const SourceDetails& details)
{
    // Read before hoverIndex is cleared, and cleared before the checks below, so the marker goes
    // even when the drop is refused. Without a hover position the effect goes to the end.
    const auto index = hoverIndex >= 0 ? hoverIndex : plugins.size();
    hoverIndex = -1;
    repaint();

    const auto payload = dragText::effectPayload (details.description.toString());

    if (! payload || refuseWhileRecording())
        return;

    const auto ref = chosenChain();
    const auto item = dragText::readPayload (*payload);

    // A chain preset takes no position, so the gap it was dropped on has no effect.
    if (item.kind == dragText::Item::Kind::chain)
        addChainPreset (ref, item.value);
    else if (item.kind == dragText::Item::Kind::plugin)
        addDroppedPlugin (ref, item.value, index);
    else
        addBuiltIn (ref, item.value, index, {});
}

void EffectsRack::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Choosing a track leaves the master view. The button changes silently because showMaster is
    // set here and the refresh follows anyway. With no track selected the view stays as it is.
    if (selection.track >= 0)
    {
        masterButton.setToggleState (false, juce::dontSendNotification);
        showMaster = false;
    }

    refresh();
}

void EffectsRack::poll()
{
    if (signature() != lastSignature)
        refresh();
}

//==============================================================================
void EffectsRack::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto header = std::min (headerHeight, h);
    masterButton.setBounds (w - margin - 70, (header - 22) / 2, 70, 22);

    cardsX = margin;
    cardsY = headerHeight;
    // The two margins take 24 pixels, so a width of 25 leaves 1 and anything narrower gives 0
    // instead of a negative width.
    contentWidth = w < 25 ? 0 : w - 2 * margin;
    rowHeight = juce::jlimit (0, cardHeight, h - headerHeight);
    // Follows the last card, so the layout has to run again whenever the number of cards changes;
    // refresh sees to that.
    addButton = { cardsX + cardPitch * plugins.size(), cardsY, addWidth, cardHeight };

    const auto gapTop = cardsY + rowHeight;
    // The gap below the row is 8 pixels and shrinks when space runs out: with 3 pixels left it is
    // 3, and nothing remains for the panel.
    const auto top = gapTop + juce::jlimit (0, 8, h - gapTop);
    const auto rest = std::max (h - top, 0);

    if (panel != nullptr)
        panel->setBounds (margin, top, std::max (w - 2 * margin, 0), std::max (rest - 6, 0));

    // Has the same top left corner as the panel, as showPanel gives a plug-in one or the other.
    openWindowButton.setBounds (margin, top, juce::jlimit (0, 170, w - 2 * margin), std::min (rest, 30));
}

juce::String EffectsRack::title() const
{
    // The tests follow the order in which chosenChain decides, with the selected part first
    // because it changes where additions go.
    if (isPartSelected())
        return "SELECTED PART: EFFECTS YOU ADD GO ON IT ONLY";

    const auto chain = chosenChain();

    if (chain.clip.isValid())
    {
        auto* clip = eng::findClipForID (*session.edit, chain.clip);
        // The clip may have gone since it was selected; its name is then left blank.
        return "EFFECTS ON THIS PART OF " + (clip != nullptr ? clip->getName().toUpperCase() : juce::String());
    }

    if (chain.track < 0)
        return "MASTER  EFFECTS";

    auto* track = session.track (chain.track);
    return (track != nullptr ? track->getName().toUpperCase() : juce::String()) + "  EFFECTS";
}

void EffectsRack::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    g.fillAll (palette::panel);

    const auto chain = chosenChain();
    const juce::Rectangle<int> headerArea (margin, 0, w - 2 * margin, headerHeight);
    g.setFont (capsFont (9.5f));
    // The accent colour warns that the effects belong to a clip or part and not to the whole
    // track.
    g.setColour (isPartSelected() || chain.clip.isValid() ? palette::accent : palette::faint);
    g.drawText (title(), headerArea, juce::Justification::centredLeft, true);

    if (! plugins.isEmpty() && ! isPartSelected())
    {
        g.setFont (uiFont (10.5f, 0));
        g.setColour (palette::faint);
        g.drawText ("Drag to reorder, drag off to remove, drop new effects between cards",
                    headerArea.withTrimmedRight (masterButton.getWidth() + margin), juce::Justification::centredRight, true);
    }

    // The dragged card leaves its place empty; paintGhost draws it later, on top of the other
    // cards.
    for (int i = 0; i < plugins.size(); ++i)
        if (! (dragging && i == pressedCard))
            paintCard (g, i);

    // This marker is for moving a card within the rack, the next for something dragged in from
    // elsewhere. A card about to be removed gets none.
    if (dragging && ! removeOnRelease && dropIndex >= 0)
        drawInsertionMarker (g, dropIndex);

    if (hoverIndex >= 0)
        drawInsertionMarker (g, hoverIndex);

    const auto add = addButton.toFloat();
    g.setColour (palette::line);
    g.drawRoundedRectangle (add.getX() + 0.5f, add.getY() + 0.5f, 119.0f, 45.0f, 6.0f, 1.0f);
    g.setFont (uiFont (12.0f, 2));
    g.setColour (palette::dim);
    g.drawText ("+  Add effect", addButton, juce::Justification::centred, false);

    if (dragging && plugins[pressedCard] != nullptr)
        paintGhost (g);

    if (plugins.isEmpty())
    {
        const auto sentence = isPartSelected()  ? "Drag an effect here, or double-click one in the library, to put it on just the selected part."
                            : chain.track >= 0 || chain.clip.isValid()
                                                ? "No effects on this track yet. Drag one here from the Effects library on the right, or click Add effect."
                                                : "No effects on the master yet.";
        g.setFont (uiFont (12.0f, 0));
        g.setColour (palette::faint);
        g.drawText (sentence, 0, cardsY + rowHeight + 10, w, 30, juce::Justification::centred, true);
    }
}

void EffectsRack::paintCard (juce::Graphics& g, int card) const
{
    auto* plugin = plugins[card];
    const auto shown = plugin == shownPlugin;
    const auto bypassed = session.isEffectBypassed (plugin);
    const auto cx = (float) cardBounds (card).getX(), cy = (float) cardsY;

    g.setColour (shown ? palette::raisedHover : palette::raised);
    g.fillRoundedRectangle (cx, cy, 150.0f, 46.0f, 6.0f);
    g.setColour (shown ? palette::accent : palette::lineSoft);
    g.drawRoundedRectangle (cx + 0.5f, cy + 0.5f, 149.0f, 45.0f, 6.0f, shown ? 1.5f : 1.0f);

    g.setColour (bypassed ? palette::faint : categoryColour (*plugin));
    g.fillRoundedRectangle (cx, cy + 6.0f, 3.0f, 34.0f, 1.5f);

    g.setFont (uiFont (12.0f, 2));
    g.setColour (bypassed ? palette::faint : palette::text);
    // The text ends 98 pixels into the card, well short of the icon column at 115.
    g.drawText (plugin->getName(), juce::Rectangle<float> (cx + 12.0f, cy + 6.0f, 86.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setFont (uiFont (10.5f, 0));
    g.setColour (isUnloadedPlugin (plugin) ? palette::meterHot : palette::dim);
    g.drawText (detailText (*plugin), juce::Rectangle<float> (cx + 12.0f, cy + 24.0f, 86.0f, 16.0f), juce::Justification::centredLeft, true);

    // The on/off symbol lies between 3 and 17 pixels from the top, inside the bypass zone, and the
    // cross below runs from 28 to 40, inside the delete zone. Moving either means checking the
    // constants mouseDown uses.
    g.setColour (bypassed ? palette::faint : palette::accent);
    g.drawEllipse (cx + 126.0f, cy + 5.0f, 12.0f, 12.0f, 1.6f);
    g.fillRect (cx + 131.2f, cy + 3.0f, 1.6f, 8.0f);

    g.setColour (palette::faint);
    g.drawLine (cx + 126.0f, cy + 28.0f, cx + 138.0f, cy + 40.0f, 1.5f);
    g.drawLine (cx + 138.0f, cy + 28.0f, cx + 126.0f, cy + 40.0f, 1.5f);
}

void EffectsRack::paintGhost (juce::Graphics& g) const
{
    // A pointer at (300, 60) that grabbed the card at (40, 10) puts the ghost's corner at (260,
    // 50).
    const auto origin = (dragPosition - grabOffset).toFloat();
    const juce::Rectangle<float> body (origin.x, origin.y, 150.0f, 46.0f);

    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 14, { 0, 4 }).drawForRectangle (g, body.toNearestInt());
    g.setColour ((removeOnRelease ? palette::record.withAlpha (0.22f) : palette::raisedHover).withMultipliedAlpha (0.97f));
    g.fillRoundedRectangle (body, 6.0f);
    g.setColour (removeOnRelease ? palette::record : palette::accent);
    g.drawRoundedRectangle (body.getX() + 0.5f, body.getY() + 0.5f, 149.0f, 45.0f, 6.0f, 1.5f);

    g.setFont (uiFont (12.0f, 2));
    g.setColour (palette::text);
    g.drawText (plugins[pressedCard]->getName(), body.withTrimmedLeft (12.0f).withTrimmedTop (6.0f).withSize (126.0f, 18.0f),
                juce::Justification::centredLeft, true);

    // Wider than the 86 pixels on a card, since the ghost has no icons to leave room for.
    const auto line = juce::Rectangle<float> (origin.x + 12.0f, origin.y + 24.0f, 126.0f, 16.0f);

    if (removeOnRelease)
    {
        g.setFont (uiFont (10.5f, 2));
        g.setColour (palette::record.brighter (0.3f));
        g.drawText ("Release to remove", line, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (uiFont (10.5f, 0));
        g.setColour (palette::dim);
        g.drawText ("Drop between effects to move", line, juce::Justification::centredLeft, true);
    }
}

void EffectsRack::drawInsertionMarker (juce::Graphics& g, int index) const
{
    // The bar sits just left of the place where card index begins, with a paler band 3 pixels
    // wider on each side. Both start 4 pixels above the cards and end 4 below them: 54 against a
    // card's 46.
    const auto bx = (float) (cardsX + cardPitch * index) - 5.5f;
    g.setColour (palette::accent.withAlpha (0.25f));
    g.fillRoundedRectangle (bx - 3.0f, (float) cardsY - 4.0f, 9.0f, 54.0f, 3.0f);
    g.setColour (palette::accent);
    g.fillRoundedRectangle (bx, (float) cardsY - 4.0f, 3.0f, 54.0f, 1.5f);
}
} // namespace qm
