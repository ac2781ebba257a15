/*
 * Lays out and paints the mode chooser at a fixed width and at a height that follows the notice.
 * Setting a notice resizes the screen, which lets resized() place the cards and the link again,
 * and paint() then draws the band, logo and heading around them. Both first take the notice's band
 * off the bottom through noticeHeight(), so the controls and the painting share one remaining
 * area. Clicks leave through the owner's callbacks, which are looked up at click time and may be
 * set after construction.
 */
#include "look/StartScreen.h"

#include "look/Fonts.h"
#include "look/Palette.h"

namespace qm
{
StartScreen::Card::Card (const juce::String& titleText, const juce::String& descriptionText, juce::Colour cardColour)
    : juce::Button (titleText), title (titleText), description (descriptionText), colour (cardColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void StartScreen::Card::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto x = 0, y = 0, w = getWidth(), h = getHeight();
    const auto frame = getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (shouldDrawButtonAsHighlighted ? palette::raisedHover : palette::raised);
    g.fillRoundedRectangle (frame, 14.0f);
    // Hovering or pressing colours the outline, but hovering alone decides its thickness.
    g.setColour (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? colour : palette::lineSoft);
    g.drawRoundedRectangle (frame, 14.0f, shouldDrawButtonAsHighlighted ? 2.0f : 1.0f);

    const auto left = x + 28;
    const auto columnWidth = juce::jmax (0, w - 56);
    // The height left between the 28-pixel paddings. Each part takes at most what remains, so a
    // low card shrinks the description first and no height goes negative. At a card height of 282,
    // room starts at 226; the bar, gaps and title use 70 and leave 156, enough for the
    // description's full 90.
    auto room = juce::jmax (0, h - 56);

    const auto bar = juce::jmin (6, room);
    room -= bar;
    g.setColour (colour);
    g.fillRoundedRectangle ((float) left, (float) (y + 28), 48.0f, (float) bar, 3.0f);

    const auto gap1 = juce::jmin (18, room);
    room -= gap1;
    const auto titleTop = y + 28 + bar + gap1;
    const auto titleHeight = juce::jmin (38, room);
    room -= titleHeight;
    g.setColour (palette::text);
    g.setFont (uiFont (28.0f, 3));
    g.drawText (title, left, titleTop, columnWidth, titleHeight, juce::Justification::centredLeft, true);

    const auto gap2 = juce::jmin (8, room);
    room -= gap2;
    g.setColour (palette::dim);
    g.setFont (uiFont (15.0f, 0));
    g.drawFittedText (description, left, titleTop + titleHeight + gap2, columnWidth, juce::jmin (90, room),
                      juce::Justification::topLeft, 4, 1.0f);
}

StartScreen::StartScreen()
    : studioCard ("Studio", "Record, edit and mix songs with tracks, effects, drums and plugins.", palette::accent),
      karaokeCard ("Karaoke",
                   "Pick any song and sing along: the vocals are taken out, the lyrics scroll with the music, "
                   "and your voice is made to sound like the record.",
                   palette::pink),
      setupLink ("Setup...", juce::URL())
{
    setupLink.setColour (juce::HyperlinkButton::textColourId, palette::dim);

    // The test matters because calling an empty std::function throws.
    studioCard.onClick = [this] {
        if (onChoose)
            onChoose (Mode::studio);
    };
    karaokeCard.onClick = [this] {
        if (onChoose)
            onChoose (Mode::karaoke);
    };
    setupLink.onClick = [this] {
        if (onSetup)
            onSetup();
    };

    addAndMakeVisible (studioCard);
    addAndMakeVisible (karaokeCard);
    addAndMakeVisible (setupLink);
    setSize (width, heightWithoutNotice);
}

void StartScreen::setNotice (const juce::String& text)
{
    notice = text;
    setSize (width, heightWithoutNotice + noticeHeight());
    // With an unchanged height setSize() does nothing, so new text of the same height needs its
    // own repaint.
    repaint();
}

juce::TextLayout StartScreen::noticeLayout() const
{
    juce::AttributedString attributed;
    attributed.append (notice, uiFont (14.0f, 0), palette::text);
    attributed.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // Must equal the text width that paint() leaves: 860 less 48 outside and 32 inside the band on
    // each side gives 700. Otherwise the measured height would not match the drawn lines.
    layout.createLayout (attributed, (float) (width - 4 * noticeMargin - 2 * 48));
    return layout;
}

int StartScreen::noticeHeight() const
{
    // Three margins: above and below the text inside the band, and one under the band. A text 17
    // pixels high gives 65, of which the band takes 49.
    return notice.isEmpty() ? 0 : (int) std::ceil (noticeLayout().getHeight()) + 3 * noticeMargin;
}

void StartScreen::resized()
{
    // The notice's band takes the bottom; the rest keeps its places.
    const auto bounds = getLocalBounds().withTrimmedBottom (noticeHeight());
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const auto strip = juce::jmin (40, h);
    setupLink.setBounds (x + (w - 120) / 2, y + h - strip + (strip - 24) / 2, 120, 24);

    auto area = bounds.withTrimmedTop (juce::jmin (190, h));
    area.removeFromBottom (juce::jmin (48, area.getHeight()));
    area.removeFromLeft (juce::jmin (48, area.getWidth()));
    area.removeFromRight (juce::jmin (48, area.getWidth()));

    // At the full width 764 pixels remain, so each card gets 370 with 24 between them.
    studioCard.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), (area.getWidth() - 24) / 2)));
    area.removeFromLeft (juce::jmin (24, area.getWidth()));
    karaokeCard.setBounds (area);
}

void StartScreen::paint (juce::Graphics& g)
{
    g.fillAll (palette::base);

    if (notice.isNotEmpty())
    {
        const auto band = getLocalBounds().removeFromBottom (noticeHeight()).withTrimmedBottom (noticeMargin).reduced (48, 0);
        g.setColour (palette::raisedHover);
        g.fillRoundedRectangle (band.toFloat(), 10.0f);
        g.setColour (palette::amber);
        g.fillRoundedRectangle (band.withWidth (4).toFloat(), 2.0f);
        noticeLayout().draw (g, band.reduced (2 * noticeMargin, noticeMargin).toFloat());
    }

    const auto bounds = getLocalBounds().withTrimmedBottom (noticeHeight());
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const auto header = juce::jmin (190, h);
    // This slot moves the logo and the heading up when the header is low; the logo itself stays 64
    // pixels. With the full header of 190 the slot is 64, the heading starts at 118 and gets 32
    // pixels.
    const auto s = juce::jmin (64, juce::jmax (0, header - 80));

    const juce::Rectangle<int> logoArea { x + (w - 64) / 2, y + 40 + (s - 64) / 2, 64, 64 };
    {
        // Restores the clip at the end of the block; the heading below would otherwise be cut to
        // the logo's rounded shape.
        juce::Graphics::ScopedSaveState clip (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (logoArea.toFloat(), 14.0f);
        g.reduceClipRegion (rounded);
        g.drawImage (logoImage(), logoArea.toFloat(), juce::RectanglePlacement::fillDestination);
    }

    g.setColour (palette::text);
    g.setFont (uiFont (24.0f, 2));
    g.drawText ("What would you like to do?", x, y + 54 + s, w, juce::jmax (0, header - 80 - s - 14),
                juce::Justification::centredTop, true);
}
} // namespace qm
