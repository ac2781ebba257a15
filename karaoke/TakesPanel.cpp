/*
 * Paints the scrolling list of karaoke takes and turns mouse input into callbacks. setState
 * rebuilds the rows from the song's state, and painting and hit testing both place them through
 * rowBounds. A press, drag or menu choice leaves the rows as they are: it reports a track index
 * through a callback, and the new value shows once a later setState brings it in. The scroll
 * offset is kept here instead, and is clamped when the rows are rebuilt or the wheel turns.
 */
#include "karaoke/TakesPanel.h"

#include "karaoke/KaraokeView.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"

namespace qm
{
namespace
{
// Rows of 112 px at a pitch of 122 leave a gap of 10 px, where a press hits no row.
constexpr int rowPitch = 122, takeRowHeight = 112, listTop = 52;
// The bar ends where the engine's volume does: more could be offered than a take can get.
constexpr float lowestDb = -30.0f, highestDb = 6.0f;

/** A take's time to the nearest whole second. */
juce::String takeTime (double seconds)
{
    // 12.6 becomes 13 and a negative time becomes 0. setState compares this text, so a running
    // take asks for a repaint once a second and not on each tick.
    return karaokeTimeText (std::round (juce::jmax (0.0, seconds)));
}

/** The row's zones, in the order they are tested. */
struct Zones
{
    juce::Rectangle<int> volume, switchArea, effects, dots;

    // These are click areas and may be larger than what paintRow draws: the switch is painted 36
    // by 20 px but takes clicks in 44 by 28. A control moved in paintRow has to be moved here too.
    explicit Zones (juce::Rectangle<int> r)
    {
        const int x = r.getX(), y = r.getY(), w = r.getWidth();
        volume = juce::Rectangle<int>::leftTopRightBottom (x + 38, y + 61, x + w - 154, y + 87);
        switchArea = juce::Rectangle<int>::leftTopRightBottom (x + w - 84, y + 9, x + w - 40, y + 37);
        effects = juce::Rectangle<int>::leftTopRightBottom (x + w - 106, y + 60, x + w - 14, y + 88);
        // This starts 2 px before switchArea ends; the shared strip goes to the switch, which
        // mouseDown tests first.
        dots = juce::Rectangle<int>::leftTopRightBottom (x + w - 42, y + 8, x + w - 10, y + 38);
    }
};

// The 192 is the 38 px left of the bar plus the 154 px right of it, as in Zones::volume.
// dragVolume and paintRow both use this width, which keeps the knob under the mouse.
int barWidth (juce::Rectangle<int> row)     { return juce::jmax (0, row.getWidth() - 192); }
} // namespace

bool TakesPanel::setState (State state)
{
    // The signature puts what the rows show into one string, so an unchanged state is found by a
    // single comparison. A new value that paintRow shows must be added here, or a change in it
    // alone won't repaint. Levels count in tenths of a dB: -6.0 and -6.04 both give -60 and pass
    // as equal.
    juce::String s;

    for (const auto& t : state.takes)
        s << t.track << ',' << t.name << ',' << t.start << ',' << t.end << ',' << (int) t.audible << ','
          << juce::roundToInt (t.volumeDb * 10.0f) << ',' << t.effectCount << '|';

    s << state.voiceTrack << ',' << (int) state.recording << ',' << (int) state.hearYourself << ',' << state.songLength;
    // The recorded time stays out of the signature so that it can move on without the rows being
    // rebuilt.
    const auto time = takeTime (state.recordedSeconds);

    if (s == signature && time == shownTime)
        return false;

    recordedSeconds = state.recordedSeconds;
    shownTime = time;

    // While a take runs only its time moves on, once a second: the rest of the panel stays.
    if (s == signature)
    {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].isVoice)
                repaint (statusArea (rowBounds ((int) i)));

        return true;
    }

    signature = s;
    takes = std::move (state.takes);
    voiceTrack = state.voiceTrack;
    recording = state.recording;
    hearYourself = state.hearYourself;
    // paintRow divides by the song length, so an empty song must not leave a zero here.
    songLength = juce::jmax (1.0, state.songLength);

    // "Your voice" first, then the takes that hold audio, newest first.
    rows.clear();

    for (size_t i = 0; i < takes.size(); ++i)
    {
        Row row;
        static_cast<TakeInfo&> (row) = takes[i];
        // The number is the take's place in the full list, before empty takes are skipped: if the
        // second of three is empty, the others still show 1 and 3.
        row.number = (int) i + 1;
        row.isVoice = row.track == voiceTrack;

        // Each take goes in right below the voice row, or at the top while there is none yet,
        // which reverses the order. Takes A, voice, B give [A], then [voice, A], then [voice, B,
        // A].
        if (row.isVoice)
            rows.insert (rows.begin(), row);
        else if (row.end > row.start)
            rows.insert (rows.begin() + (! rows.empty() && rows.front().isVoice ? 1 : 0), row);
    }

    // The list may have become shorter than the old offset, which would leave the view scrolled
    // past the last row.
    scroll = juce::jlimit (0, maxScroll(), scroll);
    repaint();
    return true;
}

juce::String TakesPanel::countText() const
{
    // The voice row is left out because it is the take still to be recorded; with no other row the
    // text is "0 recordings".
    const auto n = std::count_if (rows.begin(), rows.end(), [] (const Row& r) { return ! r.isVoice; });
    return juce::String (n) + (n == 1 ? " recording" : " recordings");
}

juce::String TakesPanel::statusText (const Row& row) const
{
    // Length and start are rounded separately: a take from 65.4 to 79.2 seconds reads as 14
    // seconds sung, from 65.
    if (! row.isVoice)
        return takeTime (row.end - row.start) + " sung, from " + takeTime (row.start) + (row.audible ? "" : "  (off)");

    if (recording)
        return "Recording  " + takeTime (recordedSeconds);

    return (hearYourself ? "Live as you hear it" : "Hear yourself is off") + juce::String::fromUTF8 (" \xc2\xb7 next: ") + row.name;
}

juce::String TakesPanel::levelText (float gainDb)
{
    // The sign is chosen after rounding, so 0.4 gives "0 dB" and not "+0 dB". Negative numbers
    // bring their own minus.
    const int rounded = juce::roundToInt (gainDb);
    return (rounded > 0 ? "+" : "") + juce::String (rounded) + " dB";
}

//==============================================================================
juce::Rectangle<int> TakesPanel::rowBounds (int i) const
{
    // With a scroll of 50, row 2 starts at 52 + 244 - 50 = 246. A row above the view gets a
    // smaller or negative y, and the callers clip or test against listArea.
    return { 12, listTop + rowPitch * i - scroll, juce::jmax (0, getWidth() - 24), takeRowHeight };
}

juce::Rectangle<int> TakesPanel::statusArea (juce::Rectangle<int> row)
{
    // setState repaints just this rectangle while a take runs and paintRow draws the status inside
    // it, so both must take it from here.
    return { row.getX() + 54, row.getY() + 38, juce::jmax (0, row.getWidth() - 68), 18 };
}

juce::Rectangle<int> TakesPanel::listArea() const
{
    // This is both the paint clip and the limit for clicks; it ends 14 px above the panel's
    // bottom. The 66 is listTop plus those 14 and also appears in maxScroll.
    return { 12, listTop, juce::jmax (0, getWidth() - 24), juce::jmax (0, getHeight() - 66) };
}

// Five rows in a panel 400 px high give 610 - 334 = 276. Scrolled that far, the last row spans 264
// to 376 and the list ends at 386.
int TakesPanel::maxScroll() const
{
    // The last row ends 10 px above the list's bottom, as each row ends 10 px above the next.
    return juce::jmax (0, (int) rows.size() * rowPitch - juce::jmax (0, getHeight() - 66));
}

// The list area is tested first, so a row scrolled up behind the heading can't be hit there. The
// pointer goes into rows and holds until the next setState rebuilds them; callers subtract
// rows.data() from it to get the index back.
const TakesPanel::Row* TakesPanel::rowAt (juce::Point<int> p) const
{
    if (! listArea().contains (p))
        return nullptr;

    for (size_t i = 0; i < rows.size(); ++i)
        if (rowBounds ((int) i).contains (p))
            return &rows[i];

    return nullptr;
}

//==============================================================================
void TakesPanel::mouseMove (const juce::MouseEvent& e)
{
    bool overControl = false;

    if (const auto* row = rowAt (e.getPosition()))
    {
        const auto r = rowBounds ((int) (row - rows.data()));
        const int x = r.getX(), y = r.getY(), w = r.getWidth();
        const Zones zones (r);

        // The switch and the dots are tested at their painted size here, not with the wider zones
        // of mouseDown, so the hand shows over the visible control.
        overControl = zones.volume.contains (e.getPosition())
                   || juce::Rectangle<int> (x + w - 80, y + 13, 36, 20).contains (e.getPosition())
                   || zones.effects.contains (e.getPosition())
                   || (! row->isVoice && juce::Rectangle<int> (x + w - 38, y + 12, 24, 22).contains (e.getPosition()));
    }

    setMouseCursor (overControl ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TakesPanel::mouseDown (const juce::MouseEvent& e)
{
    dragTrack = -1;
    const auto* row = rowAt (e.getPosition());

    if (row == nullptr)
        return;

    const Zones zones (rowBounds ((int) (row - rows.data())));
    // The track is copied out because a callback that leads to setState would rebuild rows and
    // leave the row pointer dangling.
    const int track = row->track;

    if (zones.volume.contains (e.getPosition()))
    {
        // A drag remembers the track and not the row, since setState may reorder or replace the
        // rows between two mouse events.
        dragTrack = track;
        dragVolume (e.x);
    }
    else if (zones.switchArea.contains (e.getPosition()))
    {
        // The callback gets the state wanted, not the present one. On the voice row the switch
        // stands for hearing yourself, on a take for its audible flag.
        if (onAudible)
            onAudible (track, row->isVoice ? ! hearYourself : ! row->audible);
    }
    else if (zones.effects.contains (e.getPosition()))
    {
        if (onEffects)
            onEffects (track);
    }
    else if (! row->isVoice && (zones.dots.contains (e.getPosition()) || e.mods.isPopupMenu()))
    {
        // This is tested last, so a right-click on the bar, the switch or the Effects button acts
        // like a plain press. Elsewhere on a take it opens the menu; the voice row has none.
        showMenu (track);
    }
}

void TakesPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragTrack >= 0)
        dragVolume (e.x);
}

void TakesPanel::mouseUp (const juce::MouseEvent&)
{
    // A single click sets a level too, so every press on a bar ends with a save.
    if (dragTrack < 0)
        return;

    dragTrack = -1;

    if (onVolumeDone)
        onVolumeDone();
}

void TakesPanel::dragVolume (int mouseX)
{
    // The row is looked up afresh for each move; if the track has left the list meanwhile, no
    // level is reported.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].track != dragTrack)
            continue;

        const auto r = rowBounds ((int) i);
        // On a bar 360 px wide, 240 px in gives f = 0.667 and 0.667 * 36 - 30 = -6 dB. Positions
        // beyond either end stay at -30 or +6, and the divisor of at least 1 covers a panel too
        // narrow for a bar.
        const float f = juce::jlimit (0.0f, 1.0f, (float) (mouseX - (r.getX() + 38)) / (float) juce::jmax (1, barWidth (r)));
        float db = f * (highestDb - lowestDb) + lowestDb;

        // Levels near zero snap to it, as exactly 0 dB is hard to hit by hand: on that 360 px bar
        // a pixel is 0.1 dB, so the snap reaches about 6 px to each side.
        if (std::abs (db) < 0.6f)
            db = 0.0f;

        if (onVolume)
            onVolume (dragTrack, db);

        return;
    }
}

void TakesPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto* row = rowAt (e.getPosition());

    if (row == nullptr || row->isVoice)
        return;

    const auto r = rowBounds ((int) (row - rows.data()));
    // The same box as the one paintRow draws the name in.
    const auto nameBox = juce::Rectangle<int>::leftTopRightBottom (r.getX() + 54, r.getY() + 12,
                                                                   r.getX() + 54 + juce::jmax (0, r.getWidth() - 148), r.getY() + 34);

    if (nameBox.contains (e.getPosition()) && onRename)
        onRename (row->track);
}

void TakesPanel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A positive deltaY moves towards the top: 0.25 takes 50 px off the offset.
    scroll = juce::jlimit (0, maxScroll(), scroll - juce::roundToInt (wheel.deltaY * 200.0f));
    repaint();
}

void TakesPanel::showMenu (int track)
{
    // The menu is asynchronous, so the panel may be gone when an item is chosen; the SafePointer
    // then reads null and nothing runs. The callback is held as a pointer to member and looked up
    // at that moment, so one set or cleared while the menu is open counts.
    const auto item = [safe = juce::Component::SafePointer<TakesPanel> (this), track] (std::function<void (int)> TakesPanel::* callback)
    {
        return [safe, track, callback]
        {
            if (safe != nullptr && (safe->*callback))
                (safe->*callback) (track);
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Effects...", item (&TakesPanel::onEffects));
    menu.addItem ("Rename...", item (&TakesPanel::onRename));
    menu.addItem ("Sound like the record", item (&TakesPanel::onMatch));
    menu.addSeparator();
    menu.addItem ("Delete take...", item (&TakesPanel::onDelete));
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

//==============================================================================
void TakesPanel::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();

    if (! card.fits (g, getLocalBounds()))
        card.make (g, getLocalBounds(), [this] (juce::Graphics& cg) { stage::paintCard (cg, getLocalBounds().toFloat(), 20.0f); });

    card.drawTo (g);

    const juce::Rectangle<int> heading (16, 14, juce::jmax (0, width - 32), juce::jmax (0, juce::jmin (height - 28, 30)));
    g.setFont (uiFont (16.0f, 3));
    g.setColour (palette::text);
    g.drawText ("Voices", heading, juce::Justification::centredLeft, true);

    g.setFont (uiFont (12.5f, 0));
    g.setColour (palette::dim);
    g.drawText (countText(), heading, juce::Justification::centredRight, true);

    // The clip holds to the end of paint, so half-scrolled rows and the hint below can't draw over
    // the heading.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (listArea());

    // With many takes most rows lie scrolled away: laying out their text and icons was most of a paint.
    for (size_t i = 0; i < rows.size(); ++i)
        if (const auto r = rowBounds ((int) i); g.clipRegionIntersects (r))
            paintRow (g, rows[i], r);

    const bool anyTake = std::any_of (rows.begin(), rows.end(), [] (const Row& r) { return ! r.isVoice; });

    // The hint takes the place of the first take: the voice row ends at 164 and the text starts at
    // 178, scrolling along with it.
    if (! rows.empty() && ! anyTake && ! recording)
    {
        g.setFont (uiFont (13.0f, 0));
        g.setColour (palette::dim);
        g.drawFittedText ("Press Record and sing. Every recording is kept here as a take of its own, so someone else can sing the same song after you.",
                          { 18, 178 - scroll, juce::jmax (0, width - 36), 82 }, juce::Justification::topLeft, 5);
    }
}

void TakesPanel::paintRow (juce::Graphics& g, const Row& row, juce::Rectangle<int> r)
{
    const auto white = juce::Colours::white;
    const int x = r.getX(), y = r.getY(), w = r.getWidth();
    const float fx = (float) x, fy = (float) y, fw = (float) w;
    // While recording, the voice row counts as lit even with hear yourself off; its switch still
    // shows hearYourself alone.
    const bool lit = row.isVoice ? (recording || hearYourself) : row.audible;
    const auto colour = takeColour (row.number);
    const auto card = r.toFloat().reduced (0.75f);

    // Card
    if (row.isVoice && recording)
    {
        g.setColour (palette::record.withAlpha (0.16f));
        g.fillRoundedRectangle (card, 16.0f);
        g.setColour (palette::record);
        g.drawRoundedRectangle (card, 16.0f, 1.8f);
    }
    else if (row.isVoice)
    {
        g.setColour (palette::accent.withAlpha (0.06f));
        g.fillRoundedRectangle (card, 16.0f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (card, 16.0f);
        const float dashes[] = { 6.0f, 5.0f };
        juce::PathStrokeType (1.4f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (palette::accent.withAlpha (0.75f));
        g.fillPath (dashed);
    }
    else
    {
        g.setColour (white.withAlpha (0.07f));
        g.fillRoundedRectangle (card, 16.0f);
        g.setColour (white.withAlpha (0.08f));
        g.drawRoundedRectangle (card, 16.0f, 1.0f);
    }

    // Badge
    const auto badge = juce::Rectangle<float> (26.0f, 26.0f).withCentre ({ fx + 28.0f, fy + 23.0f });

    if (row.isVoice)
    {
        g.setColour (recording ? palette::record : palette::accent.withAlpha (lit ? 1.0f : 0.35f));
        g.fillEllipse (badge);
        stage::drawIcon (g, "mic", badge.reduced (6.0f), white);
    }
    else
    {
        g.setColour (colour.withAlpha (row.audible ? 1.0f : 0.3f));
        g.fillEllipse (badge);
        g.setColour (white);
        g.setFont (uiFont (12.5f, 3));
        g.drawText (juce::String (row.number), badge, juce::Justification::centred, false);
    }

    // Name
    g.setFont (uiFont (14.5f, 2));
    g.setColour (lit ? palette::text : palette::dim);
    // The voice row shows the name of the take only while it records; before that, the status line
    // names it as the next one.
    g.drawText (row.isVoice && ! recording ? juce::String ("Your voice") : row.name,
                juce::Rectangle<int> (x + 54, y + 12, juce::jmax (0, w - 148), 22), juce::Justification::centredLeft, true);

    // Switch
    const bool on = row.isVoice ? hearYourself : row.audible;
    const juce::Rectangle<float> pill (fx + fw - 80.0f, fy + 13.0f, 36.0f, 20.0f);
    g.setColour (on ? (row.isVoice ? palette::accent : colour) : white.withAlpha (0.14f));
    g.fillRoundedRectangle (pill, 10.0f);
    g.setColour (white);
    // The 14 px knob keeps 3 px from the pill's edge, hence 17 px back from the right end when on.
    g.fillEllipse (on ? pill.getRight() - 17.0f : pill.getX() + 3.0f, pill.getY() + 3.0f, 14.0f, 14.0f);

    if (row.isVoice)
    {
        g.setFont (uiFont (10.5f, 2));
        g.setColour (palette::dim);
        g.drawText ("HEAR", juce::Rectangle<int> (x + w - 42, y + 12, 34, 22), juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (palette::dim);

        for (const float dx : { 32.0f, 26.0f, 20.0f })
            g.fillEllipse (juce::Rectangle<float> (3.4f, 3.4f).withCentre ({ fx + fw - dx, fy + 23.0f }));
    }

    // Status
    g.setFont (uiFont (12.0f, 0));
    g.setColour (row.isVoice && recording ? palette::record : palette::dim);
    g.drawText (statusText (row), statusArea (r), juce::Justification::centredLeft, true);

    // Volume
    stage::drawIcon (g, "headphones", { fx + 16.0f, fy + 67.0f, 14.0f, 14.0f }, palette::dim);
    const float sw = (float) barWidth (r), barX = fx + 38.0f;
    // This is the reverse of dragVolume: on a 360 px bar, -12 dB fills 360 * 18 / 36 = 180 px. A
    // level outside the range pins the knob to an end, while the text beside it still gives the
    // real figure.
    const float filled = sw * (juce::jlimit (lowestDb, highestDb, row.volumeDb) - lowestDb) / (highestDb - lowestDb);
    g.setColour (white.withAlpha (0.12f));
    g.fillRoundedRectangle (barX, fy + 72.0f, sw, 4.0f, 2.0f);
    g.setColour (row.isVoice ? palette::accent : colour);
    g.fillRoundedRectangle (barX, fy + 72.0f, filled, 4.0f, 2.0f);
    g.setColour (white.withAlpha (0.35f));
    // The mark for 0 dB sits at 30/36 of the bar, 300 px in on a 360 px bar; the half pixel
    // centres the 1 px line there.
    g.fillRect (barX + sw * -lowestDb / (highestDb - lowestDb) - 0.5f, fy + 70.0f, 1.0f, 8.0f);
    g.setColour (white);
    g.fillEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre ({ barX + filled, fy + 74.0f }));
    g.setFont (uiFont (11.0f, 0));
    g.setColour (palette::dim);
    g.drawText (levelText (row.volumeDb), juce::Rectangle<float> (barX + sw + 2.0f, fy + 67.0f, 40.0f, 14.0f), juce::Justification::centredLeft, false);

    // Effects button
    const juce::Rectangle<float> effects (fx + fw - 106.0f, fy + 61.0f, 92.0f, 26.0f);
    g.setColour (white.withAlpha (0.09f));
    g.fillRoundedRectangle (effects, 13.0f);
    g.setColour (white.withAlpha (0.14f));
    g.drawRoundedRectangle (effects.reduced (0.5f), 12.5f, 1.0f);
    stage::drawIcon (g, "sparkle", { fx + fw - 95.0f, fy + 69.0f, 12.0f, 10.0f }, palette::text);
    g.setFont (uiFont (12.0f, 2));
    g.setColour (palette::text);
    g.drawText ("Effects " + juce::String (row.effectCount), juce::Rectangle<int> (x + w - 72, y + 61, 48, 26), juce::Justification::centredLeft, false);

    // Where the take sits in the song
    if (! row.isVoice && row.end > row.start)
    {
        const juce::Rectangle<float> track (fx + 14.0f, fy + 103.0f, juce::jmax (0.0f, fw - 28.0f), 3.0f);
        g.setColour (white.withAlpha (0.06f));
        g.fillRoundedRectangle (track, 1.5f);

        // In a 200 second song on a 300 px strip, a take from 50 to 80 seconds starts 75 px in and
        // is 45 px long. The end is capped at the song's length, and a very short take still gets
        // 3 px.
        const auto from = (float) (row.start / songLength);
        const auto to = (float) juce::jmin (row.end / songLength, 1.0);
        g.setColour (colour.withAlpha (row.audible ? 1.0f : 0.35f));
        g.fillRoundedRectangle (track.getX() + track.getWidth() * from, track.getY(),
                                juce::jmax (3.0f, track.getWidth() * (to - from)), 3.0f, 1.5f);
    }
}
} // namespace qm
