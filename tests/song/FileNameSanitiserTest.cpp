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

    rules.trimAfterEachLeadingDot = false;
    EXPECT_EQ (fileNames::sanitise (" . .x", rules), ".x");
    EXPECT_EQ (fileNames::sanitise ("..x", rules), "x");
}

TEST (FileNameSanitiser, ReservedDeviceNames)
{
    for (auto* name : { "CON", "prn", "Aux", "nul.wav", "COM1", "com9.tar.gz", "LPT1", "lpt5 ", "COM\xc2\xb9" })
        EXPECT_TRUE (fileNames::isReservedDeviceName (juce::CharPointer_UTF8 (name))) << name;

    for (auto* name : { "", "CONS", "xCON", "COM", "COM0", "LPT10", "AUX1", "NULL", "my.con" })
        EXPECT_FALSE (fileNames::isReservedDeviceName (name)) << name;
}
