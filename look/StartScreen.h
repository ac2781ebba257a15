#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The mode chooser: two large cards, Studio and Karaoke, and a small "Setup..." link. */
class StartScreen : public juce::Component
{
public:
    enum class Mode
    {
        studio = 0,
        karaoke = 1
    };

    /** A large clickable card with a colour bar, a title and a description. */
    class Card : public juce::Button
    {
    public:
        Card (const juce::String& title, const juce::String& description, juce::Colour colour);

        const juce::String title;
        const juce::String description;
        const juce::Colour colour;

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Card)
    };

    StartScreen();

    /** Shows the text in a band below the link (the screen grows to hold it); empty removes it. */
    void setNotice (const juce::String&);
    const juce::String& getNotice() const noexcept      { return notice; }

    std::function<void (Mode)> onChoose;
    std::function<void()> onSetup;

    Card studioCard;
    Card karaokeCard;
    juce::HyperlinkButton setupLink;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String notice;

    static constexpr int width = 860, heightWithoutNotice = 520, noticeMargin = 16;
    juce::TextLayout noticeLayout() const;
    int noticeHeight() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StartScreen)
};
} // namespace qm
