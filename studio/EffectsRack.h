#pragma once

#include "look/DisplayClock.h"
#include "song/Session.h"
#include "studio/EffectPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class Selection;

/** Puts a new plug-in on a chain through add. With a part of a clip selected, the part is first cut
    into a clip of its own and add runs on that clip's chain, all in one undo step; the new clip is
    then selected. Returns the plug-in add made, or null (then nothing was changed). */
eng::Plugin* addToChosenChain (Session&, Selection&, Session::ChainRef,
                               const std::function<eng::Plugin* (Session::ChainRef)>& add);

/** The editor of one effect chain: a row of cards, one per user effect, an "Add effect" card, and
    under the row the panel of the shown built-in effect. The chain follows the selection: the
    master (the "Master" toggle, or no track), the selected clip's own chain (a part is selected, or
    the clip has effects), else the selected track's. Cards are reordered and removed by dragging,
    bypassed and deleted by their icons; effects, chain presets and plug-ins come from the add menu
    or from library drops. Every change is a Session operation, so one undo step each.

    It knows its owner only through the callbacks below, so both windows can host it. It polls the
    song four times a second and reloads when the chain's signature changed, so undo made anywhere
    shows. The shown chain's plug-ins are held until the next reload. Message thread only; the
    session and the selection outlive it. */
class EffectsRack : public juce::Component,
                    public juce::DragAndDropTarget,
                    private juce::ChangeListener
{
public:
    EffectsRack (Session&, Selection&);
    ~EffectsRack() override;

    /** A sentence for the owner's notice line. May be empty. */
    std::function<void (const juce::String&)> onNotice;
    /** The plug-in of a dropped identifier; none when unknown. May be empty (no plug-in drops). */
    std::function<std::unique_ptr<juce::PluginDescription> (const juce::String& identifier)> findPluginType;
    /** Asks the owner to open an external plug-in's editor. May be empty. */
    std::function<void (eng::Plugin&)> onOpenPlugin;
    /** Called once adding a dropped plug-in has returned, whether it loaded or not, so the owner can
        clear the catalogue's loading marker. May be empty. */
    std::function<void()> onPluginLoadReturned;

    /** The chain shown: the master, the selected clip's own chain or the selected track's. */
    Session::ChainRef chosenChain() const;
    /** Reloads the chain, keeps the shown card while it is still there, lays out and repaints. */
    void refresh();
    /** Shows a card's panel (a built-in effect's knobs, or the plug-in window button); null shows none. */
    void showPanel (eng::Plugin*);

    void showAddMenu();
    /** The add menu for the chain shown now: "Chains", then a submenu per category. */
    juce::PopupMenu addMenu();
    /** A card's right-click menu. */
    juce::PopupMenu cardMenu (int card);

    /** The chain and its state in short: what the 4 Hz poll compares. */
    juce::String signature() const;
    /** A card's stripe: by the category's place in the catalogue; dim for anything else. */
    static juce::Colour categoryColour (const eng::Plugin&);

    const juce::Array<eng::Plugin*>& getPlugins() const noexcept    { return plugins; }
    eng::Plugin* getShownPlugin() const noexcept                    { return shownPlugin; }
    EffectPanel* getPanel() const noexcept                          { return panel.get(); }
    juce::TextButton& getMasterButton() noexcept                    { return masterButton; }
    juce::TextButton& getOpenWindowButton() noexcept                { return openWindowButton; }
    juce::Rectangle<int> cardBounds (int card) const;
    juce::Rectangle<int> getAddButtonBounds() const                 { return addButton; }
    int getCardsX() const noexcept                                  { return cardsX; }
    int getCardsY() const noexcept                                  { return cardsY; }
    int getHoverIndex() const noexcept                              { return hoverIndex; }

    /** Runs one poll now, as the clock does. */
    void tickForTesting()                                           { poll(); }

    static constexpr int cardWidth = 150, cardHeight = 46, cardPitch = 158, addWidth = 120, headerHeight = 28;
    static constexpr const char* recordingNotice = "Effects can't be added, removed or moved while recording.";

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    Session& session;
    Selection& selection;
    juce::Array<eng::Plugin*> plugins;
    juce::ReferenceCountedArray<eng::Plugin> references;
    std::unique_ptr<EffectPanel> panel;
    eng::Plugin* shownPlugin = nullptr;
    juce::TextButton masterButton { "Master" }, openWindowButton { "Open plugin window" };
    bool showMaster = false;

    int pressedCard = -1, dropIndex = -1, hoverIndex = -1;
    bool dragging = false, removeOnRelease = false;
    juce::Point<int> dragPosition, grabOffset;

    int cardsX = 0, cardsY = 0, contentWidth = 0, rowHeight = 0;
    juce::Rectangle<int> addButton;
    juce::String lastSignature;

    bool isPartSelected() const;
    int cardAt (juce::Point<int>) const;
    int insertionIndexAt (int x) const;
    bool isOutsideDropZone (juce::Point<int>) const;
    /** Shows the recording notice and says so while the song records. */
    bool refuseWhileRecording();
    void notice (const juce::String&);

    void addBuiltIn (Session::ChainRef, const juce::String& effectId, int index, const juce::String& presetName);
    void addChainPreset (Session::ChainRef, const juce::String& chainName);
    void addDroppedPlugin (Session::ChainRef, const juce::String& identifier, int index);
    void toggleBypass (eng::Plugin*);
    void remove (eng::Plugin*);

    void paintCard (juce::Graphics&, int card) const;
    void paintGhost (juce::Graphics&) const;
    void drawInsertionMarker (juce::Graphics&, int index) const;
    juce::String title() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void poll();

    DisplayClock::Periodic polling { *this, 4, [this] { poll(); } };   // last: the first to go

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsRack)
};
} // namespace qm
