#pragma once

#include "look/StageLook.h"
#include "prep/LyricsSearch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qm
{
/** The contents of the "Find lyrics" dialog: a search field, up to six ranked answers of the lyrics
    service to pick from, and the ways out (listening to the singer, pasting lyrics). It only reports
    what the user asks for; its owner searches and fills the results. Message thread only. */
class LyricsFinder : public juce::Component
{
public:
    /** 640 x 560 with the query in its field; canListen enables "Listen to the singer", and note
        explains why it is off (the build lacks listening, or its model is not installed). */
    LyricsFinder (const juce::String& query, bool canListen, bool listeningInBuild = true);
    ~LyricsFinder() override;

    /** Asked to search with the trimmed query; the owner answers through showResults. */
    std::function<void (const juce::String& query)> onSearch;
    std::function<void (const LyricsResult&)> onChoose;
    /** The chosen language's code; empty lets the recogniser detect it. */
    std::function<void (const juce::String& languageCode)> onListen;
    std::function<void()> onPaste;
    std::function<void()> onClose;

    /** Starts a search with the field's text. */
    void search();
    /** The number of the search started last; onSearch runs while it is current. */
    int latestSearch() const noexcept               { return searchCount; }
    /** The answer to search number `search` for query: ranked results, the nothing-found sentence,
        or without an answer (the service wasn't reached) the sentence that says so. An answer to an
        older search is dropped, however late it comes. */
    void showResults (int search, std::optional<std::vector<LyricsResult>> ranked, const juce::String& query);

    /** The shown result row under a point, or -1. */
    int rowAt (juce::Point<int>) const;

    /** Orders results for a song of that many seconds: nearest length first, synced lyrics ahead of
        plain ones unless those lie over 60 s further off; equal keys keep the service's order. */
    static void rank (std::vector<LyricsResult>&, double songSeconds);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    friend struct LyricsFinderForTesting;

    juce::StringArray languageNames, languageCodes;
    StageLook look;
    juce::TextEditor queryEditor;
    juce::TextButton searchButton, listenButton, pasteButton, closeButton;
    juce::ComboBox languageBox;
    std::vector<LyricsResult> results;
    juce::String message = "Search by the song's name and singer, then pick the right version.";
    juce::String note;
    bool searching = false;
    int hoverRow = -1;
    int searchCount = 0;

    void setHoverRow (int);

    JUCE_DECLARE_NON_COPYABLE (LyricsFinder)
};
} // namespace qm
