/*
 * Lays out, paints and answers a card that covers its parent. cardBounds() derives the card from
 * the body's height and the field, and both resized() and paint() start from it, so the controls
 * and the painted parts line up. Buttons, keys and the field's callbacks all lead to finish(),
 * which passes on the first answer. The shadow, fill and badge come from a cached picture, while
 * the title and body are drawn over it on each paint.
 */
#include "look/Sheet.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"
#include "look/StrictUtf8Filter.h"

namespace qm::stage
{
namespace
{
const juce::Colour cardColour { 0xff1b1240 };
constexpr int sideMargin = 32, buttonsBottomMargin = 28, maxCardWidth = 540;
}

Sheet::Sheet (const juce::String& iconName, const juce::String& titleText, const juce::String& bodyText,
              const juce::String& okLabel, const juce::String& okIcon)
    : icon (iconName), title (titleText), text (bodyText)
{
    // Child components without a look of their own inherit this one, so it also draws the buttons
    // and the field.
    setLookAndFeel (&look);
    setWantsKeyboardFocus (true);

    setStyle (okButton, "primary", okIcon);
    setStyle (cancelButton, "glass", {});
    okButton.setButtonText (okLabel);
    cancelButton.setButtonText ("Cancel");
    okButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };
    addAndMakeVisible (okButton);
    addAndMakeVisible (cancelButton);
}

Sheet::~Sheet()
{
    // look is a member and is destroyed before the Component base, so the base has to let go of it
    // first.
    setLookAndFeel (nullptr);
}

void Sheet::addEditor (const juce::String& initialText, const juce::String& placeholder, bool multiLine)
{
    // A non-zero editorHeight is also the mark that the sheet has a field; finish(), the layout
    // and the focus code test it.
    if (editorHeight > 0)
        return;

    editor.setMultiLine (multiLine, true);
    editor.setReturnKeyStartsNewLine (multiLine);
    editor.setFont (uiFont (14.5f, 0));
    editor.setIndents (16, multiLine ? 12 : 11);
    editor.setColour (juce::TextEditor::textColourId, palette::text);
    editor.setTextToShowWhenEmpty (placeholder, palette::dim);
    editor.setText (initialText, false);
    // false leaves the ownership of the shared filter outside the editor, which would otherwise
    // delete it.
    editor.setInputFilter (&StrictUtf8Filter::shared(), false);
    // The focused editor handles Return and Escape itself, so keyPressed() does not cover them. In
    // a multi-line field Return inserts a line break and does not come here.
    editor.onReturnKey = [this] { finish (true); };
    editor.onEscapeKey = [this] { finish (false); };
    editorHeight = multiLine ? multiLineEditorHeight : singleLineEditorHeight;
    addAndMakeVisible (editor);
    // The field makes the card 18 pixels plus its own height taller, so the buttons have to move
    // too.
    resized();
}

void Sheet::finish (bool ok)
{
    if (finished)
        return;

    // Set before the callback, so that a handler that leads back into finish() does not produce a
    // second answer.
    finished = true;
    const auto answer = editorHeight > 0 ? editor.getText() : juce::String();

    if (onDone)
        onDone (ok, answer);
}

juce::TextLayout Sheet::bodyLayout() const
{
    juce::AttributedString body;
    body.append (text, uiFont (14.5f, 0), palette::dim);
    body.setLineSpacing (5.0f);
    body.setJustification (juce::Justification::left);
    body.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    // The wrap width is fixed at 540 - 2 * 32 = 476 pixels, so the body's height, and with it the
    // card's, does not depend on the sheet's width.
    layout.createLayout (body, (float) (maxCardWidth - 2 * sideMargin));
    return layout;
}

juce::Rectangle<int> Sheet::cardBounds() const
{
    const auto area = getLocalBounds();
    const int tb = text.isEmpty() ? 0 : (int) std::ceil (bodyLayout().getHeight());
    // A body of 20 pixels with a single-line field gives 228 + 20 + 44 + 18 = 310.
    const int height = 228 + tb + (editorHeight > 0 ? editorHeight + 18 : 0);
    // The card keeps 16 pixels free on each side once the sheet is narrower than 572 pixels: a 500
    // pixel sheet gets a 468 pixel card.
    const int width = juce::jmin (maxCardWidth, area.getWidth() - 32);
    return { area.getX() + (area.getWidth() - width) / 2, area.getY() + (area.getHeight() - height) / 2, width, height };
}

void Sheet::resized()
{
    const auto card = cardBounds();
    const int iw = juce::jmax (0, card.getWidth() - 2 * sideMargin);
    // Takes off 28 pixels at the top and bottom. As the card is at least 228 high, at least 172
    // remain and the buttons get their full 44.
    const int ih = juce::jmax (0, card.getHeight() - 56);

    const int bh = juce::jmin (44, ih);
    const int buttonsTop = card.getBottom() - buttonsBottomMargin - bh;
    // The primary button is placed first and Cancel gets what is left. With iw = 200 and okWidth =
    // 160 the gap is 12 and Cancel shrinks to 28; with iw = 476 it has its full 120.
    const int okWidth = juce::jmin (iw, juce::jmax (140, look.getTextButtonWidthToFitText (okButton, 44) + 40));
    const int okRight = card.getRight() - sideMargin;
    okButton.setBounds (okRight - okWidth, buttonsTop, okWidth, bh);

    const int gap = juce::jmin (12, iw - okWidth);
    const int cancelWidth = juce::jmax (0, juce::jmin (120, iw - okWidth - gap));
    cancelButton.setBounds (okRight - okWidth - gap - cancelWidth, buttonsTop, cancelWidth, bh);

    if (editorHeight > 0)
    {
        // The field sits 24 pixels above the buttons and extends upwards, limited to the height
        // left inside the margins. A 310 pixel card has ih = 254 and room = 186, enough for the 44
        // pixel field.
        const int room = ih - bh - juce::jmin (24, ih - bh);
        const int h = juce::jmax (0, juce::jmin (editorHeight, room));
        const int bottom = buttonsTop - juce::jmin (24, ih - bh);
        editor.setBounds (card.getX() + sideMargin, bottom - h, iw, h);
    }
}

void Sheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto card = cardBounds();

    // The card's shadow is a blur of its whole size: made once per card size, not on every repaint
    // of what moves behind the veil (30 times a second on a song page).
    if (cardPicture.isNull() || cardPictureCard != card)
        drawCardPicture (card);

    g.drawImageAt (cardPicture, cardPictureArea.getX(), cardPictureArea.getY());

    // The 28 pixel margin and 48 pixel badge repeat the numbers in drawCardPicture(), so change
    // both together. The title then starts 28 + 48 + 16 = 92 pixels below the card's top.
    const int iw = juce::jmax (0, card.getWidth() - 2 * sideMargin);
    const int ih = juce::jmax (0, card.getHeight() - 56);
    const int badgeHeight = juce::jmin (48, ih);
    const int r = ih - badgeHeight;
    const int gap1 = juce::jmin (16, r);
    const int titleHeight = juce::jmax (0, juce::jmin (30, r - gap1));
    const juce::Rectangle<int> titleArea (card.getX() + sideMargin, card.getY() + 28 + badgeHeight + gap1, iw, titleHeight);
    g.setColour (palette::text);
    g.setFont (uiFont (22.0f, 3));
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);

    if (text.isNotEmpty())
    {
        const int gap2 = juce::jmax (0, juce::jmin (8, r - gap1 - titleHeight));
        const auto body = bodyLayout();
        const int tb = (int) std::ceil (body.getHeight());
        const int left = juce::jmax (0, card.getBottom() - (titleArea.getBottom() + gap2));
        body.draw (g, juce::Rectangle<int> (card.getX() + sideMargin, titleArea.getBottom() + gap2, iw, juce::jmin (left, tb)).toFloat());
    }
}

void Sheet::drawCardPicture (juce::Rectangle<int> card)
{
    constexpr int shadowRadius = 40, shadowDrop = 12;
    cardPictureCard = card;
    // Leaves room for the blur on all sides and for the 12 pixel drop below. A 540 by 310 card
    // gives a picture of 622 by 404.
    cardPictureArea = card.expanded (shadowRadius + 1).withBottom (card.getBottom() + shadowDrop + shadowRadius + 1);
    cardPicture = juce::Image (juce::Image::ARGB, juce::jmax (1, cardPictureArea.getWidth()), juce::jmax (1, cardPictureArea.getHeight()), true);

    juce::Graphics g (cardPicture);
    // Shifts the origin so that everything below can use the sheet's coordinates, as paint() does.
    g.setOrigin (-cardPictureArea.getPosition());

    const auto cardF = card.toFloat();
    juce::Path cardShape;
    cardShape.addRoundedRectangle (cardF, 22.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), shadowRadius, { 0, shadowDrop }).drawForPath (g, cardShape);

    g.setColour (cardColour);
    // paintCard() is translucent, so this opaque fill has to come first to cover the shadow under
    // the card.
    g.fillRoundedRectangle (cardF, 22.0f);
    paintCard (g, cardF, 22.0f);

    const int iw = juce::jmax (0, card.getWidth() - 2 * sideMargin);
    const int ih = juce::jmax (0, card.getHeight() - 56);
    const auto badge = juce::Rectangle<int> (card.getX() + sideMargin, card.getY() + 28, juce::jmin (48, iw), juce::jmin (48, ih)).toFloat();
    g.setGradientFill (accentGradient (badge));
    g.fillRoundedRectangle (badge, 14.0f);
    drawIcon (g, icon, badge.reduced (13.0f), juce::Colours::white);
}

bool Sheet::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        finish (false);
    else if (key.getKeyCode() == juce::KeyPress::returnKey)
        finish (true);

    // True for unhandled keys as well, because false would let JUCE offer the key to the parent.
    return true;
}

void Sheet::parentHierarchyChanged()
{
    // This also runs when the sheet is removed, and then there is no parent to fill.
    if (auto* parent = getParentComponent())
    {
        setBounds (parent->getLocalBounds());

        if (editorHeight > 0)
            editor.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }
}
} // namespace qm::stage
