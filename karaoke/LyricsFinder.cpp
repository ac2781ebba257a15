/*
 * Runs the "Find lyrics" dialog: it lays out the controls, paints the answers and turns clicks
 * into callbacks. A search gets a number, empties the list and goes out through onSearch;
 * showResults accepts only the answer carrying the latest number. Result rows are painted, not
 * child components, so hovering and clicking find their row through rowAt. Painting, layout and
 * hit testing all start from the same Frame, which keeps them in step when the size changes.
 */
#include "karaoke/LyricsFinder.h"

#include "look/Fonts.h"
#include "look/Palette.h"
#include "look/Stage.h"

namespace qm
{
namespace
{
// At the default height of 560 the six rows take 324 pixels, from 126 to 450, and end just above
// the buttons at 458.
constexpr int maxRows = 6, rowHeight = 54;

// Lower is better. For a 200 s song, synced lyrics of 230 s score 30 and beat plain ones of
// exactly 200 s, which score 60; synced ones of 270 s score 70 and lose.
double rankingKey (const LyricsResult& r, double songSeconds)
{
    return std::abs (r.duration - songSeconds) + (r.syncedLyrics.isEmpty() ? 60.0 : 0.0);
}

/** The inner sizes every part of the layout starts from; each difference is kept at 0 or more. */
struct Frame
{
    // Each height takes what the earlier ones leave. At 560 high, ih is 520 and all get their full
    // size; at 100 high, ih is 60, so title takes 28, gap 14, query the last 18 and bottom 0.
    explicit Frame (juce::Rectangle<int> bounds)
        : x (bounds.getX()), y (bounds.getY()), w (bounds.getWidth()), h (bounds.getHeight()),
          iw (juce::jmax (0, w - 48)), ih (juce::jmax (0, h - 40)),
          title (juce::jmin (28, ih)), gap (juce::jmin (14, ih - title)), query (juce::jmin (42, ih - title - gap)),
          bottom (juce::jmin (82, ih - title - gap - query))
    {
    }

    // Members are initialised in this order, whatever the constructor's list says, so each must
    // stay after those it is computed from.
    int x, y, w, h, iw, ih, title, gap, query, bottom;

    int rowWidth() const                        { return juce::jmax (0, w - 64); }
    juce::Rectangle<int> row (int i) const      { return { x + 32, y + 126 + rowHeight * i, rowWidth(), rowHeight }; }
};
} // namespace

LyricsFinder::LyricsFinder (const juce::String& query, bool canListen, bool listeningInBuild)
{
    // The two lists run in parallel: the box's selected index picks the code, so a language must
    // be added at the same place in both.
    languageNames = { "Language: detect", "English", "Bengali", "Hindi", "Tamil", "Telugu", "Marathi", "Punjabi",
                      "Urdu", "Spanish", "French", "Portuguese", "Japanese", "Korean" };
    languageCodes = { "", "en", "bn", "hi", "ta", "te", "mr", "pa", "ur", "es", "fr", "pt", "ja", "ko" };
    setLookAndFeel (&look);

    queryEditor.setText (query, false);
    queryEditor.setFont (uiFont (14.5f, 0));
    queryEditor.setIndents (16, 10);
    queryEditor.setColour (juce::TextEditor::textColourId, palette::text);
    queryEditor.onReturnKey = [this] { search(); };

    searchButton.setButtonText ("Search");
    stage::setStyle (searchButton, "primary", "lyrics");
    searchButton.onClick = [this] { search(); };
    listenButton.setButtonText ("Listen to the singer");
    stage::setStyle (listenButton, "glass", "wave");
    listenButton.onClick = [this]
    {
        // The index is -1 when nothing is selected; that counts as the first entry, "Language:
        // detect".
        if (onListen)
            onListen (languageCodes[juce::jmax (0, languageBox.getSelectedItemIndex())]);
    };
    pasteButton.setButtonText ("Paste lyrics");
    stage::setStyle (pasteButton, "glass", "lyrics");
    pasteButton.onClick = [this] { if (onPaste) onPaste(); };
    closeButton.setButtonText ("Close");
    stage::setStyle (closeButton, "glass", "");
    closeButton.onClick = [this] { if (onClose) onClose(); };

    listenButton.setEnabled (canListen);
    note = canListen ? "Writes down what the singer sings: for songs whose lyrics aren't online."
         : listeningInBuild ? "Install Lyrics by listening in Setup to have the singer's words written down."
                            : "This build doesn't include lyrics by listening.";

    // Item IDs start at 1 because a ComboBox keeps 0 for "nothing selected".
    languageBox.addItemList (languageNames, 1);
    languageBox.setSelectedItemIndex (0, juce::dontSendNotification);
    languageBox.setTooltip ("The song's language (choosing it helps much for Bengali, Hindi, Tamil and other languages)");

    for (auto* c : std::initializer_list<juce::Component*> { &queryEditor, &searchButton, &listenButton, &languageBox, &pasteButton, &closeButton })
        addAndMakeVisible (c);

    // Comes last because it calls resized(), which places the controls set up above.
    setSize (640, 560);
}

LyricsFinder::~LyricsFinder()
{
    // The look is a member and is destroyed before the Component base, which must not still point
    // to it.
    setLookAndFeel (nullptr);
}

void LyricsFinder::search()
{
    // Counted before onSearch runs, so the owner can read this search's number from
    // latestSearch(), and even an answer given inside the callback is accepted.
    ++searchCount;
    searching = true;
    // With no results rowAt finds no row, so old answers can't be clicked while the search runs.
    results.clear();
    setHoverRow (-1);
    repaint();

    if (onSearch)
        onSearch (queryEditor.getText().trim());
}

// Keeps the order it is given: the caller ranks the list first, and only the first six entries are
// shown.
void LyricsFinder::showResults (int search, std::optional<std::vector<LyricsResult>> ranked, const juce::String& query)
{
    // Only the answer to what the field asked last: an older one would list another query's songs.
    if (search != searchCount)
        return;

    results = ranked.value_or (std::vector<LyricsResult>());
    // A search that never reached the service says nothing about the song's lyrics.
    message = ! ranked.has_value() ? juce::String (lyrics::unreachableText) + "\nOr paste them, or listen to the singer."
            : results.empty()      ? "Nothing found for \"" + query + "\". Try the singer's name too, or listen to the singer."
                                   : juce::String();
    searching = false;
    repaint();
}

void LyricsFinder::rank (std::vector<LyricsResult>& list, double songSeconds)
{
    std::stable_sort (list.begin(), list.end(), [songSeconds] (const LyricsResult& a, const LyricsResult& b)
    {
        return rankingKey (a, songSeconds) < rankingKey (b, songSeconds);
    });
}

// Covers only the rows that paint draws. Rows touch without gaps, and a shared edge belongs to the
// lower one: in a component at the origin, y 179 is row 0 and y 180 is row 1.
int LyricsFinder::rowAt (juce::Point<int> p) const
{
    const Frame f (getLocalBounds());

    for (int i = 0; i < juce::jmin ((int) results.size(), maxRows); ++i)
        if (f.row (i).contains (p))
            return i;

    return -1;
}

void LyricsFinder::resized()
{
    const Frame f (getLocalBounds());
    // Controls are placed from the right edge inwards. At 640 wide, right is 616, the search
    // button spans 496 to 616 and the query field 24 to 486.
    const auto right = f.x + f.w - 24;

    const auto closeWidth = juce::jmin (90, f.iw);
    closeButton.setBounds (right - closeWidth, f.y + 20, closeWidth, 30);

    const auto queryTop = f.y + 20 + f.title + f.gap;
    const auto searchWidth = juce::jmin (120, f.iw);
    searchButton.setBounds (right - searchWidth, queryTop, searchWidth, f.query);
    // In a narrow window the gap of 10 shrinks with what is left, so the field's width never goes
    // below 0.
    const auto left = f.iw - searchWidth;
    queryEditor.setBounds (f.x + 24, queryTop, left - juce::jmin (10, left), f.query);

    const auto rowTop = f.y + 20 + f.ih - f.bottom;
    const auto rowHeightShown = juce::jmin (42, f.bottom);
    // Each control is cut from the right end of what remains, so the language box is the first to
    // shrink. At 640 wide, paste starts at 466, listen at 256 and language at 96.
    auto row = juce::Rectangle<int> (f.x + 24, rowTop, f.iw, rowHeightShown);
    pasteButton.setBounds (row.removeFromRight (juce::jmin (150, f.iw)));
    row.removeFromRight (juce::jmin (10, row.getWidth()));
    listenButton.setBounds (row.removeFromRight (juce::jmin (200, row.getWidth())));
    row.removeFromRight (juce::jmin (10, row.getWidth()));
    languageBox.setBounds (row.removeFromRight (juce::jmin (150, row.getWidth())));
}

void LyricsFinder::paint (juce::Graphics& g)
{
    const Frame f (getLocalBounds());
    stage::paintBackdrop (g, getLocalBounds());

    g.setColour (palette::text);
    g.setFont (uiFont (20.0f, 3));
    g.drawText ("Find lyrics", f.x + 24, f.y + 20, f.iw, f.title, juce::Justification::centredLeft, true);

    // Both subtractions stop at 0, so a low window gives an empty card, not a negative height. At
    // 560 high the card is 324 high.
    const juce::Rectangle<int> card (f.x + 24, f.y + 118, f.iw, juce::jmax (0, juce::jmax (0, f.h - 138) - 98));
    stage::paintCard (g, card.toFloat(), 14.0f);

    // Before the first search the list is empty too, so the message's initial hint shows here.
    if (searching || results.empty())
    {
        g.setColour (palette::dim);
        g.setFont (uiFont (14.0f, 0));
        g.drawFittedText (searching ? juce::String ("Searching...") : message, card.reduced (20), juce::Justification::centred, 3);
    }
    else
    {
        const auto rw = f.rowWidth();

        for (int i = 0; i < juce::jmin ((int) results.size(), maxRows); ++i)
        {
            const auto& r = results[(size_t) i];
            // Leaves out the 126 that Frame::row adds, so top + 132 lies 6 pixels inside the row.
            // These offsets must change together with Frame::row.
            const auto top = f.y + rowHeight * i;

            if (i == hoverRow)
            {
                g.setColour (juce::Colours::white.withAlpha (0.08f));
                g.fillRoundedRectangle (f.row (i).toFloat(), 10.0f);
            }

            g.setColour (palette::text);
            g.setFont (uiFont (14.0f, 2));
            // The width stops short of the badge: at 640 wide the title ends at 504 and the badge
            // starts at 520.
            g.drawText (r.trackName, f.x + 46, top + 132, rw - 118, 21, juce::Justification::bottomLeft, true);

            // Fractions are cut off, not rounded: 245.9 s becomes 245 and shows as 4:05.
            const auto seconds = (int) r.duration;
            g.setColour (palette::dim);
            g.setFont (uiFont (12.5f, 0));
            g.drawText (r.artistName + "   " + juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2),
                        f.x + 46, top + 153, rw - 28, 21, juce::Justification::topLeft, true);

            const bool synced = r.syncedLyrics.isNotEmpty();
            const auto colour = synced ? palette::ok : palette::amber;
            const juce::Rectangle<float> badge ((float) (f.x + 32 + rw - 12 - 76), (float) (top + 142), 76.0f, 22.0f);
            g.setColour (colour.withAlpha (0.18f));
            g.fillRoundedRectangle (badge, 11.0f);
            g.setColour (colour);
            g.setFont (uiFont (11.5f, 2));
            g.drawText (synced ? "Synced" : "Words only", badge, juce::Justification::centred, false);
        }
    }

    // The note sits at the bottom of the inner area, below the buttons: at 560 high it starts at
    // 508 and they end at 500.
    const auto noteHeight = juce::jmin (32, f.bottom);
    g.setColour (palette::dim);
    g.setFont (uiFont (12.5f, 0));
    g.drawFittedText (note, f.x + 24, f.y + 20 + f.ih - noteHeight, f.iw, noteHeight, juce::Justification::centredLeft, 2);
}

void LyricsFinder::setHoverRow (int row)
{
    // Mouse moves within one row end here, without a repaint for each.
    if (row == hoverRow)
        return;

    hoverRow = row;
    repaint();
}

void LyricsFinder::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());
    setMouseCursor (row >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setHoverRow (row);
}

void LyricsFinder::mouseExit (const juce::MouseEvent&)
{
    if (hoverRow == -1)
        return;

    setMouseCursor (juce::MouseCursor::NormalCursor);
    setHoverRow (-1);
}

void LyricsFinder::mouseUp (const juce::MouseEvent& e)
{
    // The release point alone decides the row, and rowAt keeps the index within results. onChoose
    // gets a reference into that list, which a new search empties, so a callback that starts one
    // must copy what it needs first.
    if (const auto row = rowAt (e.getPosition()); row >= 0 && onChoose)
        onChoose (results[(size_t) row]);
}
} // namespace qm
