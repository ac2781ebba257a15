#pragma once

#include "drums/panels/StepGrid.h"
#include "engine/core/EditItemID.h"

namespace qm
{

namespace eng
{
class Clip;
}

class Session;
class Selection;

/** The "Drums" tab of the bottom panel: the pattern of one drum clip as a step grid, with the lane
    names and a header of resolution, length, swing, humanize and kit. It holds no pattern of its
    own: each action writes the clip through the Session and reads it back, and a 20 Hz tick picks
    up changes made anywhere else (it runs while the editor is visible: hidden, it has nothing to
    show). Without a drum clip it shows a short instruction (and "Add a drum
    track" in a song without one). Message thread only. */
class StepEditor : public juce::Component,
                   public juce::Timer
{
public:
    using Grid = StepGrid;

    StepEditor (Session&, Selection&);
    ~StepEditor() override;

    /** Called by "Add a drum track". */
    std::function<void()> onAddDrumTrack;
    /** Called when the editor starts showing the clip that the selection holds. */
    std::function<void()> onPatternSelected;

    /** The clip shown: the pinned one during a stroke, else the selected drum clip, else the
        selected drum track's clip under the playhead or its first drum clip; evaluated afresh. */
    eng::Clip* currentClip() const;

    /** Brings every control in line with the current clip's stored pattern. */
    void refresh();

    Session& getSession() noexcept              { return session; }
    /** The clip a running paint stroke works on; 0 when none. */
    eng::EditItemID pinnedClip;

    /** The tick: follows outside changes and moves the play column. Nothing while not showing or
        while a stroke runs. */
    void timerCallback() override;
    void visibilityChanged() override;

    Grid& getGridForTesting() noexcept                      { return grid; }
    juce::Viewport& getViewportForTesting() noexcept        { return viewport; }
    juce::TextButton& getStepButtonForTesting (bool thirtyTwo) noexcept  { return thirtyTwo ? thirtyTwoButton : sixteenButton; }
    juce::TextButton& getKitChipForTesting() noexcept       { return kitChip; }
    juce::TextButton& getAddButtonForTesting() noexcept     { return addButton; }
    juce::ComboBox& getLengthBoxForTesting() noexcept       { return lengthBox; }
    juce::Slider& getSliderForTesting (bool humanize) noexcept  { return humanize ? humanizeSlider : swingSlider; }

private:
    Session& session;
    Selection& selection;
    Grid grid { *this };
    juce::Viewport viewport;
    juce::TextButton sixteenButton { "16" }, thirtyTwoButton { "32" };
    juce::TextButton kitChip;
    juce::TextButton addButton { "Add a drum track" };
    juce::ComboBox lengthBox;
    juce::Slider swingSlider, humanizeSlider;
    UndoGesture feelDrag { session };
    juce::String shownText;
    mutable juce::String knownValidText;
    eng::EditItemID shownClip;
    juce::Rectangle<int> headerArea, swingLabelArea, humanizeLabelArea;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Writes a changed pattern into the current clip inside one named gesture (none: the
        Session's own step) and refreshes. */
    void changePattern (const juce::String& gestureName, const std::function<void (DrumPattern&)>& change);
    void setStepsPerBeat (int stepsPerWholeNote);
    bool hasDrumTrack() const;
    /** Whether the clip stores a valid pattern. A text once found valid is remembered, so the tick
        does not parse an unchanged pattern again. */
    bool carriesPattern (const eng::Clip&) const;

    JUCE_DECLARE_NON_COPYABLE (StepEditor)
};

} // namespace qm
