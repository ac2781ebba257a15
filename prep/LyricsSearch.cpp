/*
 * Makes search queries from titles, asks the lyrics service for matches and turns its JSON into
 * results. A request goes through searchService, which reads the body up to a size cap and hands
 * it to the parser; resultsFrom then keeps the entries that have lyrics, and parseSearchResults
 * shares that last step for text already at hand. The only shared state is the test address,
 * guarded by a mutex because searches run on worker threads.
 */
#include "prep/LyricsSearch.h"

#include "engine/core/JsonReader.h"

#include <mutex>
#include <optional>

namespace qm::lyrics
{

namespace
{
    std::mutex addressLock;
    juce::String addressForTesting;

    juce::String currentServiceAddress()
    {
        const std::scoped_lock sl (addressLock);
        // The string is copied while the lock is held, so a change of address can't disturb a
        // request being built.
        return addressForTesting.isNotEmpty() ? addressForTesting : juce::String (serviceAddress);
    }

    juce::String textOrEmpty (const juce::var& value)
    {
        // Other JSON types count as no lyrics; a number would otherwise turn into text and pass
        // for a song's words.
        return value.isString() ? value.toString() : juce::String();
    }

    // Real answers are a few hundred kB and two levels deep; past these they are no answer at all.
    constexpr size_t maximumAnswerBytes = 8 << 20;

    // The body, or nothing once it grows past the cap (an answer that never ends).
    std::optional<juce::MemoryBlock> readCapped (juce::InputStream& in)
    {
        juce::MemoryBlock body;
        char buffer[16384];

        for (;;)
        {
            const auto got = in.read (buffer, (int) sizeof (buffer));

            // 0 is the end of the stream and a negative value an error. Both hand on what has
            // arrived, and a body cut short is left for the parser to refuse.
            if (got <= 0)
                return body;

            // Checked before appending, so the block never grows past 8388608 bytes.
            if (body.getSize() + (size_t) got > maximumAnswerBytes)
                return std::nullopt;

            body.append (buffer, (size_t) got);
        }
    }

    std::vector<LyricsResult> resultsFrom (const eng::JsonReader::Parsed& parsed)
    {
        if (! parsed.wasOk() || ! parsed.value.isArray())
            return {};

        std::vector<LyricsResult> results;

        for (const auto& item : *parsed.value.getArray())
        {
            LyricsResult r;
            // A missing field reads as an empty string or 0, so an incomplete entry needs no
            // special case.
            r.trackName = item["trackName"].toString();
            r.artistName = item["artistName"].toString();
            r.duration = (double) item["duration"];
            r.syncedLyrics = textOrEmpty (item["syncedLyrics"]);
            r.plainLyrics = textOrEmpty (item["plainLyrics"]);

            if (r.syncedLyrics.isNotEmpty() || r.plainLyrics.isNotEmpty())
                results.push_back (std::move (r));
        }

        return results;
    }
}

void setServiceAddressForTesting (const juce::String& address)
{
    const std::scoped_lock sl (addressLock);
    addressForTesting = address;
}

juce::String cleanTitle (const juce::String& title)
{
    auto text = title;

    // Each round removes one bracket pair, the first opener with the next closer of its kind. An
    // opener that is never closed ends the loop and stays in the text.
    for (;;)
    {
        const auto open = text.indexOfAnyOf ("([");

        if (open < 0)
            break;

        const auto close = text.indexOfChar (open, text[open] == '(' ? ')' : ']');

        if (close < 0)
            break;

        // The space keeps neighbours apart: "One(Live)Two" becomes "One Two".
        text = text.substring (0, open) + " " + text.substring (close + 1);
    }

    // Each full domain stands before its bare name; the other way round, removing the name would
    // leave the domain's ending behind.
    for (const auto* junk : { downloadSiteDomain, "SnapYT", secondDownloadSiteDomain, "y2mate", "ytmp3",
                              "320kbps", "128kbps", "Official Video", "Lyric Video", "Lyrics" })
    {
        const juce::String word (junk);

        for (auto at = text.indexOfIgnoreCase (word); at >= 0; at = text.indexOfIgnoreCase (at + 1, word))
            text = text.substring (0, at) + " " + text.substring (at + word.length());
    }

    // Separators become spaces and the split below swallows the extra ones: "03_-_Blue_Moon" gives
    // 03, Blue, Moon, and then loses the track number.
    text = text.replace ("_", " ").replace (" - ", " ").replace ("-", " ");

    auto words = juce::StringArray::fromTokens (text, " ", {});
    words.removeEmptyStrings (true);

    // Only the first word is tested, so "07 24 Hours" keeps its 24, while a title that is just a
    // number comes out empty.
    if (! words.isEmpty() && words[0].containsOnly ("0123456789"))
        words.remove (0);

    // Repeats, so that "Song HD ." loses both endings.
    while (! words.isEmpty()
           && (words[words.size() - 1].equalsIgnoreCase ("HD") || words[words.size() - 1].equalsIgnoreCase ("App")
               || words[words.size() - 1] == "."))
        words.remove (words.size() - 1);

    return words.joinIntoString (" ").trim();
}

std::vector<LyricsResult> search (const juce::String& query)
{
    return searchService (query).value_or (std::vector<LyricsResult>());
}

std::optional<std::vector<LyricsResult>> searchService (const juce::String& query)
{
    // Called on worker threads, where an escaping exception (memory running out) would end the program.
    try
    {
        // withParameter escapes the query, so spaces and signs such as & can be passed as they
        // are.
        const auto url = juce::URL (currentServiceAddress() + "/api/search").withParameter ("q", query);
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withExtraHeaders ("User-Agent: Quillmere")
                                 .withConnectionTimeoutMs (10000);

        // The status is not looked at: an error page that is no JSON array simply gives nothing.
        // Only a request that got no answer at all is no answer.
        if (auto stream = url.createInputStream (options))
            if (const auto body = readCapped (*stream))
                return resultsFrom (eng::JsonReader::parse (body->getData(), body->getSize()));
    }
    catch (...)
    {
    }

    // Reached when no stream opened, when the body went over the cap and after an exception.
    return std::nullopt;
}

std::vector<LyricsResult> parseSearchResults (const juce::String& json)
{
    return resultsFrom (eng::JsonReader::parse (json));
}

} // namespace qm::lyrics
