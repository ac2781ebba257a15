#include "tests/karaoke/LyricsTestKit.h"

#include "karaoke/LyricsFinder.h"
#include "look/Palette.h"
#include "prep/LyricsListening.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/support/HostWindow.h"
#include "tests/support/WhisperModelFile.h"

namespace qm
{
/** The finder's insides, for tests only. */
struct LyricsFinderForTesting
{
    LyricsFinder& f;

    juce::TextEditor& queryEditor()                 { return f.queryEditor; }
    juce::TextButton& searchButton()                { return f.searchButton; }
    juce::TextButton& listenButton()                { return f.listenButton; }
    juce::TextButton& pasteButton()                 { return f.pasteButton; }
    juce::TextButton& closeButton()                 { return f.closeButton; }
    juce::ComboBox& languageBox()                   { return f.languageBox; }
    const std::vector<LyricsResult>& results() const { return f.results; }
    const juce::String& message() const             { return f.message; }
    const juce::String& note() const                { return f.note; }
    bool searching() const                          { return f.searching; }
    int hoverRow() const                            { return f.hoverRow; }
};
} // namespace qm

namespace qm::test
{
namespace
{
LyricsResult result (const juce::String& name, double duration, bool synced)
{
    LyricsResult r;
    r.trackName = name;
    r.artistName = "Singer";
    r.duration = duration;
    (synced ? r.syncedLyrics : r.plainLyrics) = synced ? "[00:01.00]Line" : "Line";
    return r;
}

juce::StringArray namesOf (const std::vector<LyricsResult>& list)
{
    juce::StringArray names;

    for (const auto& r : list)
        names.add (r.trackName);

    return names;
}

/** Seven answers: six can be seen, both badges among them. */
std::vector<LyricsResult> sevenResults()
{
    std::vector<LyricsResult> list;

    for (int i = 0; i < 7; ++i)
        list.push_back (result ("Song take " + juce::String (i + 1), 180.0 + i * 7.5, i % 3 != 2));

    return list;
}
} // namespace

// A song of 200 s: a synced answer of 212 s (12 s off) ranks above a plain one of exactly 200 s
// (60 for having no times) and below a synced one of 195 s; equal keys keep the service's order.
TEST (LyricsFinderRanking, NearestLengthFirstWithSyncedLyricsAhead)
{
    std::vector<LyricsResult> list { result ("plain 200", 200.0, false), result ("synced 212", 212.0, true),
                                     result ("synced 195", 195.0, true), result ("synced 188", 188.0, true),
                                     result ("plain 261", 261.0, false), result ("synced 330", 330.0, true) };
    LyricsFinder::rank (list, 200.0);
    EXPECT_EQ (namesOf (list), (juce::StringArray { "synced 195", "synced 212", "synced 188", "plain 200", "plain 261", "synced 330" }));
}

/** A finder of 640 x 560 in a window of its own, its requests noted. */
class LyricsFinderTest : public ::testing::Test
{
protected:
    ScopedTheme theme;
    PeerMouse mouse;
    std::unique_ptr<LyricsFinder> finder = std::make_unique<LyricsFinder> ("  Some Song  ", true);
    HostWindow window { *finder, 640, 560 };
    juce::StringArray searches, listens;

    void SetUp() override
    {
        finder->onSearch = [this] (const juce::String& q) { searches.add (q); };
        finder->onListen = [this] (const juce::String& code) { listens.add (code); };
    }

    LyricsFinderForTesting inside()     { return { *finder }; }
};

TEST_F (LyricsFinderTest, LayoutRowsHoverAndBadges)
{
    auto in = inside();
    const std::pair<juce::Component*, juce::Rectangle<int>> parts[] {
        { &in.closeButton(), { 526, 20, 90, 30 } },      { &in.queryEditor(), { 24, 62, 462, 42 } },
        { &in.searchButton(), { 496, 62, 120, 42 } },    { &in.languageBox(), { 96, 458, 150, 42 } },
        { &in.listenButton(), { 256, 458, 200, 42 } },   { &in.pasteButton(), { 466, 458, 150, 42 } },
    };

    for (const auto& [part, bounds] : parts)
        EXPECT_EQ (part->getBounds(), bounds) << part->getName();

    EXPECT_EQ (in.languageBox().getNumItems(), 14);
    EXPECT_EQ (in.languageBox().getText(), "Language: detect");

    finder->search();
    finder->showResults (finder->latestSearch(), sevenResults(), "Some Song");

    // Rows of 54 from y 126, x 32 to 608; only six of the seven.
    const std::pair<juce::Point<int>, int> hits[] {
        { { 32, 126 }, 0 }, { { 607, 179 }, 0 }, { { 31, 126 }, -1 }, { { 608, 130 }, -1 }, { { 100, 125 }, -1 },
        { { 100, 180 }, 1 }, { { 300, 449 }, 5 }, { { 300, 450 }, -1 },
    };

    for (const auto& [point, row] : hits)
        EXPECT_EQ (finder->rowAt (point), row) << point.toString();

    mouse.move (*finder, { 300, 240 });
    EXPECT_EQ (in.hoverRow(), 2);
    EXPECT_TRUE (finder->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    mouse.move (*finder, { 300, 100 });
    EXPECT_EQ (in.hoverRow(), -1);
    EXPECT_TRUE (finder->getMouseCursor() == juce::MouseCursor::NormalCursor);
    mouse.move (*finder, { 300, 140 });
    mouse.move (*finder.get(), { 700, 700 });
    finder->mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         finder.get(), finder.get(), juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (in.hoverRow(), -1);

    // Badges stand 12 px inside the row's right edge: from x 520, "Synced" in green, "Words only" in amber.
    mouse.move (*finder, { 300, 300 });
    const auto image = snapshot (*finder);
    EXPECT_GT (countPixels (image, { 520, 142, 76, 22 }, palette::ok), 0);
    EXPECT_EQ (countPixels (image, { 440, 142, 76, 22 }, palette::ok), 0);
    EXPECT_GT (countPixels (image, { 520, 142 + 2 * 54, 76, 22 }, palette::amber), 0);
    saveScreenshot (*finder, "lyrics-finder.png");
}

// Search and Return send the trimmed field; an answer to an older search is dropped, and an empty
// answer shows the nothing-found sentence with the query in quotes.
TEST_F (LyricsFinderTest, SearchingAndAnswers)
{
    auto in = inside();
    mouse.click (in.searchButton());
    EXPECT_TRUE (in.searching());
    const auto first = finder->latestSearch();

    in.queryEditor().setText ("Other Song ");
    in.queryEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([this] { return searches.size() == 2; }));
    EXPECT_EQ (searches, (juce::StringArray { "Some Song", "Other Song" }));

    finder->showResults (first, sevenResults(), "Some Song");
    EXPECT_TRUE (in.searching()) << "the first search's answer came after the second search began";
    EXPECT_TRUE (in.results().empty());

    finder->showResults (finder->latestSearch(), std::vector<LyricsResult>(), "Other Song");
    EXPECT_FALSE (in.searching());
    EXPECT_EQ (in.message(), "Nothing found for \"Other Song\". Try the singer's name too, or listen to the singer.");
}

// Listen passes the code of the chosen language, empty for detect; without the model or without
// listening in the build it is off and the note says why.
TEST_F (LyricsFinderTest, ListeningLanguagesAndTheNote)
{
    auto in = inside();
    mouse.click (in.listenButton());
    in.languageBox().setSelectedItemIndex (3);
    ASSERT_EQ (in.languageBox().getText(), "Hindi");
    mouse.click (in.listenButton());
    EXPECT_EQ (listens, (juce::StringArray { "", "hi" }));

    struct Case { bool canListen, inBuild; const char* note; };
    const Case cases[] {
        { true, true, "Writes down what the singer sings: for songs whose lyrics aren't online." },
        { false, true, "Install Lyrics by listening in Setup to have the singer's words written down." },
        { false, false, "This build doesn't include lyrics by listening." },
    };

    for (const auto& c : cases)
    {
        LyricsFinder other ("x", c.canListen, c.inBuild);
        LyricsFinderForTesting o { other };
        EXPECT_EQ (o.listenButton().isEnabled(), c.canListen);
        EXPECT_EQ (o.note(), c.note);
    }
}

/** The finder's dialog over a karaoke song whose vocal sings at known times. */
class LyricsFinderDialogTest : public KaraokeLyricsTest
{
protected:
    juce::File song;

    void SetUp() override
    {
        KaraokeLyricsTest::SetUp();
        song = makeBurstSong ("Finder Song", "[00:01.00]Old\r\n");
        view->openSong (song);
        ASSERT_EQ (inside().page(), 2);
    }

    static juce::DialogWindow* dialog()
    {
        return dynamic_cast<juce::DialogWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    static LyricsFinder* shownFinder()
    {
        auto* d = dialog();
        return d != nullptr ? dynamic_cast<LyricsFinder*> (d->getContentComponent()) : nullptr;
    }

    /** Clicks Find lyrics and waits for the dialog. */
    LyricsFinder& openFinder()
    {
        mouse.click (inside().findLyricsButton());
        EXPECT_TRUE (pumpUntil ([] { return shownFinder() != nullptr; }, 10000));
        return *shownFinder();
    }

    bool answered (LyricsFinder& f)
    {
        return pumpUntil ([&f] { return ! LyricsFinderForTesting { f }.searching(); }, 30000);
    }

    static bool dialogGone()        { return pumpUntil ([] { return dialog() == nullptr; }, 10000); }
};

// The dialog opens searching for the song's query; the query is sent as the search parameter and
// nothing else, ranked by the song's length; an empty query or an answer that is no JSON finds nothing.
TEST_F (LyricsFinderDialogTest, OpensSearchingForTheSongAndSearchesAnyText)
{
    juce::String answers = "[";

    for (int i = 0; i < 7; ++i)
        answers << (i > 0 ? "," : "") << resultJson (songSeconds + 30.0 - i * 5.0, i == 3 ? juce::String() : onTheBursts, "One\nTwo",
                                                     "Version " + juce::String (i));

    answerWith (answers + "]");
    const auto query = inside().lyricsQuery();
    auto& finder = openFinder();
    LyricsFinderForTesting in { finder };
    EXPECT_EQ (dialog()->getName(), "Find lyrics");
    EXPECT_TRUE (in.searching());
    EXPECT_EQ (in.queryEditor().getText(), query);
    ASSERT_TRUE (answered (finder));
    EXPECT_EQ (server->getRequests().back().getParameter ("q"), query);
    // A 14 s song: keys 30, 25, 20, 75 (words only), 10, 5 and 0.
    EXPECT_EQ (namesOf (in.results()), (juce::StringArray { "Version 6", "Version 5", "Version 4", "Version 2", "Version 1",
                                                            "Version 0", "Version 3" }));
    mouse.move (finder, finder.getLocalBounds().getCentre().withY (126 + 54 + 20));
    saveScreenshot (finder, "lyrics-finder-dialog.png");

    struct Case { juce::String text, answer, query; };
    const Case cases[] {
        { "", "[]", "" },
        { "  a&q=b c#d  ", "<html>busy</html>", "a&q=b c#d" },
    };

    for (const auto& c : cases)
    {
        answerWith (c.answer);
        in.queryEditor().setText (c.text);
        mouse.click (in.searchButton());
        ASSERT_TRUE (answered (finder));
        const auto request = server->getRequests().back();
        EXPECT_EQ (request.getParameter ("q"), c.query);
        EXPECT_EQ (request.query.upToFirstOccurrenceOf ("=", false, false), "q");
        EXPECT_FALSE (request.query.contains ("&"));
        EXPECT_EQ (in.message(), "Nothing found for \"" + c.query + "\". Try the singer's name too, or listen to the singer.");
        EXPECT_EQ (inside().lyricsQuery(), c.query);
    }

    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), "[00:01.00]Old\r\n") << "searching touches no file";
}

// A search that never reached the service (a refused connection) says so, with the page's sentence,
// and the dialog still offers to paste them; it used to say that nothing was found for the query.
TEST_F (LyricsFinderDialogTest, ASearchThatNeverReachedTheServiceSaysSo)
{
    lyrics::setServiceAddressForTesting ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()));
    auto& finder = openFinder();
    LyricsFinderForTesting in { finder };
    ASSERT_TRUE (answered (finder));
    EXPECT_TRUE (in.results().empty());
    EXPECT_EQ (in.message(), "Couldn't reach the lyrics service. Check the internet connection, then try Find lyrics again."
                             "\nOr paste them, or listen to the singer.");
    EXPECT_TRUE (server->getRequests().empty());
    saveScreenshot (finder, "lyrics-finder-unreachable.png");

    // Once the service answers again, an empty answer is an answer.
    lyrics::setServiceAddressForTesting (server->getBaseUrl());
    answerWith ("[]");
    mouse.click (in.searchButton());
    ASSERT_TRUE (answered (finder));
    EXPECT_TRUE (in.message().startsWith ("Nothing found for")) << in.message();

    mouse.click (in.pasteButton());
    ASSERT_TRUE (dialogGone());
    EXPECT_TRUE (sheetShows ("Paste lyrics"));
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), "[00:01.00]Old\r\n");
}

// Closing the dialog while its first search runs drops the answer without a trace.
TEST_F (LyricsFinderDialogTest, ClosingDuringASearchDropsItsAnswer)
{
    holdAnswers = true;
    answerWith ("[" + resultJson (songSeconds, onTheBursts, {}) + "]");
    auto& finder = openFinder();
    ASSERT_TRUE (pumpUntil ([this] { return ! server->getRequests().empty(); }));
    mouse.click (LyricsFinderForTesting { finder }.closeButton());
    ASSERT_TRUE (dialogGone());

    holdAnswers = false;
    ASSERT_TRUE (pumpUntil ([this] { return inside().pendingJobs() == 0; }, 30000));
    ASSERT_EQ (inside().lyrics().size(), 1u);
    EXPECT_EQ (inside().lyrics()[0].text, "Old");
}

// A choice is timed to the singing and kept, even from a version of another length; one delivered
// after another song opened leaves that song alone; one that lines up nothing says so.
TEST_F (LyricsFinderDialogTest, ChoosingAResult)
{
    struct Case { const char* what; juce::String json; bool switchSong; const char* notice; bool kept; };
    const Case cases[] {
        { "another version", resultJson (songSeconds + 40.0, onTheBursts, {}), false, "Lyrics: Burst Song - The Pads", true },
        { "plain words", resultJson (songSeconds, {}, "One\nTwo\nThree\nFour"), false, "Lyrics: Burst Song - The Pads", true },
        { "another song opened meanwhile", resultJson (songSeconds, onTheBursts, {}), true, "", false },
        { "nothing to line up", resultJson (songSeconds, "no times here", {}), false, "Couldn't line those lyrics up with the singing.", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (lrcOf (song).replaceWithText ("[00:01.00]Old\r\n"));
        view->openSong (song);
        answerWith ("[" + c.json + "]");
        auto& finder = openFinder();
        ASSERT_TRUE (answered (finder));
        ASSERT_EQ (LyricsFinderForTesting { finder }.results().size(), 1u);

        mouse.click (finder, { 200, 150 });
        ASSERT_TRUE (dialogGone());

        if (c.switchSong)
        {
            const auto other = makeBurstSong ("Other " + juce::String (c.what), "[00:01.00]Its own\r\n");
            view->openSong (other);
            ASSERT_TRUE (pumpUntil ([this] { return inside().pendingJobs() == 0; }, 30000));
            EXPECT_EQ (bytesOf (lrcOf (other)).toString(), "[00:01.00]Its own\r\n");
            ASSERT_EQ (inside().lyrics().size(), 1u);
            EXPECT_EQ (inside().lyrics()[0].text, "Its own");
        }
        else
        {
            EXPECT_EQ (inside().notice(), "Lining the lyrics up with the singing...");
            ASSERT_TRUE (pumpUntil ([this] { return inside().pendingJobs() == 0; }, 30000));
            EXPECT_EQ (inside().notice(), c.notice);
        }

        if (c.kept)
        {
            expectLinesOnTheBursts (inside().lyrics());
            EXPECT_EQ (bytesOf (lrcOf (song)).toString(), lrcOnTheBursts);
            EXPECT_EQ (inside().lyricsCaption(), c.notice);
        }
        else
        {
            EXPECT_EQ (bytesOf (lrcOf (song)).toString(), "[00:01.00]Old\r\n");
        }
    }
}

// Listening clears the lines at once and leaves the file alone until it ends: with the model, it
// ends with what the recogniser heard; without it, with the sentence to install it.
TEST_F (LyricsFinderDialogTest, ListeningToTheSinger)
{
    const auto model = lyrics::listeningModelFile();
    const juce::String old = "[00:01.00]Old\r\n";

    if (lyrics::listeningAvailable())
    {
        ASSERT_TRUE (model.getParentDirectory().createDirectory());
        ASSERT_TRUE (writeWhisperModel (model));
        auto& finder = openFinder();
        LyricsFinderForTesting in { finder };
        ASSERT_TRUE (in.listenButton().isEnabled());
        in.languageBox().setSelectedItemIndex (3);
        mouse.click (in.listenButton());
        ASSERT_TRUE (dialogGone());

        EXPECT_TRUE (inside().lyrics().empty());
        EXPECT_EQ (inside().lyricsView().emptyText, "Listening for the lyrics...");
        EXPECT_EQ (bytesOf (lrcOf (song)).toString(), old);
        ASSERT_TRUE (pumpUntil ([this] { return ! inside().lookingForLyrics(); }, 300000));

        if (inside().lyrics().empty())
            EXPECT_EQ (bytesOf (lrcOf (song)).toString(), old);
        else
            EXPECT_EQ (lyrics::parseLrc (lrcOf (song).loadFileAsString()).size(), inside().lyrics().size());

        EXPECT_TRUE (inside().notice().startsWith ("Lyrics heard by listening.")) << inside().notice();
        model.deleteFile();
    }

    // A finder able to listen, but the model has gone meanwhile.
    view->openSong (song);
    const auto before = bytesOf (lrcOf (song));
    inside().listenForLyrics ("hi");
    EXPECT_TRUE (inside().lyrics().empty());
    ASSERT_TRUE (pumpUntil ([this] { return ! inside().lookingForLyrics(); }, 30000));
    const juce::String missing = "The lyrics-by-listening model isn't installed. Install it in Setup.";
    EXPECT_EQ (inside().notice(), missing);
    EXPECT_EQ (inside().lyricsView().emptyText, missing + "\nFind them by another name, or paste them.");
    EXPECT_EQ (bytesOf (lrcOf (song)), before);
}

// Paste lyrics closes the dialog and opens the paste sheet.
TEST_F (LyricsFinderDialogTest, PasteClosesTheDialogAndOpensThePasteSheet)
{
    auto& finder = openFinder();
    mouse.click (LyricsFinderForTesting { finder }.pasteButton());
    ASSERT_TRUE (dialogGone());
    EXPECT_TRUE (sheetShows ("Paste lyrics"));
}
} // namespace qm::test
