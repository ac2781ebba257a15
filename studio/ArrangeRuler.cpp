/*
 * Draws the time ruler above the lanes and turns mouse gestures on it into session calls. A press
 * decides what the gesture does: in the strip along the bottom it sets the loop range, above it
 * moves the playhead, and loopDrag carries that choice through the drag until the button is
 * released. Markers are found by the same text width they are painted with, and a marker's index
 * in the session's list is what the menu and the rename dialog work on.
 */
#include "studio/ArrangeRuler.h"

#include "engine/model/Edit.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Session.h"

namespace qm
{
namespace
{
    juce::Font markerFont()     { return uiFont (10.0f, 2); }

    // Rounded up to whole pixels. Both markerAt and paint use it, so the clickable area follows
    // the drawn flag when the font changes.
    int markerTextWidth (const juce::String& name)
    {
        return (int) std::ceil (markerFont().getStringWidthFloat (name));
    }
}

ArrangeView::Ruler::Ruler (Session& s, const TimeAxis& timeAxis) : session (s), axis (timeAxis)
{
}

int ArrangeView::Ruler::markerAt (juce::Point<int> p) const
{
    // The flags are painted from y 17 to 29; the row accepted here is slightly taller to make them
    // easier to hit.
    if (p.y < 15 || p.y >= 30)
        return -1;

    const auto markers = session.markers();

    // Runs backwards because paint draws the markers in list order: where flags overlap, the last
    // one is on top and has to win the click.
    for (int i = markers.size(); --i >= 0;)
    {
        const auto m = axis.pixelOf (markers[i].time);

        // For a marker at pixel 100 whose name is 40 px wide, x from 98 to 152 counts as a hit.
        if (p.x >= m - 2 && p.x <= m + markerTextWidth (markers[i].name) + 12)
            return i;
    }

    return -1;
}

// The index must be valid, as the header reads the marker's name straight away. The menu's actions
// run after this method has returned, so they hold a SafePointer and do nothing once the ruler is
// gone.
juce::PopupMenu ArrangeView::Ruler::markerMenu (int index)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (session.markers()[index].name);
    menu.addItem ("Rename marker", [safe = SafePointer<Ruler> (this), index]
    {
        if (safe != nullptr)
            safe->renameMarker (index);
    });
    menu.addItem ("Delete marker", [safe = SafePointer<Ruler> (this), index]
    {
        if (safe != nullptr)
        {
            safe->session.deleteMarker (index);
            safe->repaint();
        }
    });
    return menu;
}

void ArrangeView::Ruler::renameMarker (int index)
{
    auto* alert = new juce::AlertWindow ("Rename marker", {}, juce::MessageBoxIconType::NoIcon, this);
    alert->addTextEditor ("name", session.markers()[index].name);
    alert->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The last argument makes JUCE delete the window when it is dismissed, so nothing here does.
    // The callback runs before that deletion and may therefore still read the text from the raw
    // pointer.
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe = SafePointer<Ruler> (this), alert, index] (int result)
    {
        if (result == 1 && safe != nullptr)
        {
            safe->session.renameMarker (index, alert->getTextEditorContents ("name").trim());
            safe->repaint();
        }
    }), true);
}

//==============================================================================
void ArrangeView::Ruler::mouseMove (const juce::MouseEvent& e)
{
    // Uses the same boundary as mouseDown, so the cursor tells which gesture a press will start.
    setMouseCursor (e.y < getHeight() - loopStripHeight ? juce::MouseCursor::IBeamCursor
                                                        : juce::MouseCursor::LeftRightResizeCursor);
}

void ArrangeView::Ruler::mouseDown (const juce::MouseEvent& e)
{
    const auto marker = markerAt (e.getPosition());

    if (e.mods.isPopupMenu())
    {
        if (marker >= 0)
            markerMenu (marker).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this));

        return;
    }

    // Decided once per press: a drag that starts in the strip keeps setting the loop even if the
    // pointer leaves it.
    loopDrag = e.y >= getHeight() - loopStripHeight;

    if (! loopDrag)
        session.setPosition (marker >= 0 ? session.markers()[marker].time : timeAt (e.x));
}

void ArrangeView::Ruler::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;

    if (! loopDrag)
    {
        session.setPosition (timeAt (e.x));
        repaint();
        return;
    }

    // A plain click in the strip leaves the loop range as it was, and so does any drag while
    // recording.
    if (e.getDistanceFromDragStartX() == 0 || session.isRecording())
        return;

    // Snaps to the grid unless Alt is held. Both ends are placed anew on every drag event, so
    // pressing or releasing Alt midway affects the whole range.
    const auto place = [this, free = e.mods.isAltDown()] (int x)
    {
        const auto t = timeAt (x);
        return free ? t : session.snap (t);
    };
    const auto a = place (e.getMouseDownX()), b = place (e.x);

    // If both ends snap to the same point, the previous range stays instead of becoming empty.
    // Dragging leftwards works too: from 8 s back to 4 s gives 4 to 8 s.
    if (a != b)
    {
        session.setLoopRange ({ juce::jmin (a, b), juce::jmax (a, b) });
        repaint();
    }
}

void ArrangeView::Ruler::mouseUp (const juce::MouseEvent& e)
{
    // Drawing a loop also switches looping on, but only if the pointer ends more than 3 px from
    // where it went down. With punch in/out active the range serves that purpose, so looping stays
    // off.
    if (loopDrag && ! session.isRecording() && std::abs (e.getDistanceFromDragStartX()) > 3
        && ! session.isLooping() && ! session.isPunchInOut())
        session.setLooping (true);

    loopDrag = false;
}

void ArrangeView::Ruler::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const auto marker = markerAt (e.getPosition()); marker >= 0)
        renameMarker (marker);
}

//==============================================================================
void ArrangeView::Ruler::paintBarsAndBeats (juce::Graphics& g)
{
    const BeatGrid grid (session, axis);
    const auto pixelsPerBar = grid.pixelsPerBar();
    // Spaces the bar numbers at least 34 px apart until bars get narrower than 4.25 px. At 20 px
    // per bar every second bar is labelled, which puts the numbers 40 px apart.
    const auto labelEvery = pixelsPerBar >= 34.0 ? 1 : pixelsPerBar >= 17.0 ? 2 : pixelsPerBar >= 8.5 ? 4 : 8;
    const auto h = getHeight();

    g.setFont (monoFont (11.0f, 1));

    grid.forEachLine (getWidth(), [&] (double beat, int x, bool onBar)
    {
        if (onBar)
        {
            g.setColour (palette::line);
            g.fillRect (x, 0, 1, h);
            // Beats count from 0 and labels from 1: beat 12 with 4 beats per bar is bar index 3,
            // labelled "4". Rounding absorbs floating-point error in the division.
            const auto bar = juce::roundToInt (beat / grid.beatsPerBar);

            if (bar % labelEvery == 0)
            {
                g.setColour (palette::dim);
                g.drawText (juce::String (bar + 1), x + 5, 2, 40, 16, juce::Justification::centredLeft, false);
            }
        }
        else
        {
            g.setColour (palette::lineSoft);
            g.fillRect (x, h - 5, 1, 5);
        }
    });
}

void ArrangeView::Ruler::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    g.fillAll (palette::panel);
    paintBarsAndBeats (g);

    g.setFont (markerFont());

    for (const auto& marker : session.markers())
    {
        const auto m = axis.pixelOf (marker.time);

        // A flag extends to the right of its time, so a marker up to 140 px before the left edge
        // is still drawn for the part that reaches in.
        if (m < -140 || m > w)
            continue;

        const auto tw = markerTextWidth (marker.name);
        g.setColour (palette::raisedHover);
        g.fillRoundedRectangle ((float) m + 1.0f, 17.0f, (float) tw + 12.0f, 12.0f, 3.0f);
        g.setColour (palette::accent);
        g.fillRect ((float) m, 17.0f, 1.5f, (float) h - 17.0f);
        g.setColour (palette::text);
        g.drawText (marker.name, m + 6, 17, juce::jmax (0, tw + 7), 12, juce::Justification::centredLeft, false);
    }

    const auto loop = session.loopRange();

    if (loop.getLength() > 0.0)
    {
        const auto s = (float) axis.pixelOf (loop.getStart()), e = (float) axis.pixelOf (loop.getEnd());
        g.setColour (session.isLooping() ? palette::accent : palette::line);
        g.fillRoundedRectangle (s, (float) h - 4.0f, e - s, 3.0f, 1.5f);

        // The punch points are the ends of the loop range, so they appear only when that range has
        // a length. Both lines lie inside the range.
        if (session.isPunchInOut())
        {
            g.setColour (palette::record);
            g.fillRect (s, 0.0f, 1.5f, (float) h);
            g.fillRect (e - 1.5f, 0.0f, 1.5f, (float) h);
        }
    }

    // Drawn late so that it stays above markers and loop. The 8 px margin keeps the head, 6 px
    // wide on either side, from vanishing while part of it is still in view.
    if (const auto p = axis.pixelOf (session.position()); p >= -8 && p <= w + 8)
    {
        // The half pixel centres the head on the middle of pixel p, so the 1 px stem below it
        // fills exactly that column.
        const auto c = (float) p + 0.5f, bottom = (float) h;
        juce::Path head;
        head.addTriangle (c - 6.0f, bottom - 12.0f, c + 6.0f, bottom - 12.0f, c, bottom - 3.0f);
        juce::DropShadow (palette::pink.withAlpha (0.6f), 8, {}).drawForPath (g, head);
        g.setColour (palette::pink);
        g.fillPath (head);
        g.fillRect (c - 0.5f, bottom - 4.0f, 1.0f, 4.0f);
    }

    g.setColour (palette::lineSoft);
    g.fillRect (0, h - 1, w, 1);
}
} // namespace qm
