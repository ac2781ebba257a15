/*
 * Turns text into a canonical video link, or nothing. parse tidies the text, adds a missing scheme
 * and asks each site's parser in turn; the first non-empty answer wins. The parser picks out the
 * video's id and builds a new link from it alone, so playlists, start times and other extras are
 * dropped.
 */
#include "prep/SongLink.h"

namespace qm::songlink
{

namespace
{
    constexpr const char* shortHost = "youtu.be";
    // Compared whole with a lower-cased host, so entries must be lower case and other subdomains
    // need their own.
    constexpr const char* webHosts[] { "youtube.com", "www.youtube.com", "m.youtube.com", "music.youtube.com" };
    constexpr const char* canonicalStart = "https://www.youtube.com/watch?v=";

    struct Site
    {
        // The parser returns an empty string for a link that isn't its own.
        const char* name;
        juce::String (*parser) (const juce::URL&);
    };

    const Site sites[] { { "YouTube", parseYouTube } };

    bool isVideoId (const juce::String& id)
    {
        return id.length() == 11 && ! id.startsWithChar ('-')
            && id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
    }

    bool hasScheme (const juce::String& text)
    {
        return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    }
}

std::optional<SongLink> parse (const juce::String& text)
{
    auto link = text.trim();

    if (! hasScheme (link))
        link = "https://" + link;

    // Tested after the trim, so only white space inside counts, as between two pasted links.
    if (link.containsAnyOf (" \t\n"))
        return std::nullopt;

    const juce::URL url (link);

    for (const auto& site : sites)
        if (const auto canonical = site.parser (url); canonical.isNotEmpty())
            return SongLink { site.name, canonical };

    return std::nullopt;
}

bool isSupported (const juce::String& text)
{
    return parse (text).has_value();
}

juce::String parseYouTube (const juce::URL& link)
{
    // Host and path read from the address without its query: the host ends at "/" or ":" (a port).
    const auto address = link.toString (false).fromFirstOccurrenceOf ("//", false, false);
    const auto hostEnd = address.indexOfAnyOf ("/:");
    const auto host = (hostEnd < 0 ? address : address.substring (0, hostEnd)).toLowerCase();
    // Keeps its case, unlike the host, because ids are case-sensitive.
    const auto path = address.containsChar ('/') ? address.fromFirstOccurrenceOf ("/", false, false) : juce::String();

    juce::String id;

    if (host == shortHost)
    {
        id = path.upToFirstOccurrenceOf ("/", false, false);
    }
    else if (std::any_of (std::begin (webHosts), std::end (webHosts), [&] (auto h) { return host == h; }))
    {
        if (path == "watch")
        {
            const auto index = link.getParameterNames().indexOf ("v");
            id = index < 0 ? juce::String() : link.getParameterValues()[index];
        }
        else
        {
            // Each prefix ends in a slash, so "shorts" alone gives no id, while "embed/ID/more"
            // gives "ID".
            for (const auto* prefix : { "shorts/", "embed/", "live/", "v/" })
            {
                if (path.startsWith (prefix))
                {
                    id = path.substring ((int) std::strlen (prefix)).upToFirstOccurrenceOf ("/", false, false);
                    break;
                }
            }
        }
    }

    // The one check for every form; an id that wasn't found is empty and fails on length.
    return isVideoId (id) ? canonicalStart + id : juce::String();
}

} // namespace qm::songlink
