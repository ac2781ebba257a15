#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace qm
{

/** A link to a single video on a site songs can be fetched from. */
struct SongLink
{
    juce::String site;   /**< the site's display name */
    juce::String url;    /**< the canonical watch-page link of the video */
};

} // namespace qm

/** Recognising pasted or dropped video links, whatever form they come in. Pure and thread-safe. */
namespace qm::songlink
{

/** The recognised link, or nothing. A missing scheme is taken as https; white space inside refuses it. */
std::optional<SongLink> parse (const juce::String& text);

/** Whether parse gives a value. */
bool isSupported (const juce::String& text);

/** The canonical link of a video on the one known site, or empty when the link is not one of its videos. */
juce::String parseYouTube (const juce::URL& link);

} // namespace qm::songlink
