#pragma once

#include "karaoke/KaraokeView.h"
#include "song/LibrarySong.h"

namespace qm
{
/** The prepared songs of the home page, 60 px a row, inside the view's viewport. Its rows are
    filled, painted and clicked with the home page itself; here is the state the view holds. */
class KaraokeView::LibraryList : public juce::Component
{
public:
    /** Called with a row's song folder. */
    std::function<void (const juce::File&)> onOpen;
    std::vector<LibrarySong> songs;

    static constexpr int rowHeight = 60;

private:
    int hover = -1;
};
} // namespace qm
