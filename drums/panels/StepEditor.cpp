/*
 * Shows one drum clip's pattern with its lane names and header controls, and sends edits back to
 * the song. An edit from a control goes through changePattern(), which alters a copy of the stored
 * pattern, writes it through the Session and calls refresh() to read it back. refresh() also
 * records what is on show in shownClip and shownText; the timer compares the song with these two
 * and refreshes again when they differ. The clip is looked up afresh with currentClip(), so no
 * clip pointer is kept between calls.
 */
#include "drums/panels/StepEditor.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumSynth.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "engine/model/TempoSequence.h"
#include "look/Fonts.h"
#include "look/LookProperties.h"
#include "look/Palette.h"
#include "song/Selection.h"
#include "song/Session.h"

namespace qm
{
namespace
{
    constexpr int laneColumnRight = 95;

    eng::Clip* findSongClip (Session& session, eng::EditItemID id)
    {
        for (auto* t : session.tracks())
            if (auto* clip = t->findClipForID (id))
                return clip;

        return nullptr;
    }

    // The end is exclusive: of two clips that meet at 8 s, a playhead at exactly 8 s belongs to
    // the later one only.
    bool clipHolds (const eng::Clip& clip, double time)
    {
        const auto position = clip.getPosition();
        return position.getStart() <= time && time < position.getEnd();
    }

    /** Pattern texts copied from the clip share its buffer, so an unchanged one compares at once. */
    bool sameText (const juce::String& a, const juce::String& b)
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
    }

    // The item id is the number of bars itself, so the handler can use getSelectedId() directly.
    // It must be above 0, since a ComboBox keeps 0 for no selection.
    void lengthItem (juce::ComboBox& box, int bars)
    {
        box.addItem (juce::String (bars) + (bars == 1 ? " bar" : " bars"), bars);
    }
} // namespace

StepEditor::StepEditor (Session& s, Selection& sel)
    : session (s), selection (sel)
{
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (8);
    // The grid is a member of this class, so the viewport gets it with false and must not delete
    // it.
    viewport.setViewedComponent (&grid, false);
    addChildComponent (viewport);

    const std::pair<juce::TextButton*, const char*> stepButtons[] = {
        { &sixteenButton, "Sixteen steps per bar (sixteenth notes)" },
        { &thirtyTwoButton, "Thirty-two steps per bar (for fast hats and rolls)" },
    };

    for (const auto& [button, tip] : stepButtons)
    {
        button->setTooltip (tip);
        // A click must not flip the light by itself: refresh() sets both toggle states from the
        // stored pattern.
        button->setClickingTogglesState (false);
        button->setWantsKeyboardFocus (false);
        button->setColour (juce::TextButton::buttonOnColourId, palette::accent);
        addChildComponent (*button);
    }

    sixteenButton.onClick = [this] { setStepsPerBeat (16); };
    thirtyTwoButton.onClick = [this] { setStepsPerBeat (32); };

    kitChip.getProperties().set (look::chip, true);
    kitChip.setColour (juce::TextButton::buttonColourId, palette::raisedHover);
    kitChip.setColour (juce::TextButton::textColourOffId, palette::dim);
    kitChip.setWantsKeyboardFocus (false);
    kitChip.onClick = [this]
    {
        if (auto* clip = currentClip(); clip != nullptr && carriesPattern (*clip))
            drumui::showKitMenu (session, session.trackIndexOf (*clip), kitChip);
    };
    addChildComponent (kitChip);

    addButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    addButton.setWantsKeyboardFocus (false);
    addButton.onClick = [this]
    {
        if (onAddDrumTrack)
            onAddDrumTrack();
    };
    addChildComponent (addButton);

    lengthBox.setTooltip ("How many bars the pattern has before it repeats");
    lengthBox.setWantsKeyboardFocus (false);
    for (const auto bars : { 1, 2, 4, 8 })
        lengthItem (lengthBox, bars);
    lengthBox.onChange = [this]
    {
        const auto bars = lengthBox.getSelectedId();
        auto* clip = currentClip();
        const auto pattern = clip != nullptr ? Session::drumPatternOf (*clip) : std::nullopt;

        // An id of 0 means nothing is selected, and an unchanged length is skipped so that it
        // writes nothing and opens no gesture.
        if (pattern && bars > 0 && pattern->bars != bars)
            changePattern ("Pattern length", [bars] (DrumPattern& p) { p = p.withBars (bars); });
    };
    addChildComponent (lengthBox);

    const std::tuple<juce::Slider*, const char*, float DrumPattern::*> sliders[] = {
        { &swingSlider, "Swing: pushes the off-beats later, from straight to a full shuffle", &DrumPattern::swing },
        { &humanizeSlider, "Humanize: small changes in timing and loudness, like a real drummer", &DrumPattern::humanize },
    };

    for (const auto& [slider, tip, member] : sliders)
    {
        slider->setTooltip (tip);
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setRange (0.0, 100.0, 1.0);
        slider->setWantsKeyboardFocus (false);
        // A drag sends many value changes. They all fall between begin and end of one gesture,
        // which is why the value handler below passes no gesture name of its own.
        slider->onDragStart = [this] { feelDrag.begin ("Feel"); };
        slider->onDragEnd = [this] { feelDrag.end(); };
        // The slider and the member pointer are copied into the handler, because the table is
        // local to this constructor. A slider at 35 stores 0.35.
        slider->onValueChange = [this, s = slider, m = member]
        {
            const auto value = (float) (s->getValue() / 100.0);
            changePattern ({}, [value, m] (DrumPattern& p) { p.*m = value; });
        };
        addChildComponent (*slider);
    }

    // All children were added hidden, so this decides which are seen. It also fills shownClip, so
    // a clip already current here is not reported through onPatternSelected.
    refresh();
}

StepEditor::~StepEditor() = default;

eng::Clip* StepEditor::currentClip() const
{
    // A pinned clip is final: if it has been removed the answer is null, not some other clip, so a
    // stroke does not carry on in a neighbour.
    if (pinnedClip.isValid())
        return findSongClip (session, pinnedClip);

    if (selection.clip.isValid())
        if (auto* clip = findSongClip (session, selection.clip); clip != nullptr && carriesPattern (*clip))
            return clip;

    if (selection.track < 0 || ! session.hasDrumKit (selection.track))
        return nullptr;

    // The clip under the playhead wins over an earlier one in the list, so the first match is only
    // kept in reserve until the loop has run through.
    const auto playhead = session.position();
    eng::Clip* first = nullptr;

    for (auto* clip : session.track (selection.track)->getClips())
    {
        if (! carriesPattern (*clip))
            continue;

        if (clipHolds (*clip, playhead))
            return clip;

        if (first == nullptr)
            first = clip;
    }

    return first;
}

bool StepEditor::carriesPattern (const eng::Clip& clip) const
{
    const auto text = Session::drumPatternTextOf (clip);

    if (text.isEmpty())
        return false;

    if (sameText (text, knownValidText))
        return true;

    if (! DrumPattern::fromText (text))
        return false;

    knownValidText = text;
    return true;
}

bool StepEditor::hasDrumTrack() const
{
    // Passing false keeps this a mere question: the timer and paint() ask it, and neither may add
    // a track to the song.
    return drumui::drumTrackFor (session, selection, false) >= 0;
}

void StepEditor::refresh()
{
    auto* clip = currentClip();
    const auto pattern = clip != nullptr ? Session::drumPatternOf (*clip) : std::nullopt;
    const auto shown = pattern.has_value();

    for (auto* c : std::initializer_list<juce::Component*> { &sixteenButton, &thirtyTwoButton, &lengthBox, &swingSlider,
                                                            &humanizeSlider, &kitChip, &viewport })
        c->setVisible (shown);

    addButton.setVisible (! shown && ! hasDrumTrack());

    if (pattern)
    {
        // The buttons count steps per whole note, the pattern steps per beat. With a beatUnit of 4
        // they stand for 4 and 8 steps per beat, with 8 for 2 and 4.
        sixteenButton.setToggleState (juce::jmax (1, 16 / pattern->beatUnit) == pattern->stepsPerBeat, juce::dontSendNotification);
        thirtyTwoButton.setToggleState (juce::jmax (1, 32 / pattern->beatUnit) == pattern->stepsPerBeat, juce::dontSendNotification);

        // A length outside 1, 2, 4 and 8, say 3 bars, gets an entry of its own first; without one
        // the box would find no item for the id and show no length.
        if (lengthBox.indexOfItemId (pattern->bars) < 0)
            lengthItem (lengthBox, pattern->bars);

        lengthBox.setSelectedId (pattern->bars, juce::dontSendNotification);

        // While the mouse holds the slider its value is left alone, since each of its changes
        // comes back here through changePattern().
        if (! swingSlider.isMouseButtonDown())
            swingSlider.setValue (pattern->swing * 100.0, juce::dontSendNotification);

        if (! humanizeSlider.isMouseButtonDown())
            humanizeSlider.setValue (pattern->humanize * 100.0, juce::dontSendNotification);

        const auto trackIndex = session.trackIndexOf (*clip);

        if (auto* kit = session.drumKitOf (trackIndex))
            kitChip.setButtonText (drums::kitDisplayName (kit->kitId.get()));

        auto colour = palette::accent;

        if (auto* t = session.track (trackIndex); t != nullptr && ! t->getColour().isTransparent())
            colour = t->getColour();

        grid.setPattern (pattern, colour);
    }
    else
    {
        grid.setPattern (std::nullopt, palette::accent);
    }

    // The stored text stands for the pattern: the tick compares it without parsing.
    shownClip = clip != nullptr ? clip->itemID : eng::EditItemID();
    shownText = pattern ? Session::drumPatternTextOf (*clip) : juce::String();
    resized();
    repaint();
}

void StepEditor::visibilityChanged()
{
    if (isVisible())
        startTimerHz (20);
    else
        stopTimer();
}

void StepEditor::timerCallback()
{
    // isShowing() also takes the parents into account, so a visible editor inside a hidden panel
    // does nothing. A running stroke needs no tick, as each painted step already calls refresh().
    if (! isShowing() || grid.isPainting())
        return;

    auto* clip = currentClip();
    const auto text = clip != nullptr && carriesPattern (*clip) ? Session::drumPatternTextOf (*clip) : juce::String();
    const auto id = clip != nullptr ? clip->itemID : eng::EditItemID();

    // This must come before refresh(), which sets shownClip to the new id; from then on the same
    // clip is not reported again.
    if (id != shownClip && clip != nullptr && id == selection.clip && onPatternSelected)
        onPatternSelected();

    // The add button also follows a drum track that came or went while no clip was shown.
    const auto addButtonStale = clip == nullptr && addButton.isVisible() == hasDrumTrack();

    // The button is right when it is visible exactly while there is no drum track, so two equal
    // answers mean it is out of date.
    if (id != shownClip || ! sameText (text, shownText) || addButtonStale)
        refresh();

    // The grid holds the shown pattern, which the refresh above brought up to date.
    const auto& pattern = grid.getPattern();
    int step = -1;

    if (clip != nullptr && pattern && session.isPlaying())
    {
        const auto playhead = session.position();

        if (clipHolds (*clip, playhead))
        {
            const auto beats = clip->getContentBeatAtTime (playhead);
            const auto loop = (double) (pattern->beatsPerBar * pattern->bars);
            // The beat is folded into one loop of the pattern: with 2 bars of 4 beats and 4 steps
            // per beat, beat 9.5 becomes 1.5 and gives step 6.
            step = (int) std::floor (std::fmod (beats, loop) * pattern->stepsPerBeat);
        }
    }

    if (step != grid.playStep)
    {
        if (grid.playStep >= 0)
            grid.repaint (grid.columnBounds (grid.playStep));

        grid.playStep = step;

        if (step >= 0)
            grid.repaint (grid.columnBounds (step));
    }
}

void StepEditor::changePattern (const juce::String& gestureName, const std::function<void (DrumPattern&)>& change)
{
    auto* clip = currentClip();
    auto pattern = clip != nullptr ? Session::drumPatternOf (*clip) : std::nullopt;

    // Leaving here, before beginGesture(), keeps begin and end paired when there is no pattern to
    // change.
    if (! pattern)
        return;

    if (gestureName.isNotEmpty())
        session.beginGesture (gestureName);

    change (*pattern);
    session.setDrumPattern (*clip, *pattern);
    refresh();

    if (gestureName.isNotEmpty())
        session.endGesture();
}

void StepEditor::setStepsPerBeat (int stepsPerWholeNote)
{
    changePattern ("Steps", [stepsPerWholeNote] (DrumPattern& p)
    {
        p = p.withStepsPerBeat (juce::jmax (1, stepsPerWholeNote / p.beatUnit));
    });
}

void StepEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* clip = currentClip();

    if (clip == nullptr || ! carriesPattern (*clip) || e.x < 0 || e.x > laneColumnRight)
        return;

    const auto top = viewport.getY();

    if (e.y < top || e.y >= viewport.getBottom())
        return;

    // With the top at 42 and rows of 20, a click at y 95 gives 53 / 20, lane 2. The row height is
    // rounded down, so pixels can be left under the last lane; the test below drops those.
    const auto lane = (e.y - top) / grid.rowHeight();

    if (lane < drums::numLanes)
        if (auto* kit = session.drumKitOf (session.trackIndexOf (*clip)))
            kit->previewHit (lane, 110);
}

void StepEditor::paint (juce::Graphics& g)
{
    g.fillAll (palette::panel);
    auto* clip = currentClip();

    if (clip == nullptr)
    {
        // Above the add button (centred 2 px below the middle), so the two never overlap.
        const auto text = hasDrumTrack()
                            ? "Select a drum pattern on the timeline to edit its steps, or double-click a style in the Drums tab."
                            : "Drums play on a drum track. Add one, then pick a style in the Drums tab on the right.";
        const auto bottom = addButton.isVisible() ? addButton.getY() - 10 : getHeight() / 2 + 30;
        g.setColour (palette::dim);
        g.setFont (uiFont (12.5f, 0));
        g.drawText (text, 0, bottom - 20, getWidth(), 20, juce::Justification::centred, true);
        return;
    }

    g.setColour (palette::text);
    g.setFont (uiFont (12.5f, 2));
    g.drawText (clip->getName(), headerArea.withRight (sixteenButton.getX() - 10), juce::Justification::centredLeft, true);

    g.setColour (palette::faint);
    g.setFont (capsFont (8.5f));
    g.drawText ("SWING", swingLabelArea, juce::Justification::centredRight, false);
    g.drawText ("HUMANIZE", humanizeLabelArea, juce::Justification::centredRight, false);

    g.setColour (palette::dim);
    g.setFont (uiFont (11.0f, 1));
    const auto row = grid.rowHeight();

    for (int lane = 0; lane < drums::numLanes; ++lane)
        g.drawText (drums::laneName (lane), 12, viewport.getY() + row * lane, 88, row, juce::Justification::centredLeft, true);
}

void StepEditor::resized()
{
    auto area = getLocalBounds().reduced (12, 8);
    headerArea = area.removeFromTop (26);
    auto header = headerArea;

    // Takes widths off the right end, so the calls below run from the rightmost control to the
    // left. They use 638 px in all: at a width of 900 the inner 876 leave 238 for the clip name.
    auto slice = [&header] (int width) { return header.removeFromRight (juce::jmin (width, header.getWidth())); };
    auto centred = [] (juce::Component& c, juce::Rectangle<int> r, int w) { c.setBounds (r.withSizeKeepingCentre (w, 22)); };

    centred (kitChip, slice (130), 130);
    slice (16);
    humanizeSlider.setBounds (slice (90));
    humanizeLabelArea = slice (72);
    slice (12);
    swingSlider.setBounds (slice (90));
    swingLabelArea = slice (48);
    slice (16);
    centred (lengthBox, slice (84), 84);
    slice (10);
    centred (thirtyTwoButton, slice (34), 34);
    slice (2);
    centred (sixteenButton, slice (34), 34);
    headerArea = headerArea.withRight (header.getRight());

    area.removeFromTop (juce::jmin (8, area.getHeight()));
    const auto body = area;

    addButton.setBounds (juce::Rectangle<int> (180, 30).withCentre ({ area.getCentreX(), body.getCentreY() }));
    // The viewport must have its width before the grid is sized, because cellWidth() divides the
    // width of the grid's parent.
    viewport.setBounds (108, body.getY(), juce::jmax (0, getWidth() - 120), body.getHeight());

    const auto gridWidth = grid.getPattern() ? grid.stepCount() * grid.cellWidth() : 0;
    grid.setSize (gridWidth, body.getHeight());

    // Whether the scroll bar shows is known only after the grid has its width. The bar takes 8 px,
    // the thickness set in the constructor, so the grid is made that much lower to keep the last
    // lane clear.
    if (viewport.getHorizontalScrollBar().isVisible())
        grid.setSize (gridWidth, body.getHeight() - 8);
}

} // namespace qm
