#pragma once

#include "drums/DrumPattern.h"
#include "song/UndoGesture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{

class StepEditor;

/** The step grid of the step editor: eleven lanes by one column per step, each hit drawn by its
    velocity. A click or drag paints or erases along one lane (one undo step per stroke), shift-click
    cycles a hit through four velocities and a right-click offers a velocity menu. Every edit is
    written into the editor's clip at once and auditioned on the track's kit. Message thread only. */
class StepGrid : public juce::Component
{
public:
    explicit StepGrid (StepEditor& owner);
    ~StepGrid() override;

    static constexpr int minimumCellWidth = 14;

    /** Holds a copy of the pattern (or none) and the hit colour, and sizes the grid to fit it. */
    void setPattern (const std::optional<DrumPattern>&, juce::Colour hitColour);

    /** The one way an edit is made: sets the held pattern's step, auditions a hit and writes the
        pattern into the editor's clip. */
    void setStep (int lane, int step, int velocity);

    /** The menu of a cell's velocities; its actions do nothing once the grid has gone. */
    juce::PopupMenu velocityMenu (int lane, int step);

    const std::optional<DrumPattern>& getPattern() const noexcept   { return pattern; }
    int stepCount() const noexcept;
    int cellWidth() const noexcept;
    int rowHeight() const noexcept;
    /** The column of a step, over the grid's whole height. */
    juce::Rectangle<int> columnBounds (int step) const noexcept;

    bool isPainting() const noexcept        { return stroke.isOpen(); }
    /** The step under the playhead, -1 for none; written by the editor. */
    int playStep = -1;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    StepEditor& owner;
    std::optional<DrumPattern> pattern;
    juce::Colour hitColour;
    UndoGesture stroke;   // open while painting
    int paintValue = 0;
    int strokeLane = 0;

    JUCE_DECLARE_NON_COPYABLE (StepGrid)
};

} // namespace qm
