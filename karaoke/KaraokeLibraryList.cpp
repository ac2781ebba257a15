/*
 * Draws the song list and turns the mouse into a highlight and a request to open a song. A row's
 * top is its index times rowHeight, and the mouse handlers divide by the same constant to get the
 * row back, so drawing and hit testing must change together. A press stores the song's folder, and
 * the release takes it and hands it to onOpen.
 */
#include "karaoke/KaraokeLibraryList.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"
#include "song/SongLibrary.h"

namespace qm
{
juce::String KaraokeView::LibraryList::detailsText (const LibrarySong& song, juce::Time now)
{
    const auto dot = juce::String ("   ") + juce::String::fromUTF8 ("\xc2\xb7") + "   ";
    // A song never sung says nothing of when it was.
    return karaokeTimeText (song.durationSeconds) + dot + (song.hasLyrics ? "Lyrics ready" : "No lyrics yet")
         + (song.sung ? dot + "Sung " + songLibrary::ageText (song.modified, now) : juce::String());
}

void KaraokeView::LibraryList::setHover (int row)
{
    // Moves within the highlighted row stop here, without a repaint.
    if (row == hover)
        return;

    if (row < 0 || row >= (int) songs.size())
        row = -1;

    hover = row;
    setMouseCursor (hover >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void KaraokeView::LibraryList::paint (juce::Graphics& g)
{
    const int w = getWidth();
    // Read once, so that the ages in all rows are counted from the same moment.
    const auto now = juce::Time::getCurrentTime();
    const auto clip = g.getClipBounds();

    for (int i = 0; i < (int) songs.size(); ++i)
    {
        const int y = i * rowHeight;

        // Rows wholly outside the clip are skipped: with a clip from 120 to 300, row 1 ends at 120
        // and row 5 starts at 300, so rows 2 to 4 are drawn.
        if (y >= clip.getBottom() || y + rowHeight <= clip.getY())
            continue;

        const auto& song = songs[(size_t) i];

        if (i == hover)
            stage::paintCard (g, juce::Rectangle<int> (0, y + 4, w, 52).toFloat(), 12.0f);

        const auto tile = juce::Rectangle<int> (8, y + 12, 36, 36).toFloat();
        g.setGradientFill (stage::accentGradient (tile));
        g.fillRoundedRectangle (tile, 10.0f);
        stage::drawIcon (g, "note", tile.reduced (tile.getWidth() * 0.28f), juce::Colours::white);

        g.setColour (palette::text);
        g.setFont (uiFont (15.0f, 2));
        // The name ends 40 px before the right edge, clear of the chevron, which starts at w - 25.
        g.drawText (song.name, 60, y + 4, juce::jmax (0, w - 100), 26, juce::Justification::bottomLeft, true);

        g.setColour (palette::dim);
        g.setFont (uiFont (12.5f, 0));
        g.drawText (detailsText (song, now), 60, y + 32, juce::jmax (0, w - 60), 24, juce::Justification::topLeft, true);

        juce::Path chevron;
        chevron.startNewSubPath ((float) w - 25.0f, (float) y + 24.0f);
        chevron.lineTo ((float) w - 19.0f, (float) y + 30.0f);
        chevron.lineTo ((float) w - 25.0f, (float) y + 36.0f);
        g.setColour (juce::Colours::white.withAlpha (i == hover ? 0.8f : 0.3f));
        g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void KaraokeView::LibraryList::mouseMove (const juce::MouseEvent& e)
{
    setHover (e.y / rowHeight);
}

void KaraokeView::LibraryList::mouseExit (const juce::MouseEvent&)
{
    setHover (-1);
}

void KaraokeView::LibraryList::mouseDown (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    // Integer division rounds toward zero, so y = -5 would give row 0; hence the separate test of
    // y. A press below the last row stores an empty file, which opens nothing.
    pressed = e.y >= 0 && row < (int) songs.size() ? songs[(size_t) row].folder : juce::File();
}

void KaraokeView::LibraryList::mouseUp (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    // The press is used up whatever follows, so one press opens at most one song.
    const auto song = std::exchange (pressed, juce::File());

    // Only a press that moved is a drag: JUCE counts one held over 300 ms as one too, and a row held
    // a moment opened nothing.
    if (e.y >= 0 && row < (int) songs.size() && song != juce::File() && onOpen != nullptr && e.getDistanceFromDragStart() < 4)
        onOpen (song);
}
} // namespace qm
