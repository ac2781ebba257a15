/*
 * Draws a strip of four tabs and shows the content of the current one: a searchable effect list, a
 * component set from outside, or a placeholder. currentTab drives it all: mouseUp() changes it,
 * then calls resized(), which sets both bounds and visibility, and paint() reads it for the
 * underline and placeholder. Typing in the search box rebuilds the list's flat vector of rows,
 * where headings and items have the same height, so painting and hit testing turn a y position
 * into a row by plain division. Drags and double-clicks on items leave through the panel's
 * callbacks.
 */
#include "studio/SidePanel.h"

#include "drums/panels/DrumTrackFunctions.h"
#include "effects/EffectCatalogue.h"
#include "look/DragText.h"
#include "look/Fonts.h"
#include "look/LibraryDrag.h"
#include "look/Palette.h"

namespace qm
{
namespace
{
struct Placeholder
{
    const char* title;
    const char* description;
};

// Indexed by tab number, so the order must match tabNames; the first entry only fills the slot of
// the effects tab, which never draws a placeholder.
const Placeholder placeholders[] {
    { "", "" },
    { "Your plugins", "Your VST3 plugins will be scanned and listed here in the next milestone." },
    { "Drum styles", "Ready-made beats (rock, pop, funk, hip-hop and more) you drag onto a drum track." },
    { "Song files", "Audio files in this song. Drag them onto a track." },
};
} // namespace

SidePanel::SidePanel()
{
    search.setTextToShowWhenEmpty ("Search " + juce::String ((int) effects::allEffects().size()) + " effects", palette::faint);
    search.setFont (uiFont (12.0f, 0));
    search.onTextChange = [this] { list->rebuild (search.getText().trim()); };
    addAndMakeVisible (search);

    list = std::make_unique<EffectList> (*this);
    list->rebuild ({});
    // False keeps ownership with the unique_ptr; the viewport must not delete the list.
    viewport.setViewedComponent (list.get(), false);
    addAndMakeVisible (viewport);
}

SidePanel::~SidePanel() = default;

// The first match wins, so the order of the tests matters: a name with both "bass" and "guitar"
// gets the bass colour.
juce::Colour SidePanel::chainColour (const juce::String& name)
{
    if (name.containsIgnoreCase ("vocal"))
        return trackColour (1);

    if (name.containsIgnoreCase ("bass"))
        return trackColour (2);

    if (name.containsIgnoreCase ("master"))
        return palette::accent;

    if (name.containsIgnoreCase ("guitar") || name.containsIgnoreCase ("electric"))
        return trackColour (3);

    return trackColour (5);
}

juce::Colour SidePanel::categoryColour (const juce::String& category)
{
    // Names and colours are paired by position: "Tone" is index 1 and takes the second colour. An
    // unknown category gives -1, which max() raises to 0. A new name needs a colour at the same
    // place and a larger divisor below.
    static const juce::StringArray names { "Space", "Tone", "Dynamics", "Modulation", "Drive & Amp", "Pitch & Utility" };
    static const juce::Colour colours[] { juce::Colour (0xff3ddcc0), juce::Colour (0xff4aa3ff), juce::Colour (0xffffb648),
                                          juce::Colour (0xffc678dd), juce::Colour (0xffff7a59), juce::Colour (0xffa3e635) };
    return colours[std::max (names.indexOf (category), 0) % 6];
}

// Null both for a tab that was never filled and for one whose component has since been deleted, as
// the map holds weak references.
juce::Component* SidePanel::contentOf (int tab) const
{
    const auto found = tabContents.find (tab);
    return found != tabContents.end() ? found->second.get() : nullptr;
}

void SidePanel::setTabContent (int tab, juce::Component* content)
{
    if (auto* previous = contentOf (tab))
        removeChildComponent (previous);

    tabContents[tab] = content;

    // Added hidden; the resized() call below places it and shows it only if its tab is the current
    // one.
    if (content != nullptr)
        addChildComponent (content);

    resized();
    repaint();
}

void SidePanel::resized()
{
    // The top 35 px are the tab strip and its line. Up to 40 px of the rest go to the search band
    // and what remains to the list: at height 600, a is 565 and m is 40, so the search box covers
    // 42 to 68 and the viewport starts at 75 with height 525. At height 50, m shrinks to 15 and
    // the viewport gets no height.
    const auto w = getWidth(), h = getHeight();
    const auto a = std::max (h - 35, 0);
    const auto m = std::min (a, 40);

    search.setBounds (10, 42, w < 21 ? 0 : w - 20, std::max (m - 14, 0));
    viewport.setBounds (0, 35 + m, w, a - m);
    // Sets the width only; the height belongs to rebuild(), which derives it from the row count.
    list->setSize (w - 8, list->getHeight());
    search.setVisible (currentTab == 0);
    viewport.setVisible (currentTab == 0);

    for (const auto& [tab, content] : tabContents)
    {
        if (auto* c = content.get())
        {
            // Starts at x 1 and y 35 so that the lines painted along the left edge and under the
            // tabs stay visible.
            c->setBounds (1, 35, w - 1, h - 35);
            c->setVisible (tab == currentTab);
        }
    }
}

void SidePanel::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).getPosition();
    const auto tabWidth = getWidth() / 4;

    // Keeps currentTab within 0 to 3, which paintPlaceholder() relies on as an array index.
    // Integer division can leave up to 3 px at the right that belong to no tab: width 283 gives
    // tabs of 70 px, so x 280 to 282 is ignored and x 150 selects tab 2.
    if (p.y < 0 || p.y >= tabStripHeight || tabWidth <= 0 || p.x < 0 || p.x >= tabWidth * 4)
        return;

    currentTab = p.x / tabWidth;
    // The size has not changed, so JUCE would not call this itself; it is what swaps the visible
    // content.
    resized();
    repaint();
}

void SidePanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto tabWidth = w / 4;
    g.fillAll (palette::panel);
    g.setColour (palette::lineSoft);
    g.fillRect (0, 0, 1, h);
    g.fillRect (0, tabStripHeight, w, 1);

    g.setFont (uiFont (11.0f, 2));

    for (int i = 0; i < tabNames.size(); ++i)
    {
        g.setColour (i == currentTab ? palette::text : palette::dim);
        g.drawText (tabNames[i], i * tabWidth, 0, tabWidth, tabStripHeight, juce::Justification::centred, false);
    }

    g.setColour (palette::accent);
    g.fillRect (currentTab * tabWidth + 8, 32, tabWidth - 16, 2);

    if (currentTab != 0 && contentOf (currentTab) == nullptr)
        paintPlaceholder (g);
}

void SidePanel::paintPlaceholder (juce::Graphics& g) const
{
    const auto w = getWidth(), h = getHeight();
    const auto b = h < 36 ? -60 : (h - 155) / 2;
    const auto& text = placeholders[currentTab];

    if (w > 40)
    {
        // Five bars centred on the line b + 12, with heights as shares of 30 px: the outer ones
        // are 10.5 px tall, the middle one 30.
        const float heights[] { 0.35f, 0.65f, 1.0f, 0.65f, 0.35f };
        const auto left = 20 + (w - 84) / 2;
        g.setColour (palette::line);

        for (int i = 0; i < 5; ++i)
        {
            const auto barHeight = 30.0f * heights[i];
            g.fillRoundedRectangle ((float) (left + 9 * i), (float) (b + 12) - barHeight / 2, 5.0f, barHeight, 2.5f);
        }
    }

    g.setFont (uiFont (13.0f, 2));
    g.setColour (palette::text);
    g.drawText (text.title, 20, b + 41, w - 40, 20, juce::Justification::centred, false);
    g.setFont (uiFont (11.5f, 0));
    g.setColour (palette::dim);
    g.drawFittedText (text.description, 20, b + 61, w - 40, 54, juce::Justification::centredTop, 4);
}

//==============================================================================
SidePanel::EffectList::EffectList (SidePanel& panel) : owner (panel) {}

// Chains must come first: their heading is added when rows is still empty, so it appears only once
// and only if a chain matched.
void SidePanel::EffectList::rebuild (const juce::String& filter)
{
    rows.clear();
    const auto matches = [&filter] (const juce::String& text) { return text.containsIgnoreCase (filter); };

    for (const auto& chain : effects::effectChains())
    {
        // Tests whether the word "chain" contains the filter, so typing "cha" lists every chain
        // whatever its name.
        if (! matches (chain.name) && ! matches ("chain"))
            continue;

        if (rows.empty())
            rows.push_back ({ true, "Chains", {}, {}, {} });

        rows.push_back ({ false, chain.name, juce::String ((int) chain.entries.size()) + " fx", dragText::chainPayload (chain.name),
                          chainColour (chain.name) });
    }

    for (const auto& category : effects::effectCategories())
    {
        bool headed = false;

        for (const auto& def : effects::allEffects())
        {
            // A filter found in the category name keeps all effects of that category. An effect
            // whose category is not among effectCategories() is never listed.
            if (def.category != category || ! (matches (def.name) || matches (def.category) || matches (def.description)))
                continue;

            // exchange() returns the old flag, so the heading goes in just before the category's
            // first match and a category without matches gets none.
            if (! std::exchange (headed, true))
                rows.push_back ({ true, category, {}, {}, {} });

            rows.push_back ({ false, def.name, def.description, def.id, categoryColour (category) });
        }
    }

    // Only the height follows the rows: the width is the column's, so no sideways scroll bar comes and goes.
    setSize (getWidth() > 0 ? getWidth() : 240, (int) rows.size() * rowHeight + 8);
    repaint();
}

// Null for headings, for a y above the list and for the 8 px spare below the last row. The y < 0
// test is needed because -5 / 30 rounds to 0, the first row. The pointer goes stale at the next
// rebuild().
const SidePanel::EffectList::Row* SidePanel::EffectList::itemAt (int y) const
{
    const auto index = y / rowHeight;

    if (y < 0 || index >= (int) rows.size() || rows[(size_t) index].header)
        return nullptr;

    return &rows[(size_t) index];
}

void SidePanel::EffectList::mouseDown (const juce::MouseEvent& e)
{
    pressedRow = itemAt (e.y) != nullptr ? e.y / rowHeight : -1;
    repaint();
}

void SidePanel::EffectList::mouseDrag (const juce::MouseEvent& e)
{
    // Uses the row that was pressed, not the one now under the pointer, so moving across other
    // rows does not change what is dragged.
    if (pressedRow >= 0)
        libraryDrag::start (*this, e, dragText::effect (rows[(size_t) pressedRow].id), owner.onShowEffects);
}

void SidePanel::EffectList::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (const auto* row = itemAt (e.y); row != nullptr && owner.onAdd != nullptr)
        owner.onAdd (row->id);
}

void SidePanel::EffectList::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        const auto y = i * rowHeight;

        if (row.header)
        {
            g.setFont (capsFont (9.5f));
            g.setColour (palette::faint);
            g.drawText (row.label.toUpperCase(), 14, y + 8, w - 28, 22, juce::Justification::centredLeft, true);
            continue;
        }

        if (i == pressedRow)
        {
            g.setColour (palette::raisedHover);
            g.fillRoundedRectangle (6.0f, (float) y + 2.0f, (float) w - 12.0f, 26.0f, 6.0f);
        }

        g.setColour (row.colour);
        g.fillRoundedRectangle (14.0f, (float) y + 11.0f, 7.0f, 7.0f, 2.0f);

        // The label gets about half the width and the detail the rest: at width 240 the label has
        // 112 px, and the detail starts at 150 with 76 px. Below width 76 the w - 46 limit takes
        // over, and max() keeps the detail's width from going negative.
        const auto labelWidth = std::min (w - 46, w / 2 - 8);
        g.setFont (uiFont (12.0f, 1));
        g.setColour (palette::text);
        g.drawText (row.label, 32, y, labelWidth, rowHeight, juce::Justification::centredLeft, true);

        const auto detailX = 32 + labelWidth + 6;
        g.setFont (uiFont (10.5f, 0));
        g.setColour (palette::faint);
        g.drawText (row.detail, detailX, y, std::max (w - 14 - detailX, 0), rowHeight, juce::Justification::centredRight, true);
    }
}
} // namespace qm
