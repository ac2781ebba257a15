/*
 * Pins down how any text becomes a usable file name, mostly through tables of input and expected
 * result. With the default rules, separators and wildcards turn into dashes, control characters
 * vanish, blanks and dots go from the ends, and a reserved device name gets a dash. Later tests
 * change those rules, query device names directly and cut names to a number of UTF-8 bytes.
 * Everything here works on strings, so no session or folder is needed.
 */
#include <gtest/gtest.h>

#include "engine/core/FileNameSanitiser.h"

using namespace qm;

namespace
{
struct Case
{
    const char* input;
    const char* expected;
};
} // namespace

TEST (FileNameSanitiser, MakesUsableNamesFromAnyText)
{
    // For a device name the dash follows the reserved part, not the whole text: "con.txt" gives
    // "con-.txt" and "COM1 .x" gives "COM1- .x". The "bell" literal is split in pieces because a
    // hex escape would otherwise swallow the letters a and d that follow it.
    const Case cases[] = {
        { "a/b:c", "a-b-c" },
        { "\\*?\"<>|", "-------" },
        { "  ..hidden", "hidden" },
        { ". .x", "x" },
        { "...", "Untitled" },
        { "", "Untitled" },
        { "   ", "Untitled" },
        { "line\r\nbreak", "linebreak" },
        { "tab\there", "tabhere" },
        { juce::CharPointer_UTF8 ("bell\x07" "and\x7f" "del"), "bellanddel" },
        { "ends in dots...", "ends in dots" },
        { "ends . . ", "ends" },
        { "CON", "CON-" },
        { "con.txt", "con-.txt" },
        { "Lpt9", "Lpt9-" },
        { "COM1 .x", "COM1- .x" },
        { "NUL?", "NUL-" }, // the replaced character keeps it from being the device name
        { "CONSOLE", "CONSOLE" },
        { "COM0", "COM0" },
        { "LPT10", "LPT10" },
        { "My Song", "My Song" },
        { "Untitled 3", "Untitled 3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fileNames::sanitise (juce::CharPointer_UTF8 (c.input)), juce::String (juce::CharPointer_UTF8 (c.expected)))
            << "input: " << c.input;
}

TEST (FileNameSanitiser, SafeNamesComeBackUnchanged)
{
    const char* safe[] = { "Song", "My Song (live) 2", "a.b", "Ünïcødé ☂ 歌", "x-y_z", "CONCERT", "Com1x" };

    for (auto* s : safe)
    {
        // Decoded explicitly as UTF-8, since a plain char pointer handed to juce::String is meant
        // for ASCII.
        const auto name = juce::String (juce::CharPointer_UTF8 (s));
        EXPECT_EQ (fileNames::sanitise (name), name);
        EXPECT_EQ (fileNames::sanitise (fileNames::sanitise (name)), name);
    }
}

TEST (FileNameSanitiser, RulesChangeReplacementFallbackAndLeadingDots)
{
    fileNames::SanitiseRules rules;
    rules.replacement = "_";
    rules.fallback = "Mix";
    EXPECT_EQ (fileNames::sanitise ("a/b", rules), "a_b");
    EXPECT_EQ (fileNames::sanitise ("prn", rules), "prn_");
    EXPECT_EQ (fileNames::sanitise (" . ", rules), "Mix");

    // With the flag off, a blank shields the dot behind it: " . .x" keeps ".x", where the default
    // rules turn ". .x" into "x". Dots side by side still all go. The "_" and "Mix" set above stay
    // in force.
    rules.trimAfterEachLeadingDot = false;
    EXPECT_EQ (fileNames::sanitise (" . .x", rules), ".x");
    EXPECT_EQ (fileNames::sanitise ("..x", rules), "x");
}

TEST (FileNameSanitiser, ReservedDeviceNames)
{
    // Case, a trailing blank and everything from the first dot on make no difference. The last
    // entry ends in a superscript one, which Windows also takes as a port digit.
    for (auto* name : { "CON", "prn", "Aux", "nul.wav", "COM1", "com9.tar.gz", "LPT1", "lpt5 ", "COM\xc2\xb9" })
        EXPECT_TRUE (fileNames::isReservedDeviceName (juce::CharPointer_UTF8 (name))) << name;

    // The part before the first dot must match as a whole, so "my.con" is free: there the device
    // name is just the extension.
    for (auto* name : { "", "CONS", "xCON", "COM", "COM0", "LPT10", "AUX1", "NULL", "my.con" })
        EXPECT_FALSE (fileNames::isReservedDeviceName (name)) << name;
}

// A cut by bytes keeps whole characters of one, two, three and four bytes, and a name that fits.
TEST (FileNameSanitiser, NamesAreCutByBytesOnACharacterBoundary)
{
    struct CutCase { const char* text; int maxBytes; const char* expected; };
    // A character that doesn't fit is dropped whole: 7 bytes hold one four-byte note, not two, and
    // 3 bytes hold none, which leaves an empty string.
    const CutCase cases[] = {
        { "Song", 4, "Song" },
        { "Song", 3, "Son" },
        { "S\xc3\xbc" "d", 2, "S" },                          // ü is two bytes
        { "\xe6\xad\x8c\xe6\xad\x8c", 5, "\xe6\xad\x8c" },    // 歌 is three
        { "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5", 7, "\xf0\x9f\x8e\xb5" },   // 🎵 is four
        { "\xf0\x9f\x8e\xb5", 3, "" },
        { "e\xcc\x81", 2, "e" },                              // a combining accent is a character of its own
    };

    for (const auto& c : cases)
        EXPECT_EQ (fileNames::cutToBytes (juce::CharPointer_UTF8 (c.text), c.maxBytes), juce::String (juce::CharPointer_UTF8 (c.expected)))
            << c.text << " in " << c.maxBytes;

    // 80 notes take 320 bytes. The ending needs 14 of the 255, which leaves 241, room for 60 notes
    // of four bytes each.
    const auto notes = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"), 80);
    const auto fitted = fileNames::fitName (notes, " (backing).wav", 255);
    EXPECT_EQ (fitted, notes.substring (0, 60) + " (backing).wav") << "the ending stays whole";
    EXPECT_EQ (fileNames::fitName ("Song", " 2.wav", 255), "Song 2.wav");

    fileNames::SanitiseRules rules;
    // Nine bytes hold two notes (8 bytes), and "Long name" fits exactly.
    rules.maxUtf8Bytes = 9;
    EXPECT_EQ (fileNames::sanitise (notes, rules), notes.substring (0, 2));
    EXPECT_EQ (fileNames::sanitise ("Long name", rules), "Long name");
    EXPECT_EQ (fileNames::sanitise ("Long name two", rules), "Long name") << "a cut that ends in a blank loses it";
}
