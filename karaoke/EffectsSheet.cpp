/*
 * Lays a dimmed backdrop over the parent and hosts the effects rack in a card on it. Layout,
 * painting and the test for a click beside the card all start from cardBounds(), so a change there
 * moves everything together. The sheet doesn't close itself: the button, Escape and a click beside
 * the card only call onDone, if it is set.
 */
#include "karaoke/EffectsSheet.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"
#include "studio/EffectsRack.h"

namespace qm
{
EffectsSheet::EffectsSheet (Session& session, int track, const juce::String& titleToShow, const juce::String& textToShow)
    : title (titleToShow), text (textToShow)
{
    // The track is selected before the rack is built on the selection. The rack is also declared
    // after it in the class, so it is destroyed first.
    selection.selectTrack (track);
    rack = std::make_unique<EffectsRack> (session, selection);
    addAndMakeVisible (*rack);

    doneButton.setButtonText ("Done");
    stage::setStyle (doneButton, "primary", "check");
    doneButton.onClick = [this]
    {
        if (onDone)
            onDone();
    };
    addAndMakeVisible (doneButton);
    setWantsKeyboardFocus (true);
}

// Defined here because deleting the rack needs the complete EffectsRack, which the header only
// declares.
EffectsSheet::~EffectsSheet() = default;

// In a 1280 x 800 sheet the card is 1040 x 440 at (120, 336), so it ends at 776. A very small
// sheet gives a size of zero, not a negative one.
juce::Rectangle<int> EffectsSheet::cardBounds() const
{
    const int w = getWidth(), h = getHeight();
    const int cw = juce::jmax (0, juce::jmin (w - 40, 1040)), ch = juce::jmax (0, juce::jmin (h - 60, 440));
    return { w / 2 - cw / 2, h - 2 * (ch / 2) - 24, cw, ch };
}

juce::Rectangle<int> EffectsSheet::headerBounds() const
{
    auto inner = cardBounds().reduced (28, 20);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
    return inner.withHeight (juce::jmin (44, inner.getHeight()));
}

void EffectsSheet::resized()
{
    const auto header = headerBounds();
    doneButton.setBounds (juce::Rectangle<int> (110, 38).withCentre (header.getCentre()).withX (header.getRight() - 110));

    auto inner = cardBounds().reduced (28, 20);
    // The rack starts 14 px under the 44 px header; in a lower card it is left with no height.
    rack->setBounds (inner.withTrimmedTop (juce::jmin (inner.getHeight(), 44 + 14)));
}

void EffectsSheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.45f));

    const auto card = cardBounds();
    juce::DropShadow (juce::Colours::black.withAlpha (0.6f), 40, { 0, 12 }).drawForRectangle (g, card);
    g.setColour (juce::Colour (0xff1b1240));
    g.fillRoundedRectangle (card.toFloat(), 22.0f);
    stage::paintCard (g, card.toFloat(), 22.0f);

    const auto header = headerBounds();
    const auto icon = juce::Rectangle<float> ((float) header.getX(), (float) header.getCentreY() - 20.0f, 40.0f, 40.0f);
    g.setGradientFill (stage::accentGradient (icon));
    g.fillRoundedRectangle (icon, 12.0f);
    stage::drawIcon (g, "sparkle", icon.reduced (11.0f), juce::Colours::white);

    // The words end where the Done button begins.
    auto words = header.withTrimmedLeft (40 + 14).withRight (juce::jmax (header.getX() + 54, doneButton.getX() - 14));
    g.setFont (uiFont (19.0f, 3));
    g.setColour (palette::text);
    g.drawText (title, words.removeFromTop (24), juce::Justification::bottomLeft, true);
    g.setFont (uiFont (12.5f, 0));
    g.setColour (palette::dim);
    g.drawText (text, words.removeFromTop (20), juce::Justification::centredLeft, true);
}

void EffectsSheet::mouseDown (const juce::MouseEvent& e)
{
    if (! cardBounds().contains (e.getPosition()) && onDone)
        onDone();
}

bool EffectsSheet::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onDone)
        onDone();

    return true;    // Space and R must not reach the view behind
}

void EffectsSheet::parentHierarchyChanged()
{
    // This also runs when the sheet is removed, and then there is no parent. The size is taken
    // only here, so a later resize of the parent doesn't arrive by this way.
    if (auto* parent = getParentComponent())
    {
        setBounds (parent->getLocalBounds());
        grabKeyboardFocus();
    }
}
} // namespace qm
