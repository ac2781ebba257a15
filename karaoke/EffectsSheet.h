#pragma once

#include "song/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
class EffectsRack;
class Session;

/** The card over the karaoke song page in which the effects on one take are edited: the studio's
    effects rack on that take's track alone, under a title, with a Done button. Escape, Done or a
    click beside the card ask the owner to close it; every key stays with the sheet while it is open.
    Message thread only; the session outlives it. */
class EffectsSheet : public juce::Component
{
public:
    EffectsSheet (Session&, int track, const juce::String& title, const juce::String& text);
    ~EffectsSheet() override;

    /** Asks the owner to close the sheet; called from the sheet's own handlers. */
    std::function<void()> onDone;

    EffectsRack& getRack() noexcept                     { return *rack; }
    juce::TextButton& getDoneButton() noexcept          { return doneButton; }
    const juce::String& getTitle() const noexcept       { return title; }
    const juce::String& getText() const noexcept        { return text; }

    /** The card within the sheet: at most 1040 x 440, centred, 24 px above the bottom. */
    juce::Rectangle<int> cardBounds() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

private:
    Selection selection;
    std::unique_ptr<EffectsRack> rack;
    juce::TextButton doneButton;
    juce::String title, text;

    juce::Rectangle<int> headerBounds() const;

    JUCE_DECLARE_NON_COPYABLE (EffectsSheet)
};
} // namespace qm
