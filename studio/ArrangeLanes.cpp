/*
 * Draws the arrangement's track lanes and turns mouse, wheel and key input into selection, seeking
 * and undoable clip edits. clipAt decides which clip and zone lie under the pointer; mouseDown
 * uses that hit to start a seek, a range drag or a clip drag, mouseDrag carries it on, and mouseUp
 * clears it. A clip drag keeps the clip's ID instead of a pointer and holds one gesture open, so
 * the whole drag is one undo step. Zooming and sideways scrolling change the time axis and then
 * call onViewChanged.
 */
#include "studio/ArrangeLanes.h"

#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/thumbnails/SmartThumbnail.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Selection.h"
#include "song/Session.h"

namespace qm
{
ArrangeView::Lanes::Lanes (Session& s, Selection& sel, TimeAxis& timeAxis)
    : session (s), selection (sel), axis (timeAxis)
{
    setOpaque (true);
}

ArrangeView::Lanes::~Lanes() = default;

void ArrangeView::Lanes::setImporting (std::vector<Importing> files)
{
    if (files == importing)
        return;

    importing = std::move (files);
    repaint();
}

int ArrangeView::Lanes::laneCount() const
{
    auto n = session.trackCount();

    for (const auto& file : importing)
        n = juce::jmax (n, file.lane + 1);

    return n;
}

juce::Rectangle<int> ArrangeView::Lanes::addStripBounds() const
{
    const auto n = laneCount();

    if (n < 1)
        return {};

    // Starts 14 pixels under the last lane and stops 10 short of the right edge: a width of 1000
    // gives x from 250 to 990.
    return { 250, laneHeight * n + 14, juce::jmax (0, getWidth() - 260), 44 };
}

ArrangeView::Lanes::Hit ArrangeView::Lanes::clipAt (juce::Point<int> p) const
{
    const auto i = p.y / laneHeight;
    // Division rounds towards zero, so a y of -3 would land in lane 0; the sign is tested
    // separately.
    auto* t = p.y >= 0 ? session.track (i) : nullptr;

    if (t == nullptr || p.x < headerWidth)
        return {};

    const auto top = laneHeight * i;

    if (p.y < top + 5 || p.y >= top + 78)
        return {};

    for (auto* clip : t->getClips())
    {
        const auto position = clip->getPosition();
        const auto left = xOf (position.getStart());
        // However short, a clip is at least 2 pixels wide, and 2 more on either side count as
        // hits, so it offers 6 to aim at.
        const auto w = juce::jmax (2, xOf (position.getEnd()) - left);

        if (p.x < left - 2 || p.x >= left + w + 2)
            continue;

        // Tested before the edges, which share these corners. With no fades and a clip from x 300
        // to 400, the top row gives fadeIn up to 310 and fadeOut from 390; clips narrower than 37
        // pixels keep the corners for trimming.
        if (dynamic_cast<eng::AudioClipBase*> (clip) != nullptr && w > 36 && p.y < top + 16)
        {
            if (p.x < left + fadeWidth (*clip, true) + 11)
                return { clip, ClipZone::fadeIn };

            if (p.x > left + w - fadeWidth (*clip, false) - 11)
                return { clip, ClipZone::fadeOut };
        }

        if (p.x < left + 6)
            return { clip, ClipZone::leftEdge };

        // The left edge was tested first and wins where the two overlap; a clip under 12 pixels
        // wide is all edge, with no room to move it.
        if (p.x > left + w - 6)
            return { clip, ClipZone::rightEdge };

        if (dynamic_cast<eng::WaveAudioClip*> (clip) != nullptr && p.y > top + 21)
            return { clip, ClipZone::body };

        return { clip, ClipZone::move };
    }

    return {};
}

int ArrangeView::Lanes::fadeWidth (const eng::Clip& clip, bool fadeIn) const
{
    if (auto* audio = dynamic_cast<const eng::AudioClipBase*> (&clip))
        return juce::roundToInt ((fadeIn ? audio->getFadeIn() : audio->getFadeOut()) * axis.pixelsPerSecond);

    return 0;
}

//==============================================================================
void ArrangeView::Lanes::mouseMove (const juce::MouseEvent& e)
{
    const auto overStrip = session.trackCount() >= 1 && ! session.isRecording() && addStripBounds().contains (e.getPosition());

    if (overStrip != hoverAddStrip)
    {
        hoverAddStrip = overStrip;
        repaint();
    }

    const auto hit = clipAt (e.getPosition());
    const auto hitID = hit.clip != nullptr ? hit.clip->itemID : eng::EditItemID();

    if (hitID != hoveredClip)
    {
        hoveredClip = hitID;
        repaint();
    }

    using Cursor = juce::MouseCursor;
    // The playhead comes last, so where it crosses a clip the cursor shows what a press on the
    // clip would do.
    auto cursor = Cursor::NormalCursor;

    if (hoverAddStrip)
        cursor = Cursor::PointingHandCursor;
    else if (hit.zone == ClipZone::move)
        cursor = Cursor::DraggingHandCursor;
    else if (hit.zone == ClipZone::body)
        cursor = Cursor::IBeamCursor;
    else if (hit.zone == ClipZone::leftEdge || hit.zone == ClipZone::rightEdge)
        cursor = Cursor::LeftRightResizeCursor;
    else if (hit.zone == ClipZone::fadeIn || hit.zone == ClipZone::fadeOut)
        cursor = Cursor::CrosshairCursor;
    else if (std::abs (e.x - xOf (session.position())) <= 5)
        cursor = Cursor::LeftRightResizeCursor;

    setMouseCursor (cursor);
}

void ArrangeView::Lanes::mouseExit (const juce::MouseEvent&)
{
    hoverAddStrip = false;
    hoveredClip = {};
    repaint();
}

void ArrangeView::Lanes::mouseDown (const juce::MouseEvent& e)
{
    if (e.x < headerWidth)
        return;

    const auto n = session.trackCount();

    if (n >= 1 && ! session.isRecording() && ! e.mods.isRightButtonDown() && addStripBounds().contains (e.getPosition()))
    {
        if (onAddTrack != nullptr)
            onAddTrack();

        return;
    }

    const auto hit = clipAt (e.getPosition());
    const auto trackIndex = e.y / laneHeight;

    if (hit.clip != nullptr)
        selection.selectClip (hit.clip->itemID, trackIndex);
    else if (trackIndex < n)
        selection.selectTrack (trackIndex);
    else
        selection.clear();

    repaint();

    // The selection is already settled, so the menu opens on what was clicked; returning keeps the
    // press from starting a seek or a drag.
    if (e.mods.isPopupMenu())
    {
        if (onContextMenu != nullptr)
            onContextMenu (hit.clip, trackIndex, timeAt (e.x));

        return;
    }

    if (hit.clip == nullptr)
    {
        seeking = true;
        session.setPosition (timeAt (e.x));
        return;
    }

    if (session.isRecording())
        return;

    auto* clip = hit.clip;

    if (hit.zone == ClipZone::body)
    {
        rangeDrag = { clip->itemID, trackIndex, timeAt (e.x) };
    }
    else if (hit.zone == ClipZone::move && e.mods.isCtrlDown() && e.mods.isAltDown())
    {
        // Begun before the copy is made, so that one undo takes back both the copy and its move.
        gesture.begin ("Duplicate");

        if (auto* copy = session.duplicate (*clip))
        {
            copy->setStart (clip->getPosition().getStart(), false, true);
            clip = copy;
            selection.selectClip (clip->itemID, trackIndex);
        }
    }
    else
    {
        gesture.begin (hit.zone == ClipZone::move ? "Move recording"
                       : hit.zone == ClipZone::fadeIn || hit.zone == ClipZone::fadeOut ? "Fade" : "Trim recording");
    }

    if (hit.zone != ClipZone::body)
        clipDrag = { clip->itemID, hit.zone, clip->getPosition().getStart() };

    setWantsKeyboardFocus (true);
    grabKeyboardFocus();
}

void ArrangeView::Lanes::mouseDrag (const juce::MouseEvent& e)
{
    if (seeking)
    {
        session.setPosition (axis.timeAt (juce::jmax (0, e.x - headerWidth)));
        repaint();
        return;
    }

    if (rangeDrag.clip.isValid())
    {
        // Looked up by ID on each event, since a pointer kept from mouseDown could outlive the
        // clip.
        auto* clip = eng::findClipForID (*session.edit, rangeDrag.clip);

        if (clip == nullptr || std::abs (e.getDistanceFromDragStartX()) < 4)
            return;

        auto a = rangeDrag.anchor, b = timeAt (e.x);

        if (! e.mods.isAltDown())
        {
            a = session.snap (a);
            b = session.snap (b);
        }

        const auto position = clip->getPosition();
        // Cut to the clip: with a clip from 2 to 6 s, an anchor at 5 and the pointer at 8 select 5
        // to 6. The outer jmax makes the range empty, not reversed, when both ends fall outside on
        // the same side.
        const auto start = juce::jmax (juce::jmin (a, b), position.getStart());
        const auto end = juce::jmax (start, juce::jmin (juce::jmax (a, b), position.getEnd()));
        selection.selectRange (rangeDrag.clip, rangeDrag.track, { start, end });
        repaint();
        return;
    }

    if (clipDrag.clip.isValid())
        dragClip (e);
}

void ArrangeView::Lanes::dragClip (const juce::MouseEvent& e)
{
    auto* clip = eng::findClipForID (*session.edit, clipDrag.clip);

    if (clip == nullptr)
        return;

    const auto zone = clipDrag.zone;
    // Alt turns snapping off, except when Ctrl is held too in a move: that pair means duplicate,
    // and the copy still snaps.
    const auto free = e.mods.isAltDown() && ! (e.mods.isCtrlDown() && zone == ClipZone::move);
    const auto t = timeAt (e.x);
    const auto placed = [this, free] (double time) { return free ? juce::jmax (0.0, time) : session.snap (time); };
    auto* audio = dynamic_cast<eng::AudioClipBase*> (clip);

    switch (zone)
    {
        case ClipZone::move:
        {
            const auto target = juce::jlimit (0, juce::jmax (0, session.trackCount() - 1), (int) std::floor (e.y / (double) laneHeight));
            const auto fine = e.mods.isShiftDown() ? 0.1 : 1.0;
            // Counted from the start at mouse down, not the clip's present one, so snapping in
            // earlier events doesn't add up. From 4 s at 100 pixels per second, 50 pixels give 4.5
            // s, or 4.05 with Shift, before snapping.
            const auto start = placed (e.getDistanceFromDragStartX() * fine / axis.pixelsPerSecond + clipDrag.startAtDown);

            // Later events look the clip up by this ID, so it follows whatever clip moveClip
            // returns.
            if (auto* moved = session.moveClip (*clip, start, target))
            {
                clipDrag.clip = moved->itemID;
                selection.selectClip (moved->itemID, target);
            }
            break;
        }
        case ClipZone::leftEdge:    session.trimStart (*clip, placed (t)); break;
        case ClipZone::rightEdge:   session.trimEnd (*clip, placed (t)); break;
        case ClipZone::fadeIn:
            // A fade runs from the clip's own edge to the pointer: a clip starting at 3 s with the
            // pointer at 3.4 asks for a fade-in of 0.4 s, and its fade-out is passed on unchanged.
            if (audio != nullptr)
                session.setFades (*clip, t - clip->getPosition().getStart(), audio->getFadeOut());
            break;
        case ClipZone::fadeOut:
            if (audio != nullptr)
                session.setFades (*clip, audio->getFadeIn(), clip->getPosition().getEnd() - t);
            break;
        case ClipZone::none:
        case ClipZone::body:
            break;
    }

    repaint();
}

void ArrangeView::Lanes::mouseUp (const juce::MouseEvent&)
{
    seeking = false;
    rangeDrag = {};

    // After Escape clipDrag is already empty, so the cancelled gesture isn't ended again.
    if (clipDrag.clip.isValid())
        gesture.end();

    clipDrag = {};
    setWantsKeyboardFocus (false);
}

void ArrangeView::Lanes::endStrayDrag()
{
    // For a clip drag whose mouseUp never arrived: its gesture would otherwise stay open. While a
    // button or touch is still down the drag is live and left alone.
    if (clipDrag.clip.isValid() && ! isMouseButtonDown (true))
    {
        gesture.end();
        clipDrag = {};
        setWantsKeyboardFocus (false);
    }
}

void ArrangeView::Lanes::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* clip = e.x >= headerWidth ? clipAt (e.getPosition()).clip : nullptr)
        session.setPosition (clip->getPosition().getStart());
}

void ArrangeView::Lanes::zoomAround (int x, double newPixelsPerSecond)
{
    const auto a = (double) juce::jmax (0, x - headerWidth);
    const auto old = axis.pixelsPerSecond;
    axis.pixelsPerSecond = juce::jlimit (2.0, 2000.0, newPixelsPerSecond);
    // Keeps the time under the pointer in place. At 200 pixels into the view, 100 pixels per
    // second and 3 s scrolled, the pointer is at 5 s; at 200 pixels per second the scroll becomes
    // 4 s and 200 pixels still mean 5 s. At the song's start the clamp to 0 wins.
    axis.scrollSeconds = juce::jmax (0.0, a / old + axis.scrollSeconds - a / axis.pixelsPerSecond);
}

void ArrangeView::Lanes::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown())
    {
        zoomAround (e.x, axis.pixelsPerSecond * std::pow (2.0, 2.0 * wheel.deltaY));
    }
    else if (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) || e.mods.isShiftDown())
    {
        const auto d = std::abs (wheel.deltaX) > 0.0f ? wheel.deltaX : wheel.deltaY;
        // A fixed distance on screen whatever the zoom: a delta of 0.5 is 150 pixels, which is 1.5
        // s at 100 pixels per second.
        axis.scrollSeconds = juce::jmax (0.0, axis.scrollSeconds - d * 300.0 / axis.pixelsPerSecond);
    }
    else
    {
        if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
            viewport->mouseWheelMove (e.getEventRelativeTo (viewport), wheel);

        return;
    }

    if (onViewChanged != nullptr)
        onViewChanged();
}

void ArrangeView::Lanes::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    zoomAround (e.x, axis.pixelsPerSecond * scaleFactor);

    if (onViewChanged != nullptr)
        onViewChanged();
}

bool ArrangeView::Lanes::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    // Escape gives up one thing at a time: a selected range first, falling back to its clip, and a
    // clip drag only when there is no range.
    if (selection.rangeStart < selection.rangeEnd)
    {
        selection.selectClip (selection.clip, selection.track);
        repaint();
        return true;
    }

    if (clipDrag.clip.isValid())
    {
        gesture.cancel();
        // Emptying clipDrag makes the rest of the drag do nothing, though the button is still
        // down.
        clipDrag = {};
        repaint();
        return true;
    }

    return false;
}

//==============================================================================
void ArrangeView::Lanes::paintGrid (juce::Graphics& g, int clipAreaWidth)
{
    const auto bottom = juce::jmax (getHeight(), laneHeight * session.trackCount());
    const auto visible = g.getClipBounds();

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (headerWidth, 0, clipAreaWidth, getHeight());

    BeatGrid (session, axis).forEachLine (clipAreaWidth, [&] (double, int x, bool bar)
    {
        g.setColour (bar ? palette::lineSoft : palette::grid);
        g.fillRect (headerWidth + x, visible.getY(), 1, juce::jmin (bottom, visible.getBottom()) - visible.getY());
    });
}

void ArrangeView::Lanes::paintAddStrip (juce::Graphics& g)
{
    const auto strip = addStripBounds();
    const auto x = (float) strip.getX(), y = (float) strip.getY(), w = (float) strip.getWidth();

    if (hoverAddStrip)
    {
        g.setColour (palette::accent.withAlpha (0.08f));
        g.fillRoundedRectangle (strip.toFloat(), 6.0f);
    }

    juce::Path outline, dashed;
    outline.addRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), 43.0f, 6.0f);
    const float dashes[] { 4.0f, 4.0f };
    // createDashedStroke yields the dashes as closed shapes, so they are filled; the half-pixel
    // inset above centres the line on whole pixels.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (hoverAddStrip ? palette::accent : palette::line);
    g.fillPath (dashed);

    g.setColour (hoverAddStrip ? palette::text : palette::faint);
    g.setFont (uiFont (12.0f, 1));
    g.drawText ("+   Drop audio here or add a track", strip.getX() + 16, strip.getY(), juce::jmax (0, strip.getWidth() - 32), 44,
                juce::Justification::centredLeft, true);
}

void ArrangeView::Lanes::paint (juce::Graphics& g)
{
    const auto n = session.trackCount();
    const auto w = getWidth(), h = getHeight();
    const auto clipArea = juce::jmax (0, w - headerWidth);
    const auto visible = g.getClipBounds();

    g.fillAll (palette::base);
    paintGrid (g, clipArea);

    // Only lanes touching the region are drawn: were lanes 100 pixels high, a region from 250 to
    // 420 would take lanes 2 to 4.
    const auto first = juce::jmax (0, visible.getY() / laneHeight);
    const auto last = juce::jmin (n - 1, visible.getBottom() / laneHeight);

    for (int i = first; i <= last; ++i)
    {
        auto* t = session.track (i);
        const auto top = laneHeight * i;

        if (selection.track == i)
        {
            g.setColour (palette::raised.withAlpha (0.55f));
            g.fillRect (headerWidth, top, clipArea, laneHeight);
        }

        g.setColour (palette::lineSoft);
        g.fillRect (headerWidth, top + laneHeight - 1, juce::jmax (w, headerWidth) - headerWidth, 1);

        // Saved per lane, so one lane's clip region doesn't narrow the next's; it also cuts off
        // clips scrolled under the header.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (headerWidth, top, clipArea, laneHeight);
        const auto colour = t->getColour();
        const juce::Rectangle<int> area (headerWidth, top + 5, clipArea, 73);

        for (auto* clip : t->getClips())
        {
            if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip))
                paintWaveClip (g, *wave, colour, area);
            else if (isDrumPatternClip (*clip))
                paintDrumClip (g, *clip, colour, area);
        }

        paintLiveRecording (g, *t, area);
    }

    for (const auto& file : importing)
        if (visible.intersects (juce::Rectangle<int> (0, laneHeight * file.lane, w, laneHeight)))
            paintImporting (g, file);

    // laneCount includes imports, so the hint stays away while a first file is coming in.
    if (laneCount() == 0)
    {
        g.setColour (palette::dim);
        g.setFont (uiFont (14.0f, 1));
        g.drawText ("No tracks yet", headerWidth, 0, clipArea, juce::jmax (0, h / 2 - 14), juce::Justification::centredBottom, true);
        g.setColour (palette::faint);
        g.setFont (uiFont (12.0f, 0));
        g.drawText ("Press + or Ctrl+T to add one, pick its input, arm it and press R.", headerWidth, h / 2 - 8, clipArea, 20,
                    juce::Justification::centred, true);
    }

    const auto loop = session.loopRange();

    if ((session.isLooping() || session.isPunchInOut()) && loop.getLength() > 0.0)
    {
        const auto x0 = juce::jmax (headerWidth, xOf (loop.getStart()));
        const auto x1 = juce::jmin (xOf (loop.getEnd()), juce::jmax (w, headerWidth));

        if (x0 < x1)
        {
            g.setColour ((session.isPunchInOut() ? palette::record : palette::accent).withAlpha (0.06f));
            g.fillRect (x0, 0, x1 - x0, h);
        }
    }

    if (laneCount() >= 1)
        paintAddStrip (g);

    // Drawn last to lie over everything, and left out when scrolled away to the left, where it
    // would cover the headers. The glow bands of 9 and 4 pixels are both centred on the one-pixel
    // line.
    if (const auto x = xOf (session.position()); x >= headerWidth)
    {
        const auto fx = (float) x, fh = (float) h;
        g.setColour (palette::pink.withAlpha (0.07f));
        g.fillRect (fx - 4.0f, 0.0f, 9.0f, fh);
        g.setColour (palette::pink.withAlpha (0.14f));
        g.fillRect (fx - 1.5f, 0.0f, 4.0f, fh);
        g.setColour (palette::pink);
        g.fillRect (x, 0, 1, h);
    }
}
} // namespace qm
