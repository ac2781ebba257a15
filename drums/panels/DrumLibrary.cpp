/*
 * Runs the page that lists the drum styles under a button for the drum track. A press highlights a
 * row, a drag carries that row's style id, and a double-click hands the row to the page, which has
 * drumui place the style at the session's position. Success brings up the step editor, failure
 * shows the error text. Two buttons share one spot, and the tick decides which is visible by
 * looking up the drum track again.
 */
#include "drums/panels/DrumLibrary.h"

#include "drums/DrumKitPlugin.h"
#include "drums/DrumStyleLibrary.h"
#include "drums/DrumSynth.h"
#include "drums/panels/DrumTrackFunctions.h"
#include "look/DragText.h"
#include "look/Fonts.h"
#include "look/LibraryDrag.h"
#include "look/Palette.h"
#include "song/Selection.h"
#include "song/Session.h"

namespace qm
{

DrumLibrary::DrumLibrary (Session& s, Selection& sel)
    : session (s), selection (sel)
{
    addButton.setColour (juce::TextButton::buttonColourId, palette::accent);
    addButton.setWantsKeyboardFocus (false);
    addChildComponent (addButton);

    kitButton.setTooltip ("The drum track's kit");
    kitButton.setWantsKeyboardFocus (false);
    addChildComponent (kitButton);

    styleList = std::make_unique<StyleList> (*this);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.setViewedComponent (styleList.get(), false);
    addAndMakeVisible (viewport);

    addButton.onClick = [this]
    {
        // An existing drum track is returned before a new one is considered, so a click made
        // before the tick has noticed a track doesn't add a second.
        if (drumui::drumTrackFor (session, selection, true) < 0)
            notice ("Drum tracks can't be added while recording.");

        // Swaps the buttons at once instead of up to 200 ms later.
        timerCallback();
    };

    kitButton.onClick = [this]
    {
        // Looked up again at the click, because the track may have gone since the last tick.
        if (const auto t = drumui::drumTrackFor (session, selection, false); t >= 0)
            drumui::showKitMenu (session, t, kitButton);
    };

    // Both buttons were added hidden; this first call makes one of them visible.
    timerCallback();
}

DrumLibrary::~DrumLibrary() = default;

void DrumLibrary::visibilityChanged()
{
    if (isVisible())
    {
        // The timer's first tick comes a full interval after the start, so the page is refreshed
        // before it.
        timerCallback();
        startTimerHz (5);
    }
    else
    {
        stopTimer();
    }
}

void DrumLibrary::timerCallback()
{
    const auto t = drumui::drumTrackFor (session, selection, false);
    auto* kit = t >= 0 ? session.drumKitOf (t) : nullptr;

    addButton.setVisible (kit == nullptr);
    kitButton.setVisible (kit != nullptr);

    if (kit != nullptr)
        if (const auto text = "Kit: " + drums::kitDisplayName (kit->kitId.get()); kitButton.getButtonText() != text)
            kitButton.setButtonText (text);
}

void DrumLibrary::paint (juce::Graphics& g)
{
    g.setColour (palette::faint);
    g.setFont (uiFont (11.0f, 0));
    g.drawFittedText ("Double-click a style to add four bars at the playhead, or drag it onto the timeline.",
                      { 12, 42, juce::jmax (0, getWidth() - 24), 36 }, juce::Justification::centredLeft, 2, 1.0f);
}

void DrumLibrary::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    const auto top = area.removeFromTop (30);
    addButton.setBounds (top);
    kitButton.setBounds (top);
    // Leaves y 38 to 78 free for the hint, which paint() draws from y 42 with a height of 36;
    // change the two together.
    area.removeFromTop (40);
    // Takes back the 10 px side margins so the rows span the page: at width 250 the viewport is
    // 250 wide and the list 242, leaving 8 px for the scroll bar.
    viewport.setBounds (area.expanded (10, 0));
    styleList->setSize (juce::jmax (0, viewport.getWidth() - 8), styleList->getHeight());
}

void DrumLibrary::addStyleAtPlayhead (int row)
{
    const auto& styles = drums::allStyles();

    // A double-click in the 8 px below the last row arrives as a row one past the end.
    if (! juce::isPositiveAndBelow (row, (int) styles.size()))
        return;

    juce::String error;

    // The -1 states no preferred track, which leaves the choice to the selection and then to the
    // first drum track.
    if (drumui::addDrumsAt (session, selection, styles[(size_t) row].id, -1, session.position(), error) != nullptr)
    {
        if (onShowStepEditor)
            onShowStepEditor();
    }
    else
    {
        notice (error);
    }
}

void DrumLibrary::notice (const juce::String& text)
{
    if (onNotice)
        onNotice (text);
}

//==============================================================================
DrumLibrary::StyleList::StyleList (DrumLibrary& o)
    : owner (o)
{
    // The height follows from the number of styles, and resized() later changes only the width.
    setSize (232, (int) drums::allStyles().size() * rowHeight + 8);
}

void DrumLibrary::StyleList::paint (juce::Graphics& g)
{
    const auto& styles = drums::allStyles();
    const auto width = getWidth();

    for (int i = 0; i < (int) styles.size(); ++i)
    {
        const auto& style = styles[(size_t) i];
        const auto y0 = rowHeight * i;

        if (i == highlighted)
        {
            g.setColour (palette::raisedHover);
            g.fillRoundedRectangle (juce::Rectangle<int> (6, y0 + 2, juce::jmax (0, width - 12), 40).toFloat(), 6.0f);
        }

        // Each part is limited by what the one before it leaves, so no width goes negative. At
        // width 242: c 214, d 8, gap 10, text at x 32 and 196 wide. At width 40: c 12, d 8, gap 4,
        // text width 0.
        const auto c = juce::jmax (0, width - 28);
        const auto d = juce::jmin (8, c);
        const auto gap = juce::jmin (10, c - d);
        const auto textX = 14 + d + gap;
        const auto textWidth = c - d - gap;

        g.setColour (trackColour (i % 8));
        g.fillRoundedRectangle (juce::Rectangle<int> (14 + (d - 7) / 2, y0 + 10, 7, 7).toFloat(), 2.0f);

        const juce::Rectangle<int> top (textX, y0 + 6, textWidth, 16);
        g.setColour (palette::faint);
        g.setFont (monoFont (10.5f, 1));
        g.drawText (juce::String (style.bpm) + " bpm", top, juce::Justification::centredRight, true);

        g.setColour (palette::text);
        g.setFont (uiFont (12.0f, 1));
        g.drawText (style.name, top, juce::Justification::centredLeft, true);

        // 18 is the full d plus gap, which lines the description up under the name.
        const auto indent = juce::jmin (18, c);
        g.setColour (palette::faint);
        g.setFont (uiFont (10.5f, 0));
        g.drawText (style.description, juce::Rectangle<int> (14 + indent, y0 + 22, c - indent, 16), juce::Justification::centredLeft, true);
    }
}

void DrumLibrary::StyleList::mouseDown (const juce::MouseEvent& e)
{
    const auto row = e.y / rowHeight;
    // The sign needs its own test, because integer division rounds towards zero: y = -10 would
    // give row 0.
    highlighted = e.y >= 0 && row < (int) drums::allStyles().size() ? row : -1;
    repaint();
}

void DrumLibrary::StyleList::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.y >= 0)
        owner.addStyleAtPlayhead (e.y / rowHeight);
}

void DrumLibrary::StyleList::mouseDrag (const juce::MouseEvent& e)
{
    // Uses the row that was pressed, since the pointer may be over another one by now.
    if (highlighted >= 0)
        libraryDrag::start (*this, e, dragText::drumStyle (drums::allStyles()[(size_t) highlighted].id));
}

} // namespace qm
