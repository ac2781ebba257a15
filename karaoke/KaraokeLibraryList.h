#pragma once

#include "karaoke/KaraokeView.h"
#include "song/LibrarySong.h"

namespace qm
{
/** The prepared songs of the home page, 60 px a row, newest first, inside the view's viewport. A
    click on a row (not the end of a drag) opens its song. */
class KaraokeView::LibraryList : public juce::Component
{
public:
    /** Called with a row's song folder. */
    std::function<void (const juce::File&)> onOpen;
    std::vector<LibrarySong> songs;

    static constexpr int rowHeight = 60;

    /** Highlights a row and shows the pointing hand over it; any row outside the list clears it. */
    void setHover (int row);
    int getHover() const noexcept      { return hover; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The row's second line: "3:05   ·   Lyrics ready   ·   Sung today", without its last part for a song never sung. */
    static juce::String detailsText (const LibrarySong&, juce::Time now);

private:
    int hover = -1;
    /** The song under the press: a rescan that moves the rows meanwhile opens what was pressed. */
    juce::File pressed;
};
} // namespace qm
