/*
 * Places and paints the view's three pages: home (0), working (1) and song (anything else, with 2
 * as the song page proper). The resize step sets what is visible before it places anything,
 * because the page layouts skip hidden controls. Painting then reads the bounds set there, so
 * headings, take bars and the progress ring follow the controls. The still background is drawn
 * once into a cached backdrop, and the moving parts go over it. The notice is painted last and
 * lies above the page.
 */
#include "karaoke/KaraokeView.h"

#include "audio/InputPeaks.h"
#include "karaoke/EffectsSheet.h"
#include "karaoke/KaraokeLibraryList.h"
#include "karaoke/KaraokeLyricsView.h"
#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Sheet.h"
#include "look/Stage.h"
#include "prep/Romanise.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"

namespace qm
{
namespace
{
constexpr int topStripHeight = 76, bottomStripHeight = 158, titleRoomTaken = 666;

// Width in whole pixels, rounded up so that a label isn't cut by a fraction.
int textWidth (const juce::String& text, float size)
{
    return (int) std::ceil (uiFont (size, 2).getStringWidthFloat (text));
}

/** Takes a piece of at most width from the left of the row, never more than is left. */
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width)
{
    return row.removeFromLeft (juce::jlimit (0, row.getWidth(), width));
}

// The same from the right-hand end. As a row runs out, later pieces shrink to zero width instead
// of overlapping earlier ones.
juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int width)
{
    return row.removeFromRight (juce::jlimit (0, row.getWidth(), width));
}
} // namespace

// Takes are numbered from 1 and the five colours repeat: take 5 gets index 4, take 6 gets index 0
// again. A number below 1 gets the first colour.
juce::Colour takeColour (int takeNumber)
{
    static const juce::Colour colours[] = { palette::accent, palette::pink, juce::Colour (0xff2dd4bf), palette::amber,
                                            juce::Colour (0xff60a5fa) };
    return colours[takeNumber < 1 ? 0 : (takeNumber - 1) % 5];
}

//==============================================================================
void KaraokeView::resized()
{
    const auto bounds = getLocalBounds();

    if (sheet != nullptr)
        sheet->setBounds (bounds);

    if (effectsSheet != nullptr)
        effectsSheet->setBounds (bounds);

    // The notice's place depends on the page and the window size, so its button is placed anew
    // here.
    updateNoticeButton();

    newSongButton.setVisible (page != 0);
    newSongButton.setEnabled (page != 1);
    studioButton.setVisible (true);

    const bool songPage = page == 2;

    for (auto* c : std::initializer_list<juce::Component*> { &playButton, &recordButton, &exportButton, &positionSlider, &timeLabel,
                                                            &lengthLabel, &inputBox, &outputBox, &originalSlider, &originalLabel,
                                                            &musicSlider, &musicLabel, &matchButton, &findLyricsButton,
                                                            &pasteLyricsButton, lyricsView.get(), &takesPanel })
        c->setVisible (songPage);

    // Shown when there is a choice of at least two. The song layout reads this visibility, so it
    // must be set before that runs.
    channelBox.setVisible (songPage && channelBox.getNumItems() >= 2);
    earlierButton.setVisible (songPage && ! lyrics.empty());
    laterButton.setVisible (songPage && ! lyrics.empty());
    // Offered when at least one line has Indic letters; the check runs over the lyrics at each
    // layout.
    lettersButton.setVisible (songPage && std::any_of (lyrics.begin(), lyrics.end(),
                                                       [] (const LyricLine& l) { return romanise::hasIndicLetters (l.text); }));

    cancelButton.setVisible (page == 1);

    for (auto* c : std::initializer_list<juce::Component*> { &chooseButton, &linkButton, &search, &libraryViewport })
        c->setVisible (page == 0);

    for (auto* chip : downloadChips)
        chip->setVisible (page == 0);

    // Top strip: Studio at the right, New song to its left.
    {
        auto row = bounds.withTrimmedLeft (24).withTrimmedRight (24).withY (20).withHeight (36);
        // Widths follow the button's text plus a fixed 58 pixels. The row shrinks from the right,
        // so New song is placed against whatever Studio left.
        studioButton.setBounds (takeRight (row, textWidth (studioButton.getButtonText(), 13.0f) + 58));
        takeRight (row, 10);
        newSongButton.setBounds (takeRight (row, textWidth (newSongButton.getButtonText(), 13.0f) + 58));
    }

    if (page == 1)
    {
        const auto area = bounds.withTrimmedTop (topStripHeight);
        // The ring and texts of the working page are painted from this button's centre. At 38 high
        // its centre is 150 below the area's centre, and the ring goes 210 above that, so 60 above
        // the area's centre. Moving the button moves them all.
        cancelButton.setBounds (juce::Rectangle<int> (120, 38).withCentre (area.getCentre()).withY (area.getCentreY() + 131));
    }
    else if (page == 0)
    {
        layOutHomePage();
    }
    else
    {
        layOutSongPage();
    }
}

// Works down the page with y: the two buttons, the download chips if there are some, then the
// search field and the library list, which takes the height that is left.
void KaraokeView::layOutHomePage()
{
    const auto content = getLocalBounds().withTrimmedTop (topStripHeight).reduced (40, 10);
    int y = content.getY() + 150;

    const int column = juce::jmin (content.getWidth(), 620);
    auto buttons = juce::Rectangle<int> (content.getCentreX() - column / 2, y, column, 58);
    // Two equal halves with a gap of 16: a column of 620 gives 302 to each button.
    chooseButton.setBounds (takeLeft (buttons, juce::jmin (column, column / 2 - 8)));
    takeLeft (buttons, 16);
    linkButton.setBounds (buttons);
    y += 58 + 46;

    const int lowerWidth = juce::jmin (content.getWidth(), 760);
    const int lowerX = content.getCentreX() - lowerWidth / 2;

    if (! downloadChips.isEmpty())
    {
        auto row = juce::Rectangle<int> (lowerX, y, lowerWidth, 38);

        for (auto* chip : downloadChips)
        {
            // A chip is at most 220 wide. Those that no longer fit the single row get what is left
            // of it, down to nothing.
            chip->setBounds (takeLeft (row, juce::jmin (220, textWidth (chip->getButtonText(), 13.0f) + 58)));
            takeLeft (row, 10);
        }

        // Without chips this step is left out and the library moves up into their place.
        y += 38 + 46;
    }

    const int searchWidth = juce::jmin (260, lowerWidth);
    search.setBounds (lowerX + lowerWidth - searchWidth, y, searchWidth, 38);
    const int listTop = search.getBottom() + 12;
    libraryViewport.setBounds (lowerX, listTop, lowerWidth, juce::jmax (0, content.getBottom() - 10 - listTop));
    // Leaves 8 pixels for the scroll bar while it shows. The height is kept as it is, since
    // filterLibrary sets it from the number of rows.
    libraryList->setSize (libraryViewport.getWidth() - (libraryViewport.isVerticalScrollBarShown() ? 8 : 0),
                          libraryList->getHeight());
}

// Splits the page into a bottom strip with two rows of controls, a takes column at the right and
// the lyrics in the space between.
void KaraokeView::layOutSongPage()
{
    const auto bounds = getLocalBounds();
    const auto strip = bounds.withTop (bounds.getBottom() - bottomStripHeight);
    const int usable = juce::jmax (bounds.getWidth() - 84, 0);

    // Fixed pieces are taken from both ends and the position slider gets the middle. They use 656
    // pixels, so in a window 1000 wide, with 916 usable, the slider is 260 wide.
    auto first = juce::Rectangle<int> (42, strip.getY() + 14, usable, 76);
    playButton.setBounds (takeLeft (first, 64));
    takeLeft (first, 8);
    recordButton.setBounds (takeLeft (first, 76));
    takeLeft (first, 20);
    timeLabel.setBounds (takeLeft (first, 52));
    takeLeft (first, 6);
    // 17 off the top of a row of 76 leaves a button of 42 centred in it, with 17 below.
    exportButton.setBounds (takeRight (first, 120).withTrimmedTop (17).withHeight (42));
    takeRight (first, 12);
    matchButton.setBounds (takeRight (first, 220).withTrimmedTop (17).withHeight (42));
    takeRight (first, 20);
    lengthLabel.setBounds (takeRight (first, 52));
    takeRight (first, 6);
    positionSlider.setBounds (first);

    auto second = juce::Rectangle<int> (42, strip.getY() + 14 + 76 + 10, usable, 26);
    // One fifth of the usable width, up to 230: 916 gives 183.
    inputBox.setBounds (takeLeft (second, juce::jmin (usable / 5, 230)));
    takeLeft (second, 8);

    if (channelBox.isVisible())
    {
        channelBox.setBounds (takeLeft (second, 120));
        takeLeft (second, 4);
    }

    // No control sits here. The song page paints the input level dot at its centre.
    levelArea = takeLeft (second, 24);
    takeLeft (second, 14);
    // The share is of what remains in the row at this point, not of the whole row, so changing an
    // earlier piece changes this one too.
    outputBox.setBounds (takeLeft (second, juce::jmin (second.getWidth() / 4, 230)));
    takeLeft (second, 20);
    musicLabel.setBounds (takeLeft (second, 52));
    musicSlider.setBounds (takeLeft (second, juce::jmin (second.getWidth() / 2, 150)));
    takeLeft (second, 16);
    originalLabel.setBounds (takeLeft (second, 104));
    originalSlider.setBounds (takeLeft (second, 150));

    auto middle = bounds.withTrimmedTop (topStripHeight).withTrimmedBottom (bottomStripHeight);
    auto tools = middle.removeFromTop (34).reduced (24, 0);

    // Placed from the right, so Paste ends up outermost. Hidden buttons are passed over and leave
    // no gap.
    for (auto* b : { &pasteLyricsButton, &findLyricsButton, &laterButton, &earlierButton })
    {
        if (! b->isVisible())
            continue;

        b->setBounds (takeRight (tools, textWidth (b->getButtonText(), 12.0f) + 50));
        takeRight (tools, 8);
    }

    // A third of the window, held between 240 and 320: 900 gives 300. In a very narrow window it
    // takes just what is there.
    auto column = takeRight (middle, juce::jmax (240, juce::jmin (320, bounds.getWidth() / 3)));
    takesPanel.setBounds (column.withTrimmedRight (24).reduced (0, 12));

    const auto lyricsArea = middle.reduced (20, 10);
    lyricsView->setBounds (lyricsArea);

    const int lettersWidth = juce::jmin (lyricsArea.getWidth(), textWidth (lettersButton.getButtonText(), 12.0f) + 48);
    const int lettersHeight = juce::jmax (0, juce::jmin (34, lyricsArea.getHeight()));
    // Lies over the lyrics' lower left corner, which is why it is brought to the front, without
    // taking the keyboard focus.
    lettersButton.setBounds (lyricsArea.getX() + 8, lyricsArea.getBottom() - 8 - lettersHeight, lettersWidth, lettersHeight);
    lettersButton.toFront (false);
}

//==============================================================================
void KaraokeView::paint (juce::Graphics& g)
{
    // The song page's bottom card is part of it too: every frame paints something over it.
    const bool withStrip = page == 2;

    // The backdrop is made again when it no longer fits the view, or when the song page's card has
    // to appear or go. Without the second test the size alone would match and the old picture
    // would stay.
    if (! backdrop.fits (g, getLocalBounds()) || backdropHasStrip != withStrip)
    {
        backdropHasStrip = withStrip;
        backdrop.make (g, getLocalBounds(), [this, withStrip] (juce::Graphics& bg)
        {
            stage::paintBackdrop (bg, getLocalBounds());
            paintLogo (bg);

            if (withStrip)
                stage::paintCard (bg, bottomCard().toFloat(), 22.0f);
        });
    }

    // Most frames repaint only the lyrics, the take's bar and the level: whatever lies outside
    // them is left alone, so a frame stays short on a busy machine.
    g.setOpacity (1.0f);
    backdrop.drawTo (g);

    // Skipped when the area being repainted doesn't reach the top strip.
    if (g.clipRegionIntersects (getLocalBounds().withHeight (topStripHeight)))
        paintTopStrip (g);

    if (page == 0)
        paintHomePage (g);
    else if (page == 1)
        paintWorkingPage (g);
    else
        paintSongPage (g);

    paintNotice (g);
}

void KaraokeView::paintLogo (juce::Graphics& g)
{
    const juce::Rectangle<float> logo (24.0f, 16.0f, 44.0f, 44.0f);
    juce::Path tile;
    tile.addRoundedRectangle (logo, 11.0f);
    // The shadow is drawn before the clip is set, as clipping to the tile would cut off the glow
    // around it.
    juce::DropShadow (palette::accent.withAlpha (0.6f), 18, {}).drawForPath (g, tile);

    // Puts the clip region back on return, so the painting that follows isn't held inside the
    // tile.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (tile);
    g.drawImage (logoImage(), logo, juce::RectanglePlacement::fillDestination);
}

void KaraokeView::paintTopStrip (juce::Graphics& g)
{
    // The title stops short of the buttons at the right: a window 1000 wide leaves it 334, and one
    // narrower than 666 leaves nothing.
    const int titleWidth = juce::jmax (0, getWidth() - titleRoomTaken);
    g.setColour (palette::text);
    g.setFont (uiFont (20.0f, 3));
    g.drawText (page == 2 ? songTitle : juce::String ("Karaoke"), 82, 16, titleWidth, 25, juce::Justification::bottomLeft, true);

    g.setColour (palette::dim);
    g.setFont (uiFont (12.5f, 0));
    // On the song page the lyrics' caption is shown here, with a fixed phrase when there is none.
    const auto subtitle = page == 2 ? (lyricsCaption.isNotEmpty() ? lyricsCaption : juce::String ("Sing along"))
                                    : juce::String ("Sing anything. The vocals come out, the lyrics come in.");
    g.drawText (subtitle, 82, 41, titleWidth, 19, juce::Justification::topLeft, true);
}

void KaraokeView::paintHomePage (juce::Graphics& g)
{
    const auto content = getLocalBounds().withTrimmedTop (topStripHeight).reduced (40, 10);

    if (dropHover)
    {
        g.setColour (palette::pink.withAlpha (0.12f));
        g.fillRoundedRectangle (content.toFloat(), 20.0f);
        g.setColour (palette::pink);
        g.drawRoundedRectangle (content.toFloat().reduced (1.0f), 20.0f, 2.0f);
    }

    {
        // The headline is turned into a path so that the gradient spans the letters' own bounds.
        // The path is moved so that it is centred, with its top 34 pixels below the content's top.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (uiFont (40.0f, 3), "Sing anything.", 0.0f, 0.0f);
        juce::Path headline;
        glyphs.createPath (headline);
        const auto b = headline.getBounds();
        headline.applyTransform (juce::AffineTransform::translation ((float) content.getCentreX() - b.getCentreX(),
                                                                     (float) content.getY() + 34.0f - b.getY()));
        g.setGradientFill (stage::accentGradient (headline.getBounds()));
        g.fillPath (headline);
    }

    g.setColour (palette::dim);
    g.setFont (uiFont (15.0f, 0));
    g.drawText ("Drop a song anywhere here, choose one, or paste a link to it.",
                content.withY (content.getY() + 92).withHeight (24), juce::Justification::centred, true);

    // The heading hangs 24 pixels above the first chip, so it needs a chip that is visible and
    // already placed.
    if (! downloadChips.isEmpty() && downloadChips.getFirst()->isVisible())
    {
        g.setColour (palette::faint.brighter (0.4f));
        g.setFont (capsFont (10.5f));
        const auto chip = downloadChips.getFirst()->getBounds();
        g.drawText ("NEW IN YOUR DOWNLOADS", chip.getX(), chip.getY() - 24, 300, 18, juce::Justification::centredLeft, true);
    }

    if (libraryViewport.isVisible())
    {
        g.setColour (palette::text);
        g.setFont (uiFont (18.0f, 3));
        g.drawText ("Your library", libraryViewport.getX(), search.getY(), 300, search.getHeight(), juce::Justification::centredLeft, true);

        if (libraryList->songs.empty())
        {
            g.setColour (palette::dim);
            g.setFont (uiFont (14.0f, 0));
            // An empty list has two causes: with nothing typed the library itself is empty,
            // otherwise the filter matched nothing.
            g.drawText (search.isEmpty() ? "Songs you prepare are kept here, ready to sing again without waiting." : "No songs match.",
                        libraryViewport.getBounds().withHeight (40), juce::Justification::centredLeft, true);
        }
    }
}

void KaraokeView::paintWorkingPage (juce::Graphics& g)
{
    const auto centre = cancelButton.getBounds().getCentre().toFloat().translated (0.0f, -210.0f);
    const auto ring = juce::Rectangle<float> (150.0f, 150.0f).withCentre (centre);
    const float radius = 75.0f;

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawEllipse (ring, 10.0f);

    juce::Path arc;
    // At least one fiftieth of a turn, about 7 degrees, is drawn, so the ring shows a start even
    // at zero. The percentage below uses the progress as it is.
    const auto turn = juce::jlimit (0.02, 1.0, workProgress) * juce::MathConstants<double>::twoPi;
    // Angles run clockwise from the top, so the arc grows like a clock hand.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, 0.0f, (float) turn, true);
    g.setGradientFill (stage::accentGradient (ring));
    g.strokePath (arc, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (palette::text);
    g.setFont (uiFont (30.0f, 3));
    g.drawText (juce::String (juce::roundToInt (workProgress * 100.0)) + "%", ring, juce::Justification::centred, false);

    g.setFont (uiFont (17.0f, 2));
    g.drawText (workTitle, 0, (int) centre.y + 95, getWidth(), 30, juce::Justification::centred, true);

    g.setColour (palette::dim);
    g.setFont (uiFont (13.0f, 0));
    g.drawText ("Done once per song: next time it opens straight away from your library.",
                0, (int) centre.y + 126, getWidth(), 24, juce::Justification::centred, true);
}

// Paints what moves in the bottom strip: a bar for up to three takes under the position slider,
// and the input level dot.
void KaraokeView::paintSongPage (juce::Graphics& g)
{
    if (! g.clipRegionIntersects (bottomCard()))
        return;

    if (session != nullptr)
    {
        const double length = juce::jmax (positionSlider.getMaximum(), 1.0);
        // The bars span the slider less 10 pixels at each end. With a slider at 300, 260 wide, and
        // a song of 200 seconds, a take from 50 to 100 runs from 370 to 430.
        const float trackX = (float) positionSlider.getX() + 10.0f;
        const float trackWidth = (float) positionSlider.getWidth() - 20.0f;
        const float barsTop = (float) takeBarsArea().getY() + 1.0f;
        const bool recording = session->isRecording();
        const double now = session->position();
        const auto takeList = takes::list (*session);
        int drawn = 0;

        // The limit counts bars drawn, not takes looked at, so muted or empty takes don't use up a
        // row.
        for (size_t i = 0; i < takeList.size() && drawn < 3; ++i)
        {
            const auto& take = takeList[i];
            // The take being recorded grows with the playhead: its bar runs from takeStart to the
            // current position, not between the ends in the list.
            const bool live = recording && take.track == voiceTrack;
            const double start = live ? takeStart : take.start;
            const double end = live ? now : take.end;

            if (end <= start || ! take.audible)
                continue;

            const float x0 = trackX + trackWidth * (float) (start / length);
            const float x1 = trackX + trackWidth * (float) juce::jmin (end / length, 1.0);
            // The colour goes by the take's place in the list, not by its row, so it stays the
            // same when an earlier take is muted.
            g.setColour (takeColour ((int) i + 1).withAlpha (0.9f));
            // At least 3 pixels wide, so a very short take can still be seen.
            g.fillRoundedRectangle (x0, barsTop + 5.0f * (float) drawn, juce::jmax (3.0f, x1 - x0), 3.0f, 1.5f);
            ++drawn;
        }
    }

    // After clipping, the dot stays red until clipUntil has passed, even if the peak has dropped
    // by then. Otherwise the level class of the current peak decides.
    const int level = clipUntil > clock() ? 3 : levelClass (inputPeak);
    const auto colour = level == 3 ? palette::record : level == 2 ? palette::amber : level == 1 ? palette::ok
                                                                               : juce::Colours::white.withAlpha (0.18f);
    const auto centre = levelArea.getCentre().toFloat();

    // Level 0 gets the faint dot alone, with no halo.
    if (level > 0)
    {
        g.setColour (colour.withAlpha (0.35f));
        g.fillEllipse (juce::Rectangle<float> (20.0f, 20.0f).withCentre (centre));
    }

    g.setColour (colour);
    g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (centre));
}

// The bottom strip less its margins: 20 at each side and 18 below, which leaves a card 140 high.
// The backdrop draws it, and the song page uses it to tell whether its moving parts need painting.
juce::Rectangle<int> KaraokeView::bottomCard() const
{
    return getLocalBounds().withTop (getHeight() - bottomStripHeight).withTrimmedLeft (20).withTrimmedRight (20).withTrimmedBottom (18);
}

juce::Rectangle<int> KaraokeView::takeBarsArea() const
{
    // Up to three bars 3 px high, 5 px apart, under the position slider.
    const auto slider = positionSlider.getBounds();
    // The third bar starts 11 below the top and ends at 14, so a height of 16 holds all three.
    return { slider.getX(), slider.getCentreY() + 11, slider.getWidth(), 16 };
}

// Works out the notice's pill from its text, the page and whether the action button shows. The
// button's visibility must therefore be up to date before this is called.
juce::Rectangle<int> KaraokeView::noticeBounds() const
{
    const auto font = uiFont (13.5f, 1);
    const bool offersAction = noticeButton.isVisible();
    // The text's width plus 40, kept within the window less 80. In a window under 80 wide this is
    // negative, which the next line turns into zero.
    const int sentenceWidth = juce::jmin ((int) std::ceil (font.getStringWidthFloat (notice)) + 40, getWidth() - 80);
    const int width = juce::jmax (0, offersAction ? juce::jmax (180, sentenceWidth) : sentenceWidth);
    const int height = offersAction ? 76 : 36;
    // On the song page the pill sits 14 above the bottom strip, elsewhere 24 above the window's
    // edge.
    const int bottom = page == 2 ? getHeight() - bottomStripHeight - 14 : getHeight() - 24;
    return { (getWidth() - width) / 2, bottom - height, width, height };
}

void KaraokeView::updateNoticeButton()
{
    // The action belongs to one particular notice: once another text is shown, the button goes,
    // even if the action is still set.
    const bool offered = notice.isNotEmpty() && notice == actionNotice && noticeAction != nullptr;

    if (offered != noticeButton.isVisible())
    {
        // Changed before the bounds are asked for below, since the pill is 76 high with the button
        // and 36 without.
        noticeButton.setVisible (offered);
        repaint();
    }

    // Centred 21 above the pill's bottom, the button of 30 covers 40 to 70 of its 76 pixels, clear
    // of the sentence in the top 36.
    if (offered)
        noticeButton.setBounds (juce::Rectangle<int> (140, 30).withCentre ({ getWidth() / 2, noticeBounds().getBottom() - 21 }));
}

void KaraokeView::paintNotice (juce::Graphics& g)
{
    if (notice.isEmpty() || ! g.clipRegionIntersects (noticeBounds()))
        return;

    const auto pill = noticeBounds().toFloat();
    const auto font = uiFont (13.5f, 1);
    g.setColour (juce::Colour (0xee1d1730));
    g.fillRoundedRectangle (pill, 18.0f);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.drawRoundedRectangle (pill.reduced (0.5f), 18.0f, 1.0f);
    g.setColour (palette::text);
    g.setFont (font);
    // The sentence keeps to the top 36 pixels, which is the whole pill when there is no button.
    // The 18 taken off each side fit within the 40 added to the text's width.
    g.drawFittedText (notice, pill.toNearestInt().withHeight (36).reduced (18, 0), juce::Justification::centred, 1);
}
} // namespace qm
