#include <gtest/gtest.h>

#include "engine/core/Utf8Text.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

namespace qm::eng::test
{
namespace
{
    const juce::String bad = juce::String::charToString (0xfffd);

    juce::String utf8 (const char* text)
    {
        return juce::String::fromUTF8 (text);
    }
}

// RFC 3629's limits: each byte of a sequence that is not well-formed, and each NUL, becomes one
// U+FFFD; every well-formed sequence, from one byte to four, comes through as it was.
TEST (Utf8Text, DecodesStrictlyWithEveryMalformedByteReplaced)
{
    const struct
    {
        const char* name;
        std::string bytes;
        juce::String text;
    } cases[] = {
        { "well-formed, one to four bytes", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", utf8 ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80") },
        { "the highest code point", "\xf4\x8f\xbf\xbf", utf8 ("\xf4\x8f\xbf\xbf") },
        { "overlong two bytes", "\xc0\x80x", bad + bad + "x" },
        { "overlong three bytes", "\xe0\x88\x9a", bad + bad + bad },
        { "overlong four bytes", "\xf0\x80\x80\x80", bad + bad + bad + bad },
        { "a surrogate", "\xed\xa0\x80", bad + bad + bad },
        { "past U+10FFFF", "\xf4\x90\x80\x80", bad + bad + bad + bad },
        { "lead bytes never used", "\xf5\xff", bad + bad },
        { "a lone continuation byte", "a\x80z", "a" + bad + "z" },
        { "cut short at the end", "ok\xe2\x82", "ok" + bad + bad },
        { "cut short before ASCII", "\xf0\x9f" "a", bad + bad + "a" },
        { "NUL inside", std::string ("a\0b", 3), "a" + bad + "b" },
        { "a byte-order mark is text", "\xef\xbb\xbfx", utf8 ("\xef\xbb\xbfx") },
        { "nothing", "", {} },
    };

    for (const auto& c : cases)
    {
        const auto text = utf8Text::decode (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text, c.text) << c.name;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8())) << c.name;

        // JUCE's copies that re-encode character by character fit the text they copy.
        EXPECT_EQ (juce::String (text.toUTF32()), text) << c.name;
    }
}

// Text JUCE made of the bytes as they came (the clipboard's), and a file's bytes: decoded the same
// way; a file's leading byte-order mark is dropped, and a missing, oversized or piped file is empty.
TEST (Utf8Text, ClipboardTextAndFilesAreDecodedTheSameWay)
{
    const char raw[] = "[00:01.00]\xe0\x88\x9a \x80 caf\xc3\xa9";
    const auto expected = "[00:01.00]" + bad + bad + bad + " " + bad + " " + utf8 ("caf\xc3\xa9");

    EXPECT_EQ (utf8Text::decode (juce::String::fromUTF8 (raw, (int) sizeof (raw) - 1)), expected);

    qm::test::TempFolder temp;
    const auto file = temp.getChildFile ("Lyrics.lrc");

    for (const std::string start : { "", "\xef\xbb\xbf" })
    {
        const auto bytes = start + std::string (raw, sizeof (raw) - 1) + std::string ("\0\n", 2);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (utf8Text::readFile (file), expected + bad + "\n") << (start.empty() ? "no mark" : "a mark");
    }

    EXPECT_EQ (utf8Text::readFile (temp.getChildFile ("none.lrc")), juce::String());
    EXPECT_EQ (utf8Text::readFile (file, 8), juce::String()) << "larger than asked for";

    // A named pipe in the file's place is refused at once instead of blocking the read.
    const auto pipe = temp.getChildFile ("pipe.lrc");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (utf8Text::readFile (pipe), juce::String());
}

} // namespace qm::eng::test
