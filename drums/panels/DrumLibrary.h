#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

class Session;
class Selection;

/** The "Drums" page of the side panel: the built-in styles to double-click (four bars at the
    playhead) or drag onto the timeline ("drumstyle:" and the style's id), and above them either
    "Add a drum track" or the drum track's kit button. Keeps no song data: a 5 Hz tick reads the
    song afresh while the page is visible, and once more each time it is shown. Message thread only. */
class DrumLibrary : public juce::Component,
                    public juce::Timer
{
public:
    DrumLibrary (Session&, Selection&);
    ~DrumLibrary() override;

    /** Shows a sentence to the user. */
    std::function<void (const juce::String&)> onNotice;
    /** Brings the step editor forward. */
    std::function<void()> onShowStepEditor;

    /** The rows, one per style, 44 px each. */
    class StyleList : public juce::Component
    {
    public:
        explicit StyleList (DrumLibrary&);

        static constexpr int rowHeight = 44;

        int getHighlightedRow() const noexcept      { return highlighted; }

    private:
        DrumLibrary& owner;
        int highlighted = -1;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        JUCE_DECLARE_NON_COPYABLE (StyleList)
    };

    juce::TextButton& getAddButtonForTesting() noexcept     { return addButton; }
    juce::TextButton& getKitButtonForTesting() noexcept     { return kitButton; }
    StyleList& getStyleListForTesting() noexcept            { return *styleList; }

    /** The tick: shows the add button or the kit button, and names the kit. */
    void timerCallback() override;
    void visibilityChanged() override;

private:
    Session& session;
    Selection& selection;
    juce::TextButton addButton { "Add a drum track" };
    juce::TextButton kitButton;
    std::unique_ptr<StyleList> styleList;
    juce::Viewport viewport;

    void paint (juce::Graphics&) override;
    void resized() override;

    void addStyleAtPlayhead (int row);
    void notice (const juce::String&);

    JUCE_DECLARE_NON_COPYABLE (DrumLibrary)
};

} // namespace qm
