/*
 * Checks which pasted texts count as a link to a video and that the accepted ones become one
 * standard address. A table pairs each text with the expected answer, and parse() and
 * isSupported() must agree on every row.
 */
#include <gtest/gtest.h>

#include "prep/SongLink.h"

namespace songlink = qm::songlink;

TEST (SongLink, RecognisesVideoLinks)
{
    // Every accepted row holds the same video ID, so one address fits them all. Playlists, start
    // times, share marks, ports and other host names must all be gone from it.
    const juce::String canonical = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

    // Host and scheme may be in any case, but the path may not: "WATCH" and "SHORTS" are refused.
    // An ID has exactly 11 characters and may not begin with a dash. Space around the link is
    // dropped, while space or words within the text refuse it.
    const std::pair<const char*, bool> cases[] {
        { "https://youtu.be/dQw4w9WgXcQ?si=AbCdEfGh123", true },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL123&t=42s", true },
        { "https://www.youtube.com/watch?list=PL123&v=dQw4w9WgXcQ&index=2", true },
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQ#t=30", true },
        { "https://music.youtube.com/watch?v=dQw4w9WgXcQ&feature=share", true },
        { "https://m.youtube.com/watch?v=dQw4w9WgXcQ", true },
        { "https://youtube.com/shorts/dQw4w9WgXcQ?feature=share", true },
        { "https://www.youtube.com/embed/dQw4w9WgXcQ", true },
        { "https://www.youtube.com/live/dQw4w9WgXcQ/extra", true },
        { "https://www.youtube.com/v/dQw4w9WgXcQ", true },
        { "youtu.be/dQw4w9WgXcQ", true },
        { "www.youtube.com/watch?v=dQw4w9WgXcQ", true },
        { "HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ", true },
        { "http://www.youtube.com:8080/watch?v=dQw4w9WgXcQ", true },
        { "  \t https://youtu.be/dQw4w9WgXcQ \n", true },
        { "https://www.youtube.com/watch?v=dQw4w9WgXc Q", false },
        { "https://youtu.be/dQw4w9WgXcQ and more", false },
        { "https://www.youtube.com/watch?v=dQw4w9WgXc", false },      // 10 characters
        { "https://www.youtube.com/watch?v=dQw4w9WgXcQQ", false },    // 12
        { "https://www.youtube.com/watch?v=-Qw4w9WgXcQ", false },
        { "https://www.youtube.com/watch?v=dQw4w9WgX.Q", false },
        { "https://www.youtube.com/watch/?v=dQw4w9WgXcQ", false },
        { "https://www.youtube.com/WATCH?v=dQw4w9WgXcQ", false },
        { "https://www.youtube.com/watch", false },
        { "https://www.youtube.com/@SomeChannel", false },
        { "https://www.youtube.com/channel/UCabcdefghijklmnopqrstuv", false },
        { "https://www.youtube.com/SHORTS/dQw4w9WgXcQ", false },
        { "https://vimeo.com/dQw4w9WgXcQ", false },
        { "https://youtube.com.example.org/watch?v=dQw4w9WgXcQ", false },
        { "https://notyoutu.be/dQw4w9WgXcQ", false },
        { "ftp://youtu.be/dQw4w9WgXcQ", false },
        { "", false },
        { "just some words", false },
    };

    for (const auto& [text, supported] : cases)
    {
        const auto link = songlink::parse (text);
        EXPECT_EQ (link.has_value(), supported) << text;
        // The yes-or-no function must give the same answer as parsing.
        EXPECT_EQ (songlink::isSupported (text), supported) << text;

        if (link)
        {
            EXPECT_EQ (link->site, "YouTube");
            EXPECT_EQ (link->url, canonical) << text;
        }
    }

    // Dashes and underscores are fine inside an ID, and its upper and lower case letters are kept
    // as they are.
    EXPECT_EQ (songlink::parse ("https://youtu.be/a_b-C1d2E3f")->url, "https://www.youtube.com/watch?v=a_b-C1d2E3f");
}
