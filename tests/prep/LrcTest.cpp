/*
 * Checks lyrics in LRC text: reading stamped lines, writing them back, and finding the current
 * line and its progress for a play time. parseLrc gives lines in order of time, toLrc writes one
 * stamp a line to hundredths of a second, and the two lookups work on a list already in order. The
 * table tests share expectLines, with a trace naming the case that failed.
 */
#include <gtest/gtest.h>

#include "prep/Lrc.h"

#include <algorithm>
#include <limits>

namespace lyrics = qm::lyrics;
using qm::LyricLine;

namespace
{
    struct Expected
    {
        double time;
        const char* text;
    };

    // The size assertion returns from this helper only, which keeps the loop from indexing past
    // the end; the calling test goes on to its next case.
    void expectLines (const std::vector<LyricLine>& lines, std::initializer_list<Expected> expected)
    {
        ASSERT_EQ (lines.size(), expected.size());
        size_t i = 0;

        for (const auto& e : expected)
        {
            EXPECT_NEAR (lines[i].time, e.time, 1e-9) << "line " << i;
            EXPECT_EQ (lines[i].text, juce::String::fromUTF8 (e.text)) << "line " << i;
            ++i;
        }
    }
}

TEST (Lrc, ReadsStampsTagsAndOffsets)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::initializer_list<Expected> lines;
    };

    // Each stamp on a line makes its own entry with the same text. A positive offset moves lines
    // earlier, so 500 ms turns 1.00 into 0.5, and it applies to lines above it too. The last
    // offset wins: -250 replaces +100 and gives 1.25. A tag after a stamp is part of the text.
    const Case cases[] {
        { "several stamps", "[00:12.50][01:30.00]Chorus\n[00:20.00] Verse ", { { 12.5, "Chorus" }, { 20.0, "Verse" }, { 90.0, "Chorus" } } },
        { "tags", "[ti:Song]\n[ar:Someone]\n[00:05.00][ar:x]Hi\nplain words\n", { { 5.0, "[ar:x]Hi" } } },
        { "offset at the end", "[00:01.00]a\r\n[00:02.00]b\r\n[offset:500]", { { 0.5, "a" }, { 1.5, "b" } } },
        { "offset in capitals, later", "[offset: +100]\n[00:01.00]a\n[OFFSET:-250]", { { 1.25, "a" } } },
        { "offset without number", "[offset:]\n[00:01.00]a", { { 1.0, "a" } } },
        { "pause", "[00:10.00]", { { 10.0, "" } } },
        { "long minutes", "[123:00.00]x", { { 7380.0, "x" } } },
        { "sixty seconds", "[00:60.00]x", { { 60.0, "x" } } },
        { "empty minutes, third field", "[:07.5:99]x", { { 7.5, "x" } } },
        { "unclosed stamp", "[00:03.00", { { 3.0, "" } } },
        { "stable order of equal times", "[00:01.00]b\n[00:01.00]a\n[00:00.50]c", { { 0.5, "c" }, { 1.0, "b" }, { 1.0, "a" } } },
        { "no stamps", "just text\n[ar:x]", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectLines (lyrics::parseLrc (juce::String::fromUTF8 (c.text)), c.lines);
    }
}

TEST (Lrc, WritesLines)
{
    EXPECT_EQ (lyrics::toLrc ({}), "");
    // Lines are written in the order given. A negative time becomes zero, and 59.999 rounds to
    // 60.00 without carrying into the minutes, a stamp the reader takes as 60 seconds.
    EXPECT_EQ (lyrics::toLrc ({ { 65.2, "Hello" }, { -3.0, "early" }, { 59.999, "" }, { 7380.0, "long" } }),
               "[01:05.20]Hello\n[00:00.00]early\n[00:60.00]\n[123:00.00]long\n");
}

TEST (Lrc, RoundTripsToHundredths)
{
    // The fixed seed gives the same times on every run.
    juce::Random random (7);
    std::vector<LyricLine> lines;
    double t = 0.0;

    for (int i = 0; i < 200; ++i)
    {
        // Times only grow, so sorting in the reader can't change the order the lines are compared
        // in.
        t += random.nextDouble() * 20.0;
        lines.push_back ({ t, "line " + juce::String (i) + juce::String::fromUTF8 (" é♪") });
    }

    const auto back = lyrics::parseLrc (lyrics::toLrc (lines));
    ASSERT_EQ (back.size(), lines.size());

    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_NEAR (back[i].time, std::round (lines[i].time * 100.0) / 100.0, 1e-6);
        EXPECT_EQ (back[i].text, lines[i].text);
    }
}

TEST (Lrc, CurrentLineAndProgress)
{
    // Holds the awkward gaps: two lines at the same time, a pair only 0.05 s apart, and a last
    // line with nothing after it.
    const std::vector<LyricLine> lines { { 1.0, "a" }, { 3.0, "b" }, { 3.0, "c" }, { 3.05, "d" }, { 10.0, "e" } };

    EXPECT_EQ (lyrics::lineIndexAt ({}, 5.0), -1);
    EXPECT_EQ (lyrics::lineIndexAt (lines, 0.99), -1);
    EXPECT_EQ (lyrics::lineIndexAt (lines, 1.0), 0);
    EXPECT_EQ (lyrics::lineIndexAt (lines, 3.0), 2);   // the last of equal times
    EXPECT_EQ (lyrics::lineIndexAt (lines, 100.0), 4);

    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, -1, 2.0), 0.0f);
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 5, 2.0), 0.0f);
    // Halfway from 1.0 to the next line at 3.0: (2 - 1) / (3 - 1).
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 0, 2.0), 0.5f);
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 0, 0.0), 0.0f);
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 2, 3.025), 0.25f);  // 0.05 s apart: a 0.1 s span
    // The last line has no successor to measure against and fills over 4 s: 2 s in gives 0.5, and
    // from 14.0 on it stays at 1.
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 4, 12.0), 0.5f);
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 4, 14.0), 1.0f);
    EXPECT_FLOAT_EQ (lyrics::lineProgress (lines, 4, 20.0), 1.0f);
}

TEST (Lrc, HostileLinesReadAsTheySayAndAbsurdStampsLeaveTheLineUnstamped)
{
    const auto zeros = juce::String::repeatedString ("0", 100000);
    // Four hundred digits are beyond the range of a double, so reading them as a number gives
    // infinity.
    const auto nines = juce::String::repeatedString ("9", 400);

    struct Case
    {
        const char* name;
        juce::String text;
        std::initializer_list<Expected> lines;
    };

    // A stamp may reach 24 hours inclusive: 1440 minutes are 86400 s, and one hundredth more is
    // refused, as are negative times of that size. One refused stamp drops its whole line, good
    // stamps included, while the following lines still count. An offset that isn't finite is
    // ignored.
    const Case cases[] {
        { "long minutes", "[" + zeros + "1:00.50]x", { { 60.5, "x" } } },
        { "long seconds", "[00:" + zeros + "5.25" + zeros + "]y", { { 5.25, "y" } } },
        { "minutes past 24 hours", "[1441:00.00]a", {} },
        { "exactly 24 hours", "[1440:00.00]b", { { 86400.0, "b" } } },
        { "seconds past 24 hours", "[00:86400.01]c", {} },
        { "negative past 24 hours", "[00:-86401]d", {} },
        { "infinite seconds", "[00:" + nines + "]e", {} },
        { "minutes beyond any integer", "[" + nines + ":00]f", {} },
        { "one absurd stamp among good ones", "[00:05.00][99999999:00][00:06.00]g\n[00:07.00]h", { { 7.0, "h" } } },
        { "infinite offset", "[offset:" + nines + "]\n[00:01.00]i", { { 1.0, "i" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectLines (lyrics::parseLrc (c.text), c.lines);
    }

    // An opening bracket that is never closed and holds no stamp stays in the text.
    const auto unclosed = lyrics::parseLrc ("[00:02.00][" + zeros);
    ASSERT_EQ (unclosed.size(), 1u);
    EXPECT_EQ (unclosed[0].text, "[" + zeros);

    // A hundred thousand stamps on one line: as many lines, one text.
    const auto many = lyrics::parseLrc (juce::String::repeatedString ("[00:01.00]", 100000) + "Chorus");
    ASSERT_EQ (many.size(), 100000u);
    EXPECT_TRUE (std::all_of (many.begin(), many.end(), [] (const LyricLine& l) { return l.time == 1.0 && l.text == "Chorus"; }));
}

TEST (Lrc, EveryWrittenStampReadsBack)
{
    // Times outside the range are pulled to its ends, 0 or 86400, and NaN goes to 0. Lines that
    // end up at the same time keep the order they were written in, which is why "nan" comes before
    // "minus inf".
    const std::vector<LyricLine> lines { { std::numeric_limits<double>::infinity(), "inf" },
                                         { std::numeric_limits<double>::quiet_NaN(), "nan" },
                                         { 1.0e300, "huge" },
                                         { 90000.0, "past a day" },
                                         { -std::numeric_limits<double>::infinity(), "minus inf" } };

    // Nothing is lost: every line comes back, at the nearest time a stamp can hold.
    expectLines (lyrics::parseLrc (lyrics::toLrc (lines)),
                 { { 0.0, "nan" }, { 0.0, "minus inf" }, { 86400.0, "inf" }, { 86400.0, "huge" }, { 86400.0, "past a day" } });
}
