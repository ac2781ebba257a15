/*
 * Draws the contents of the lanes (audio clips, drum clips, files still importing and the take
 * being recorded) and keeps the waveforms of the audio clips. Each painter turns seconds into
 * pixels through the shared time axis, lets paintClipBox draw the box and then lays its own
 * content over it. The painters that are handed an area treat its left edge as pixel 0 of the
 * axis, while paintImporting derives that place from the header width. Waveforms are made during
 * painting and stay cached until pruneThumbnails finds their clip gone, so they pile up unless it
 * is called.
 */
#include "studio/ArrangeLanes.h"

#include "drums/DrumLanes.h"
#include "engine/core/Engine.h"
#include "engine/devices/EditInputDevices.h"
#include "engine/devices/InputDeviceInstance.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/MidiClip.h"
#include "engine/model/MidiList.h"
#include "engine/model/MidiNote.h"
#include "engine/model/TempoSequence.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/thumbnails/RecordingThumbnailManager.h"
#include "engine/thumbnails/SmartThumbnail.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "song/Selection.h"
#include "song/Session.h"

// The clip painters of the lanes and their waveform cache.
namespace qm
{
namespace
{
    /** The drawing row of a drum note: kick at the bottom, then snare and hands, toms, cymbals on top. */
    int drumRow (int note)
    {
        using namespace drums::lanes;

        // A note that belongs to no lane is looked up as -1; lanes without a case of their own
        // share row 0 at the top.
        switch (drums::laneForNote (note).value_or (-1))
        {
            case kick:                              return 3;
            case snare: case rim: case clap:        return 2;
            case lowTom: case midTom: case highTom: return 1;
            default:                                return 0;
        }
    }
}

void paintClipBox (juce::Graphics& g, juce::Rectangle<int> box, juce::Colour c, const juce::String& title, bool selected)
{
    const auto x = (float) box.getX(), y = (float) box.getY(), w = (float) box.getWidth(), h = (float) box.getHeight();
    // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp. The jmax
    // calls keep a very narrow box from getting a negative size.
    const juce::Rectangle<float> body (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f));

    g.setColour (c.interpolatedWith (palette::base, 0.84f));
    g.fillRoundedRectangle (body, 4.0f);

    {
        // The title strip is a plain 16 px rectangle, so it is clipped to the rounded body to keep
        // its upper corners from sticking out. The saved state ends with this block, leaving the
        // outline and title unclipped.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (body, 4.0f);
        g.reduceClipRegion (shape);
        g.setColour (c.interpolatedWith (palette::base, 0.62f));
        g.fillRect (body.withHeight (16.0f));
    }

    if (selected)
    {
        g.setColour (juce::Colours::white);
        g.drawRoundedRectangle (x + 1.0f, y + 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f, 1.5f);
    }
    else
    {
        g.setColour (c.withAlpha (0.55f));
        g.drawRoundedRectangle (body, 4.0f, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.setFont (uiFont (10.5f, 2));
    g.drawText (title, box.getX() + 7, box.getY(), juce::jmax (0, box.getWidth() - 14), 16, juce::Justification::centredLeft, true);
}

// Paints from back to front: box, waveform, fades, effect badge, selected part, fade handles. A
// later layer covers an earlier one, so the order matters.
void ArrangeView::Lanes::paintWaveClip (juce::Graphics& g, eng::WaveAudioClip& clip, juce::Colour c, juce::Rectangle<int> area)
{
    const auto x0 = area.getX(), y0 = area.getY(), wA = area.getWidth(), hA = area.getHeight();
    const auto position = clip.getPosition();
    const auto left = x0 + axis.pixelOf (position.getStart());
    // Even a clip shorter than a pixel gets a box 2 px wide, so it can still be seen when zoomed
    // far out.
    const auto right = juce::jmax (left + 2, x0 + axis.pixelOf (position.getEnd()));
    const auto wc = right - left;

    if (right <= x0 || left >= x0 + wA || wc < 1 || hA < 1 || wA < 1)
        return;

    const auto takes = session.takeCount (&clip);
    // Takes count from 0 inside the session and from 1 in the title: current take 1 of 3 reads
    // "2/3 takes". A clip with fewer than two takes shows just its name.
    const auto title = takes < 2 ? clip.getName()
                                 : clip.getName() + "   " + juce::String (session.currentTake (&clip) + 1) + "/" + juce::String (takes) + " takes";
    const auto selected = selection.clip == clip.itemID;
    paintClipBox (g, { left, y0, wc, hA }, c, title, selected);

    if (auto* thumbnail = thumbnailFor (clip))
    {
        // Only the visible part of the clip is handed to the thumbnail. A clip starting 500 px
        // left of the area is drawn from the area's edge, with the source time moved on to match.
        const auto u = juce::jmax (left, x0);
        const auto w = juce::jmin (x0 + wA, right) - u;
        // The waveform begins 20 px down, below the title strip, and leaves 3 px free at the
        // bottom: a 73 px box gives it 50 px. Boxes up to 23 px high have no room for it.
        const auto hw = hA <= 17 ? 0 : juce::jmax (0, hA - 23);

        if (w > 0)
        {
            // Goes from pixel to song time, then to time in the source. At 100 px per second,
            // scrolled to 2 s, with a clip starting at 3 s and offset 0.5 s, pixel 150 is song
            // time 3.5 s and source time 1.0 s.
            const auto sourceAt = [&] (int x) { return (x - x0) / axis.pixelsPerSecond + axis.scrollSeconds - position.getStart() + position.getOffset(); };
            const eng::TimeRange shown (sourceAt (u), sourceAt (u + w));
            // The clip's gain scales the drawing, so the waveform's height follows the level: -6
            // dB draws it at about half height. The floor of -1000 dB replaces JUCE's default of
            // -100 dB, below which the gain would become 0.
            const auto zoom = juce::Decibels::decibelsToGain (clip.getGainDB(), -1000.0f);
            const juce::Rectangle<int> waveArea (u, y0 + 20, w, hw);

            g.setColour (c.withAlpha (0.25f));
            g.fillRect (u, y0 + 20 + hw / 2, w, 1);
            g.setColour (c.withAlpha (0.5f));
            // Drawn twice over the same range: a half-transparent full shape, then a brighter core
            // at 60 % of its height.
            thumbnail->drawChannels (g, waveArea, shown, zoom);
            g.setColour (c.brighter (0.15f));
            thumbnail->drawChannels (g, waveArea, shown, zoom * 0.6f);
        }
    }

    // Fades of 0 or 1 px are left out of the shading, but their widths still place the handles
    // further down.
    const auto fi = fadeWidth (clip, true), fo = fadeWidth (clip, false);
    const auto top = (float) y0 + 16.0f, bottom = top + (float) juce::jmax (0, hA - 16);
    const auto l = (float) left, r = (float) right;

    if (fi > 1 || fo > 1)
    {
        g.setColour (palette::base.withAlpha (0.55f));
        juce::Path shade;

        // Each triangle darkens the area above the fade's ramp, the part of the level that is
        // taken away; the white line then traces the ramp itself.
        if (fi > 1)
            shade.addTriangle (l, top, l + (float) fi, top, l, bottom);

        if (fo > 1)
            shade.addTriangle (r - (float) fo, top, r, top, r, bottom);

        g.fillPath (shade);
        g.setColour (juce::Colours::white.withAlpha (0.7f));

        if (fi > 1)
            g.drawLine (l, bottom, l + (float) fi, top, 1.0f);

        if (fo > 1)
            g.drawLine (r - (float) fo, top, r, bottom, 1.0f);
    }

    // The badge takes up the last 36 px of the title strip, so clips of 60 px or less go without
    // it. The -1 leaves the track unset, so the effects are looked up by the clip's id.
    if (const auto effects = session.effectsOf ({ -1, clip.itemID }).size(); effects > 0 && wc > 60)
    {
        const juce::Rectangle<float> badge ((float) right - 36.0f, (float) y0 + 2.0f, 32.0f, 12.0f);
        g.setColour (palette::accent);
        g.fillRoundedRectangle (badge, 3.0f);
        g.setColour (juce::Colours::white);
        g.setFont (monoFont (9.5f, 2));
        g.drawText ("FX " + juce::String (effects), badge, juce::Justification::centred, false);
    }

    // The range is in song time, like the clip's position, and an empty one draws nothing. A very
    // short range is widened to 1 px so that it stays visible.
    if (selected && selection.rangeStart < selection.rangeEnd)
    {
        const auto a = x0 + axis.pixelOf (selection.rangeStart), b = x0 + axis.pixelOf (selection.rangeEnd);
        const auto wr = juce::jmax (a + 1, b) - a;
        const juce::Rectangle<int> part (a, y0 + 16, wr, hA - 16);
        g.setColour (palette::accent.withAlpha (0.28f));
        g.fillRect (part);
        g.setColour (palette::accent);
        g.drawRect (part, 1);

        if (wr > 120)
        {
            g.setColour (juce::Colours::white);
            g.setFont (uiFont (10.5f, 2));
            g.drawText ("Add an effect to this part", a + 6, y0 + 20, juce::jmax (0, wr - 12), juce::jmax (0, hA - 24),
                        juce::Justification::topLeft, true);
        }
    }

    // The handles sit just inside the inner ends of the fades, 2 px away from them: with a 40 px
    // fade-in the left one starts 42 px into the clip. Clips of 36 px or less show none, as the
    // two would crowd each other.
    if ((hoveredClip == clip.itemID || selected) && wc > 36)
    {
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle ((float) (left + fi + 2), (float) y0 + 3.0f, 6.0f, 6.0f, 1.5f);
        g.fillRoundedRectangle ((float) (right - fo - 8), (float) y0 + 3.0f, 6.0f, 6.0f, 1.5f);
    }
}

// Any clip gets its box and title, but only a MIDI clip gets hits. Each note becomes a thin bar
// whose row comes from drumRow and whose height and opacity come from its velocity.
void ArrangeView::Lanes::paintDrumClip (juce::Graphics& g, eng::Clip& clip, juce::Colour c, juce::Rectangle<int> area)
{
    const auto x0 = area.getX(), y0 = area.getY(), wA = area.getWidth(), hA = area.getHeight();
    const auto position = clip.getPosition();
    const auto left = x0 + axis.pixelOf (position.getStart());
    const auto right = juce::jmax (left + 2, x0 + axis.pixelOf (position.getEnd()));

    if (right <= x0 || left >= x0 + wA || right - left < 1 || hA < 1 || wA < 1)
        return;

    paintClipBox (g, { left, y0, right - left, hA }, c, clip.getName(), selection.clip == clip.itemID);

    auto* midi = dynamic_cast<eng::MidiClip*> (&clip);

    if (midi == nullptr)
        return;

    const auto hitLeft = juce::jmax (left, x0);
    const juce::Rectangle<int> hits (hitLeft, y0 + 21, juce::jmin (x0 + wA, right) - hitLeft, juce::jmax (0, hA - 25));
    // Four equal rows, matching the results 0 to 3 of drumRow. A 73 px box leaves 48 px for hits,
    // so a row is 12 px high.
    const auto rowHeight = (float) hits.getHeight() * 0.25f;
    auto& tempo = clip.edit.getTempoSequence();
    const auto contentStart = clip.getContentStartBeat();

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (hits);

    for (auto* note : midi->getSequence().getNotes())
    {
        // Notes are stored in beats from the start of the clip's content. Converting through the
        // tempo sequence keeps them in place across tempo changes.
        const auto time = tempo.toTime (contentStart + note->getStartBeat());

        // Trimming a clip leaves its notes in the sequence, so those outside its present bounds
        // are skipped. The end is exclusive: a note exactly there is not drawn.
        if (time < position.getStart() || time >= position.getEnd())
            continue;

        const auto x = x0 + axis.pixelOf (time);

        // A bar is 2.5 px wide, so one starting 2 px left of the visible part still reaches into
        // it.
        if (x < hits.getX() - 2 || x > hits.getRight())
            continue;

        const auto v = (float) note->getVelocity() / 127.0f;
        // Heights run from 30 % of the row at velocity 0 to 90 % at 127, so soft hits stay visible
        // and bars never touch the row above. In a 12 px row that is 3.6 to 10.8 px.
        const auto barHeight = (0.6f * v + 0.3f) * rowHeight;
        const auto rowBottom = (float) hits.getY() + (float) (drumRow (note->getNoteNumber()) + 1) * rowHeight;
        g.setColour (c.withAlpha (0.55f * v + 0.45f));
        g.fillRoundedRectangle ((float) x, rowBottom - 1.0f - barHeight, 2.5f, barHeight, 1.0f);
    }
}

void ArrangeView::Lanes::paintImporting (juce::Graphics& g, const Importing& file)
{
    const auto clipArea = juce::jmax (0, getWidth() - headerWidth);
    const auto top = laneHeight * file.lane;
    const auto left = xOf (file.start);
    // A negative length means it is not known yet, and the box is then 160 px wide at any zoom.
    const auto width = file.seconds >= 0.0 ? juce::jmax (2, xOf (file.start + file.seconds) - left) : 160;

    juce::Graphics::ScopedSaveState saved (g);
    // Keeps a box that is scrolled to the left from painting over the track headers.
    g.reduceClipRegion (headerWidth, top, clipArea, laneHeight);

    const juce::Rectangle<int> box (left, top + 5, width, 73);
    paintClipBox (g, box, file.colour, "Importing " + file.name + "  " + juce::String (juce::roundToInt (file.progress * 100.0f)) + "%", false);

    // The bar runs along the box's visible part, so a long file's progress shows wherever it is scrolled.
    const auto shown = box.getIntersection ({ headerWidth, top, clipArea, laneHeight }).reduced (8, 0);
    const juce::Rectangle<float> bar ((float) shown.getX(), (float) box.getCentreY() + 4.0f, (float) juce::jmax (0, shown.getWidth()), 6.0f);
    g.setColour (palette::lineSoft);
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (file.colour);
    g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, file.progress)), 3.0f);
}

void ArrangeView::Lanes::paintLiveRecording (juce::Graphics& g, eng::AudioTrack& track, juce::Rectangle<int> area)
{
    if (! session.isRecording())
        return;

    const auto x0 = area.getX(), y0 = area.getY(), wA = area.getWidth(), hA = area.getHeight();
    const auto p = axis.pixelOf (session.position());

    for (auto* input : session.edit->getEditInputDevices().getInputInstances())
    {
        if (! input->isRecordingActive (track.itemID))
            continue;

        const auto punchIn = input->getPunchInTime (track.itemID);
        const auto a = x0 + axis.pixelOf (punchIn);

        // Nothing lies between punch-in and playhead yet, for example during a count-in, so there
        // is no box to draw.
        if (a >= x0 + p)
            continue;

        paintClipBox (g, { a, y0, x0 + p - a, hA }, palette::record, juce::String::fromUTF8 ("\xe2\x97\x8f  Recording"), false);

        const auto file = input->getRecordingFile (track.itemID);

        // The file may not be there yet; until then the box grows with the playhead but has no
        // waveform.
        if (! file.existsAsFile())
            continue;

        if (const auto peaks = session.edit->engine.getRecordingThumbnailManager().getPeaks (file))
        {
            const auto waveLeft = juce::jmax (a, x0);
            // The right edge is the playhead or the end of the area, whichever comes first, and
            // the left edge is the punch-in or the area's start. In an 800 px area with the
            // playhead at 500 and punch-in at 200, the width is 300.
            const auto width = juce::jmin (wA, p) - juce::jmax (0, a - x0);
            // The recording's file starts at the punch-in, so its time is song time minus
            // punch-in. The floor of 0 absorbs pixel rounding at the left edge.
            const auto fileTime = [&] (int x) { return juce::jmax (0.0, (x - x0) / axis.pixelsPerSecond + axis.scrollSeconds - punchIn); };
            g.setColour (palette::record);
            peaks->drawChannels (g, { waveLeft, y0 + 20, width, juce::jmax (0, hA - 23) },
                                 { fileTime (waveLeft), fileTime (waveLeft + width) }, 1.0f);
        }
    }
}

//==============================================================================
eng::SmartThumbnail* ArrangeView::Lanes::thumbnailFor (eng::AudioClipBase& clip)
{
    const auto audio = clip.getAudioFile();

    // Checked before the map is touched, because operator[] would otherwise leave an empty entry
    // behind.
    if (! audio.isValid())
        return nullptr;

    // With the path in the key, a clip that changes to another file gets a new waveform. The
    // earlier one stays for as long as the clip exists.
    auto& slot = thumbnails[clip.itemID.toString() + "|" + audio.getFile().getFullPathName()];

    if (slot == nullptr)
        slot = std::make_unique<eng::SmartThumbnail> (clip.edit.engine, audio, *this, &clip.edit);

    return slot.get();
}

void ArrangeView::Lanes::pruneThumbnails()
{
    for (auto it = thumbnails.begin(); it != thumbnails.end();)
    {
        // The id comes first in the key, so a "|" within the path does no harm.
        const auto id = eng::EditItemID::fromString (it->first.upToFirstOccurrenceOf ("|", false, false));
        // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
        it = eng::findClipForID (*session.edit, id) == nullptr ? thumbnails.erase (it) : std::next (it);
    }
}

juce::StringArray ArrangeView::Lanes::thumbnailKeys() const
{
    juce::StringArray keys;

    for (const auto& entry : thumbnails)
        keys.add (entry.first);

    return keys;
}
} // namespace qm
