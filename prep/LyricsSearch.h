#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace qm
{

/** One answer of the synced-lyrics service; at least one of the two lyrics is not empty. */
struct LyricsResult
{
    juce::String trackName;
    juce::String artistName;
    juce::String syncedLyrics;   /**< LRC text, or empty */
    juce::String plainLyrics;    /**< one line per lyric line, or empty */
    double duration = 0.0;       /**< seconds of the recording the lyrics belong to; 0 when unknown */
};

} // namespace qm

/** Finding lyrics on the web: search queries from titles, the search request and its answer. */
namespace qm::lyrics
{

/** The synced-lyrics service that answers GET /api/search?q=... with a JSON array of results. */
inline constexpr const char* serviceAddress = "https://lrclib.net";

/** The video-to-audio download sites whose names end up in file names, and the subtitling
    community whose credit line a speech recogniser invents over music. */
inline constexpr const char* downloadSiteDomain = "snapyt.io";
inline constexpr const char* secondDownloadSiteDomain = "y2mate.com";
inline constexpr const char* subtitleCommunityDomain = "amara.org";

/** A search query made from a file name (without extension) or a video title: brackets, download
    tags and separators removed, a leading track number and trailing HD/App/"." dropped. May be empty. */
juce::String cleanTitle (const juce::String& title);

/** Asks the service; blocks for the whole request (10 s connection time-out). An empty list on any
    failure, an answer over 8 MB included; never throws. Worker threads only. */
std::vector<LyricsResult> search (const juce::String& query);

/** search(), telling apart a service that could not be reached (no value) from one that answered
    with no result (an empty list). Worker threads only. */
std::optional<std::vector<LyricsResult>> searchService (const juce::String& query);

/** What the windows say when a search never reached the service. */
inline constexpr const char* unreachableText = "Couldn't reach the lyrics service. Check the internet connection, then try Find lyrics again.";

/** The service's answer to results, in its order; entries without any lyrics are dropped. Anything
    but a JSON array gives nothing, as does JSON nested more than 64 levels deep or not strictly JSON. */
std::vector<LyricsResult> parseSearchResults (const juce::String& json);

/** Points search at another address (a local test server); an empty address restores the service. */
void setServiceAddressForTesting (const juce::String& address);

} // namespace qm::lyrics
