#include <gtest/gtest.h>

#include "prep/LyricsSearch.h"
#include "tests/support/LocalHttpServer.h"

#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lyrics = qm::lyrics;
using qm::test::LocalHttpServer;

namespace
{
    // Points the search at a local server for the life of the fixture.
    struct ScopedServiceAddress
    {
        explicit ScopedServiceAddress (const juce::String& address)  { lyrics::setServiceAddressForTesting (address); }
        ~ScopedServiceAddress()                                       { lyrics::setServiceAddressForTesting ({}); }
    };

    const char* const twoResults = R"([
        { "id": 1, "trackName": "Song", "artistName": "Someone", "duration": 201.5,
          "syncedLyrics": "[00:01.00]One", "plainLyrics": "One", "instrumental": false },
        { "trackName": "Other", "artistName": "Nobody", "duration": 99, "syncedLyrics": null, "plainLyrics": "Two" }
    ])";

    /** Runs a search for the server's answer on a worker thread of a child process that may use
        1 GB more memory than it starts with. The child's exit status: 0 when the search ended
        with no results, 1 with results; a crash shows as a signal.
        The server runs in the child too: forked while a thread of ours runs, the child could find
        a lock of the allocator held for good (the sanitizer's allocator does not guard fork). */
    int searchInACappedChild (const LocalHttpServer::Response& answer)
    {
        size_t pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;

        const auto child = fork();

        if (child == 0)
        {
            const auto used = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE);
            const rlimit limit { used + (1ull << 30), RLIM_INFINITY };
            setrlimit (RLIMIT_AS, &limit);

            bool empty = false;

            {
                // The server's threads are joined before the exit, or a sanitized child reports them.
                LocalHttpServer server ([answer] (const auto&) { return answer; });
                ScopedServiceAddress address (server.getBaseUrl());
                std::thread worker ([&empty] { empty = lyrics::search ("q").empty(); });
                worker.join();
            }

            _exit (empty ? 0 : 1);
        }

        int status = 0;
        EXPECT_EQ (waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFEXITED (status)) << "signal " << WTERMSIG (status);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }
}

TEST (LyricsSearch, CleansTitles)
{
    const std::pair<const char*, const char*> cases[] {
        { "01 - Artist - Song (Official Video) [HD]", "Artist Song" },
        { "Song_Title-Lyrics", "Song Title" },
        { "Song (live", "Song (live" },
        { "07", "" },
        { "Song HD App .", "Song" },
        { "y2mate.com - Artist - Song_320kbps", "Artist Song" },
        { "SNAPYT.IO - Song 128KBPS", "Song" },
        { "Artist - Song (feat. X) [Lyric Video] (2019)", "Artist Song" },
        { "Song ] ) (a) b", "Song ] ) b" },
        { "12abc Song", "12abc Song" },
        { "  Lots   of\tspace  ", "Lots of\tspace" },
        { "Song \t x", "Song x" },   // a word of white space alone goes
        { "Song \t ", "Song" },
        { "", "" },
    };

    for (const auto& [title, expected] : cases)
        EXPECT_EQ (lyrics::cleanTitle (title), juce::String (expected)) << title;
}

TEST (LyricsSearch, ParsesAnswers)
{
    const auto results = lyrics::parseSearchResults (twoResults);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].trackName, "Song");
    EXPECT_EQ (results[0].artistName, "Someone");
    EXPECT_DOUBLE_EQ (results[0].duration, 201.5);
    EXPECT_EQ (results[0].syncedLyrics, "[00:01.00]One");
    EXPECT_EQ (results[0].plainLyrics, "One");
    EXPECT_EQ (results[1].syncedLyrics, "");
    EXPECT_EQ (results[1].plainLyrics, "Two");
    EXPECT_DOUBLE_EQ (results[1].duration, 99.0);

    const std::pair<const char*, size_t> counts[] {
        { R"([{ "trackName": "A", "syncedLyrics": null, "plainLyrics": null }])", 0 },
        { R"([{ "trackName": "A", "syncedLyrics": 5, "plainLyrics": ["x"] }, 3, "text", null])", 0 },
        { R"({ "trackName": "A", "plainLyrics": "words" })", 0 },
        { R"([{ "plainLyrics": "words" }])", 1 },
        { "not json", 0 },
        { "", 0 },
        { "[]", 0 },
    };

    for (const auto& [json, count] : counts)
        EXPECT_EQ (lyrics::parseSearchResults (json).size(), count) << json;

    const auto minimal = lyrics::parseSearchResults (R"([{ "plainLyrics": "words" }])");
    EXPECT_EQ (minimal[0].trackName, "");
    EXPECT_EQ (minimal[0].duration, 0.0);
}

TEST (LyricsSearch, AsksTheServiceOverHttp)
{
    LocalHttpServer server ([] (const auto&) { return LocalHttpServer::Response::text (twoResults, 200, "application/json"); });
    ScopedServiceAddress address (server.getBaseUrl());

    const auto query = juce::String::fromUTF8 ("Ünïcode & more/?=+ song");
    const auto results = lyrics::search (query);

    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[1].plainLyrics, "Two");

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/api/search");
    EXPECT_EQ (requests[0].getParameter ("q"), query);
    EXPECT_EQ (requests[0].getHeader ("User-Agent"), "Quillmere");
}

TEST (LyricsSearch, BadAnswersGiveNothingButStatusIsIgnored)
{
    const std::tuple<const char*, int, size_t> answers[] {
        { "<html>not json</html>", 200, 0 },
        { R"({ "error": "no" })", 200, 0 },
        { R"({ "message": "Internal" })", 500, 0 },
        { twoResults, 500, 2 },
        { twoResults, 404, 2 },
    };

    for (const auto& [body, status, count] : answers)
    {
        LocalHttpServer server ([body = juce::String (body), status = status] (const auto&)
                                { return LocalHttpServer::Response::text (body, status, "application/json"); });
        ScopedServiceAddress address (server.getBaseUrl());
        EXPECT_EQ (lyrics::search ("q").size(), count) << body << " " << status;
    }
}

TEST (LyricsSearch, ClosedPortGivesNothingQuickly)
{
    ScopedServiceAddress address ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()));
    const auto start = juce::Time::getMillisecondCounterHiRes();

    EXPECT_TRUE (lyrics::search ("anything").empty());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
}

TEST (LyricsSearch, EndlessAndDeeplyNestedAnswersFailTheSearchCleanly)
{
    // An answer that never ends: a valid start, then more lyrics for ever.
    auto endless = LocalHttpServer::Response::text (R"([{ "plainLyrics": ")" + juce::String::repeatedString ("la ", 20000),
                                                    200, "application/json");
    endless.endless = true;
    EXPECT_EQ (searchInACappedChild (endless), 0);

    // 60,000 nested arrays in 120 kB.
    const auto nested = juce::String::repeatedString ("[", 60000) + juce::String::repeatedString ("]", 60000);
    EXPECT_EQ (searchInACappedChild (LocalHttpServer::Response::text (nested, 200, "application/json")), 0);

    // A big answer of a usual shape, and some nesting inside strings and values, still read.
    const auto lyricsText = juce::String::repeatedString ("[[[ words {{{ ", 200000);
    const auto big = "[{ \"plainLyrics\": \"" + lyricsText + "\", \"extra\": [[[[[[[[[[{}]]]]]]]]]] }]";
    ASSERT_GT (big.getNumBytesAsUTF8(), 2u << 20);
    EXPECT_EQ (searchInACappedChild (LocalHttpServer::Response::text (big, 200, "application/json")), 1);

    const auto results = lyrics::parseSearchResults (big);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].plainLyrics, lyricsText);
}

TEST (LyricsSearch, AnswersOutsideStrictJsonGiveNothing)
{
    const auto bom = juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf"));
    const auto answer = [] (const juce::String& body) { return LocalHttpServer::Response::text (body, 200, "application/json"); };

    // Single-quoted strings hide 60,000 levels of nesting from anything that knows only double quotes.
    const auto singleQuoted = "['\"', " + juce::String::repeatedString ("[", 60000) + juce::String::repeatedString ("]", 60000) + ", '\"']";
    EXPECT_EQ (searchInACappedChild (answer (singleQuoted)), 0);
    EXPECT_TRUE (lyrics::parseSearchResults (singleQuoted).empty());
    EXPECT_TRUE (lyrics::parseSearchResults ("[{ 'plainLyrics': 'la' }]").empty());

    // A byte-order mark alone is no answer; before a real one it is skipped.
    EXPECT_EQ (searchInACappedChild (answer (bom)), 0);
    EXPECT_EQ (searchInACappedChild (answer (bom + twoResults)), 1);
}
