/*
 * Draws a drum pattern as rows of lanes and columns of steps, and turns clicks and drags into
 * velocity changes. mouseDown() settles what a stroke paints and in which lane, pins the clip and
 * opens the undo gesture; mouseDrag() applies the same value to further steps, and mouseUp()
 * closes the gesture and releases the clip. Changes go through setStep(), which writes the clip
 * and has the owner refresh, and that hands the stored pattern back through setPattern().
 */
#include "drums/panels/StepGrid.h"

#include "drums/DrumKitPlugin.h"
#include "drums/panels/StepEditor.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{

// The owner is still being built here; its session reference is declared before its grid, so
// getSession() is ready to use.
StepGrid::StepGrid (StepEditor& o)
    : owner (o), hitColour (palette::accent), stroke (o.getSession())
{
}

StepGrid::~StepGrid() = default;

int StepGrid::stepCount() const noexcept
{
    return pattern ? pattern->stepCount() : 0;
}

int StepGrid::cellWidth() const noexcept
{
    if (! pattern)
        return minimumCellWidth;

    const auto parentWidth = getParentComponent() != nullptr ? getParentComponent()->getWidth() : 0;
    // Spreads the steps over the parent's width: 780 px and 32 steps give 24 px each, unless
    // minimumCellWidth is larger.
    return juce::jmax (minimumCellWidth, parentWidth / juce::jmax (1, stepCount()));
}

int StepGrid::rowHeight() const noexcept
{
    return juce::jmax (10, getHeight() / drums::numLanes);
}

juce::Rectangle<int> StepGrid::columnBounds (int step) const noexcept
{
    return { step * cellWidth(), 0, cellWidth(), getHeight() };
}

void StepGrid::setPattern (const std::optional<DrumPattern>& newPattern, juce::Colour newHitColour)
{
    pattern = newPattern;
    hitColour = newHitColour;
    setSize (pattern ? stepCount() * cellWidth() : 0, getHeight());
    repaint();
}

void StepGrid::setStep (int lane, int step, int velocity)
{
    if (! pattern)
        return;

    auto changed = *pattern;
    changed.setVelocity (lane, step, velocity);
    pattern = changed;

    auto* clip = owner.currentClip();
    auto& session = owner.getSession();

    if (clip != nullptr)
    {
        if (velocity > 0)
            if (auto* kit = session.drumKitOf (session.trackIndexOf (*clip)))
                kit->previewHit (lane, velocity);

        session.setDrumPattern (*clip, changed);
    }

    owner.refresh();
    repaint();
}

juce::PopupMenu StepGrid::velocityMenu (int lane, int step)
{
    static constexpr std::pair<const char*, int> items[] = {
        { "Accent", 124 }, { "Normal", 100 }, { "Soft", 72 }, { "Ghost", 44 }, { "Off", 0 },
    };

    juce::PopupMenu menu;
    const auto current = pattern ? pattern->velocity (lane, step) : 0;
    menu.addSectionHeader (drums::laneName (lane));

    for (const auto& [name, velocity] : items)
    {
        menu.addItem (name, true, velocity == current,
                      [safeThis = juce::Component::SafePointer<StepGrid> (this), lane, step, v = velocity]
                      {
                          if (safeThis != nullptr)
                              safeThis->setStep (lane, step, v);
                      });
    }

    return menu;
}

void StepGrid::mouseDown (const juce::MouseEvent& e)
{
    if (! pattern)
        return;

    const auto lane = e.y / rowHeight();
    const auto step = e.x / cellWidth();

    // Negative coordinates need their own test, because -5 / 24 rounds to 0 and would hit the
    // first cell.
    if (e.x < 0 || e.y < 0 || lane >= drums::numLanes || step >= stepCount())
        return;

    const auto v = pattern->velocity (lane, step);

    if (e.mods.isPopupMenu())
    {
        velocityMenu (lane, step).showMenuAsync (juce::PopupMenu::Options().withMousePosition());
        return;
    }

    if (e.mods.isShiftDown() && v > 0)
    {
        // Goes round the menu's levels: 44, 72, 100, 124 and back to 44. A value such as 90 moves
        // up to 100.
        setStep (lane, step, v >= 120 ? 44 : v >= 100 ? 124 : v >= 72 ? 100 : 72);
        return;
    }

    // The first cell decides for the whole stroke: starting on a hit removes, starting on an empty
    // cell adds at 100.
    paintValue = v > 0 ? 0 : 100;
    strokeLane = lane;
    auto* clip = owner.currentClip();
    // Pinned before the first setStep(), which asks the owner for the clip. Otherwise a playhead
    // that runs into the next clip could switch the target in mid-stroke.
    owner.pinnedClip = clip != nullptr ? clip->itemID : eng::EditItemID();
    stroke.begin (paintValue > 0 ? "Add drum hits" : "Remove drum hits");
    setStep (lane, step, paintValue);
}

void StepGrid::mouseDrag (const juce::MouseEvent& e)
{
    if (! stroke.isOpen() || ! pattern || e.x < 0)
        return;

    const auto step = e.x / cellWidth();

    // Skips a cell that already has the value, so resting on it doesn't write or sound it again.
    if (step < stepCount() && pattern->velocity (strokeLane, step) != paintValue)
        setStep (strokeLane, step, paintValue);
}

void StepGrid::mouseUp (const juce::MouseEvent&)
{
    stroke.end();
    owner.pinnedClip = {};
}

void StepGrid::paint (juce::Graphics& g)
{
    if (! pattern)
        return;

    const auto c = cellWidth();
    const auto r = rowHeight();
    const auto count = stepCount();
    const auto clip = g.getClipBounds();
    const auto first = juce::jmax (0, clip.getX() / c);
    const auto last = juce::jmin (count - 1, clip.getRight() / c);
    // With a beatUnit of 8 and 6 beats per bar the shading changes every 3 beats, which at 2 steps
    // per beat is every 6 steps; otherwise it changes every beat.
    const auto group = pattern->beatUnit == 8 && pattern->beatsPerBar % 3 == 0 ? 3 : 1;
    const auto spb = pattern->stepsPerBeat;
    const auto height = r * drums::numLanes;

    for (int i = first; i <= last; ++i)
    {
        g.setColour ((i / spb / group) % 2 == 1 ? palette::panel : palette::raised);
        g.fillRect (c * i, 0, c, height);

        if (i == playStep)
        {
            g.setColour (palette::pink.withAlpha (0.12f));
            g.fillRect (c * i, 0, c, height);
        }

        for (int j = 0; j < drums::numLanes; ++j)
        {
            const auto cell = juce::Rectangle<int> (c * i + 2, r * j + 2, c - 4, r - 4).toFloat();
            const auto v = pattern->velocity (j, i);

            if (v == 0)
            {
                g.setColour (palette::lineSoft.withAlpha (0.6f));
                g.fillRoundedRectangle (cell, 2.5f);
                continue;
            }

            const auto level = (float) v / 127.0f;
            g.setColour (hitColour.withAlpha (0.25f));
            g.fillRoundedRectangle (cell, 2.5f);

            // Louder hits fill more of the cell, but even the softest keeps over a third: velocity
            // 44 fills about 58 %, 100 about 86 %.
            const auto fillHeight = juce::jmax (0.0f, (level * 0.65f + 0.35f) * (float) (r - 4));
            g.setColour (hitColour.withAlpha (level * 0.55f + 0.45f));
            g.fillRoundedRectangle (cell.withTop (cell.getBottom() - fillHeight), 2.5f);

            if (v >= 120)
            {
                g.setColour (juce::Colours::white.withAlpha (0.8f));
                g.drawRoundedRectangle (cell, 2.5f, 1.0f);
            }
        }
    }

    // Only the lines that can touch the visible columns.
    const auto barSteps = spb * pattern->beatsPerBar;
    // The line at last + 1 is included because a bar line is 2 px wide and starts 1 px inside the
    // column before it.
    const auto lastLine = juce::jmin (count, last + 1);

    for (int t = first / spb * spb; t <= lastLine; t += spb)
    {
        if (t % barSteps == 0)
        {
            g.setColour (palette::line.brighter (0.3f));
            g.fillRect (c * t - 1, 0, 2, height);
        }
        else
        {
            g.setColour (palette::line);
            g.fillRect (c * t, 0, 1, height);
        }
    }
}

} // namespace qm
