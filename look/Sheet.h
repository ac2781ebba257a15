#pragma once

#include "look/StageLook.h"

namespace qm::stage
{
/** A question card over a stage view: a dark veil over the whole view with one centred card holding
    an icon badge, a title, a body text, optionally one text field, "Cancel" and a primary button.
    It is answered once, through onDone: ok is true for the primary button or Return, false for Cancel
    or Escape, and text is the field's content (empty without a field). Keys and clicks never reach
    the view behind it. Message thread only.

    Build it, add the field if any, set onDone, then hand it to its view. */
class Sheet : public juce::Component
{
public:
    Sheet (const juce::String& icon, const juce::String& title, const juce::String& text,
           const juce::String& okLabel, const juce::String& okIcon);
    ~Sheet() override;

    /** Adds the text field (once); Return starts a new line only in a multi-line one. */
    void addEditor (const juce::String& initialText, const juce::String& placeholder, bool multiLine);

    /** Answers the sheet; only the first answer counts. */
    void finish (bool ok);

    /** The card within the sheet, centred: 228 px high plus the body and the field. */
    juce::Rectangle<int> cardBounds() const;
    juce::TextLayout bodyLayout() const;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    std::function<void (bool ok, const juce::String& text)> onDone;

    static constexpr int singleLineEditorHeight = 44, multiLineEditorHeight = 230;

private:
    friend struct SheetForTesting;

    StageLook look;
    juce::String icon, title, text;
    juce::TextEditor editor;
    int editorHeight = 0;
    juce::TextButton okButton, cancelButton;
    bool finished = false;
    /** The card's shadow, fill and badge as last drawn, for the card at cardPictureCard. */
    juce::Image cardPicture;
    juce::Rectangle<int> cardPictureArea, cardPictureCard;

    void drawCardPicture (juce::Rectangle<int> card);

    JUCE_DECLARE_NON_COPYABLE (Sheet)
};
} // namespace qm::stage
