/*
 * Shows the catalogue's effects as a searchable list and drives the scan job from one button.
 * refresh() copies the effects and counts out of the catalogue, filters them by the search text
 * and hands the rows to the inner List. poll() compares the current state with what was last seen
 * and calls refresh() only on a difference, while paint() draws from the stored copies alone. The
 * List turns clicks into a selection, double-clicks into the owner's onAddPlugin callback and
 * drags into a library drag.
 */
#include "plugins/PluginBrowser.h"

#include "look/DragText.h"
#include "look/Fonts.h"
#include "look/LibraryDrag.h"
#include "look/Palette.h"

namespace qm
{

namespace
{
    juce::String progressLine (const PluginScanJob& job)
    {
        // The job's progress is a fraction, so 0.256 shows as "26%".
        return "Checking " + job.currentPluginName() + "  " + juce::String (juce::roundToInt (job.getProgress() * 100.0f)) + "%";
    }
}

PluginBrowser::PluginBrowser (PluginCatalogue& c, PluginScanJob& j)
    : catalogue (c), scanJob (j)
{
    list = std::make_unique<List> (*this);
    // Passing false leaves ownership with the unique_ptr; the viewport must not delete the list.
    viewport.setViewedComponent (list.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);

    for (auto* child : std::initializer_list<juce::Component*> { &viewport, &scanButton, &manageButton, &searchBox })
        addAndMakeVisible (child);

    scanButton.setWantsKeyboardFocus (false);
    manageButton.setWantsKeyboardFocus (false);
    scanButton.onClick = [this] { scanButtonClicked(); };
    manageButton.onClick = [this] { if (onManage != nullptr) onManage(); };

    searchBox.setTextToShowWhenEmpty ("Search plugins", palette::faint);
    searchBox.setFont (uiFont (12.0f, 0));
    searchBox.onTextChange = [this] { refresh(); };

    refresh();
    poll();
}

PluginBrowser::~PluginBrowser()
{
    // Detaches the list while both objects still exist; the viewport does not delete it, the
    // unique_ptr does.
    viewport.setViewedComponent (nullptr, false);
}

juce::String PluginBrowser::formatLabel (const juce::PluginDescription& d)
{
    return d.pluginFormatName.containsIgnoreCase ("AudioUnit") ? juce::String ("AU") : d.pluginFormatName;
}

int PluginBrowser::knownCount() const
{
    return catalogue.getNumKnownTypes();
}

void PluginBrowser::refresh()
{
    effects = catalogue.visibleEffects();
    // Storing these two counts marks the catalogue as seen; poll() would otherwise rebuild the
    // list at each tick.
    seenChangeCount = catalogue.getChangeCount();
    seenKnownCount = knownCount();

    const auto query = searchBox.getText().trim();
    juce::Array<juce::PluginDescription> rows;

    // The search matches part of the name or of the maker, ignoring case; an empty query keeps
    // every effect.
    for (const auto& d : effects)
        if (query.isEmpty() || d.name.containsIgnoreCase (query) || d.manufacturerName.containsIgnoreCase (query))
            rows.add (d);

    list->setTypes (std::move (rows));

    // Counts the effects before filtering, so a search changes neither the summary nor the scan
    // button's label.
    visibleCount = effects.size();
    skippedCount = catalogue.skippedList().size();
    intelOnlyCount = catalogue.intelOnlyList().size();
    repaint();
}

void PluginBrowser::poll()
{
    // Nothing is compared while hidden, so the stored counts go stale and the first poll after the
    // tab is shown catches up.
    if (! isShowing())
        return;

    const auto scanning = scanJob.isScanning();
    const juce::String idleLabel (visibleCount > 0 ? "Scan again" : "Scan for plugins");

    // The button is disabled only when idle; during a scan it must stay enabled, because it is
    // then the stop button.
    if (! scanning && canScan != nullptr && ! canScan())
    {
        scanButton.setEnabled (false);
        scanButton.setButtonText (idleLabel);
    }
    else
    {
        scanButton.setEnabled (true);
        scanButton.setButtonText (scanning ? juce::String ("Stop scanning") : idleLabel);
    }

    // The accent colour appears only while there are no effects and no scan is running, to point
    // at the first step.
    scanButton.setColour (juce::TextButton::buttonColourId, scanning || visibleCount > 0 ? palette::raised : palette::accent);

    const auto status = scanning ? progressLine (scanJob) : juce::String();

    // Repaints only when the text changed, not four times a second.
    if (status != statusText)
    {
        statusText = status;
        repaint();
    }

    // The known count grows as a scan finds plug-ins, so new rows appear while it is still
    // running.
    if (scanning != wasScanning || catalogue.getChangeCount() != seenChangeCount || knownCount() != seenKnownCount)
        refresh();

    // refresh() does not store this flag, so it is set here; otherwise a finished scan would look
    // new at each poll.
    wasScanning = scanning;
}

void PluginBrowser::scanButtonClicked()
{
    if (! scanJob.isScanning())
    {
        // Asks again, since the answer may have changed after the last poll enabled the button.
        if (canScan == nullptr || canScan())
            scanJob.start (false);
    }
    else
    {
        scanJob.stop (500);
    }

    // Updates the label at once instead of at the next tick.
    poll();
}

void PluginBrowser::paint (juce::Graphics& g)
{
    g.setFont (uiFont (11.0f, 0));
    // This strip, y 42 to 62, sits in the gap that resized() leaves between the buttons (ending at
    // 38) and the search box (starting at 64). Change both together.
    const juce::Rectangle<int> summaryArea (12, 42, juce::jmax (0, getWidth() - 24), 20);

    // Progress replaces the summary and the help text while a scan runs.
    if (statusText.isNotEmpty())
    {
        g.setColour (palette::accent.brighter (0.3f));
        g.drawText (statusText, summaryArea, juce::Justification::centredLeft, true);
        return;
    }

    g.setColour (palette::faint);

    if (visibleCount > 0)
    {
        auto summary = juce::String (visibleCount) + (visibleCount == 1 ? " effect" : " effects");

        if (skippedCount > 0)
            summary << ", " << skippedCount << " skipped";

        if (intelOnlyCount > 0)
            summary << ", " << intelOnlyCount << " Intel-only";

        g.drawText (summary, summaryArea, juce::Justification::centredLeft, true);
        return;
    }

    g.drawText ("Your VST3 effects appear here once scanned.", summaryArea, juce::Justification::centredLeft, true);

    // This is painted behind the viewport. With no effects the list draws no rows, so the text
    // shows through.
    const auto v = viewport.getBounds();
    g.drawFittedText ("Scanning opens each plugin in a separate helper, so one that crashes can't take Quillmere down; "
                      "it is skipped instead. Double-click a plugin to add it, or drag it onto a track or the effects rack.",
                      juce::Rectangle<int> (v.getX() + 12, v.getY() + 10, juce::jmax (0, v.getWidth() - 24), 90),
                      juce::Justification::topLeft, 6, 1.0f);
}

void PluginBrowser::resized()
{
    auto area = getLocalBounds().reduced (10, 8);

    auto top = area.removeFromTop (30);
    manageButton.setBounds (top.removeFromRight (80));
    top.removeFromRight (6);
    scanButton.setBounds (top);

    area.removeFromTop (26);
    searchBox.setBounds (area.removeFromTop (28));
    area.removeFromTop (6);

    // The viewport ignores the side insets and runs the full width, which puts its scrollbar at
    // the window edge.
    viewport.setBounds (0, area.getY(), getWidth(), juce::jmax (0, area.getHeight()));
    // Leaves 8 pixels for the scrollbar: a 300-pixel viewport gets a 292-pixel list. The height
    // belongs to setTypes().
    list->setSize (juce::jmax (0, viewport.getWidth() - 8), list->getHeight());
}

//==============================================================================
PluginBrowser::List::List (PluginBrowser& b) : owner (b) {}

void PluginBrowser::List::setTypes (juce::Array<juce::PluginDescription> newTypes)
{
    // Remembers the selection by identifier, because row numbers shift when rows are added or
    // filtered. It must be read before the old rows are replaced.
    const auto selected = juce::isPositiveAndBelow (selectedRow, types.size()) ? types.getReference (selectedRow).createIdentifierString()
                                                                                : juce::String();
    types = std::move (newTypes);
    // Stays -1 when the selected plug-in is not among the new rows, so a search that hides it also
    // clears the selection.
    selectedRow = -1;

    if (selected.isNotEmpty())
        for (int i = 0; i < types.size(); ++i)
            if (types.getReference (i).createIdentifierString() == selected)
                selectedRow = i;

    // Three rows make the list 128 pixels high, the last 8 being bottom padding.
    setSize (getWidth(), juce::jmax (1, rowHeight * types.size() + 8));
    repaint();
}

int PluginBrowser::List::rowAt (int y) const
{
    const auto row = y / rowHeight;
    // The sign test is needed because integer division rounds towards zero: y of -5 would give row
    // 0. The bottom padding gives a row past the end, hence -1.
    return y >= 0 && row < types.size() ? row : -1;
}

void PluginBrowser::List::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto textWidth = juce::jmax (0, w - 28);

    for (int i = 0; i < types.size(); ++i)
    {
        const auto y = rowHeight * i;
        const auto& d = types.getReference (i);

        if (i == selectedRow)
        {
            g.setColour (palette::raisedHover);
            g.fillRoundedRectangle (6.0f, (float) y + 2.0f, (float) w - 12.0f, 36.0f, 6.0f);
        }

        g.setColour (palette::text);
        g.setFont (uiFont (12.0f, 1));
        g.drawText (d.name, 14, y + 6, textWidth, 14, juce::Justification::centredLeft, true);

        g.setColour (palette::faint);
        g.setFont (uiFont (10.5f, 0));
        // The separator is not ASCII, so it has to go through fromUTF8.
        g.drawText (d.manufacturerName + juce::String::fromUTF8 ("  \xc2\xb7  ") + formatLabel (d),
                    14, y + 20, textWidth, 14, juce::Justification::centredLeft, true);
    }
}

void PluginBrowser::List::mouseDown (const juce::MouseEvent& e)
{
    // A press below the last row gives -1 and so clears the selection.
    selectedRow = rowAt (e.y);
    repaint();
}

void PluginBrowser::List::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.y);

    if (row >= 0 && owner.onAddPlugin != nullptr)
        owner.onAddPlugin (dragText::pluginPayload (types.getReference (row).createIdentifierString()));
}

void PluginBrowser::List::mouseDrag (const juce::MouseEvent& e)
{
    // Uses the row picked by mouseDown, not the one now under the pointer, so the drag keeps its
    // plug-in as the mouse crosses other rows. A press on empty space starts nothing.
    if (juce::isPositiveAndBelow (selectedRow, types.size()))
        libraryDrag::start (*this, e, dragText::effect (dragText::pluginPayload (types.getReference (selectedRow).createIdentifierString())),
                            owner.onDragStart);
}

} // namespace qm
