#include <gtest/gtest.h>

#include "prep/LyricsTiming.h"

namespace lyrics = qm::lyrics;
using qm::LyricLine;
using qm::LyricsResult;

namespace
{
    constexpr double rate = 44100.0;
    constexpr double block = 0.02;   // 882 samples at 44.1 kHz

    struct Burst
    {
        double start, length;
    };

    // Silence with noise bursts at the given times (on block boundaries unless a test wants otherwise).
    juce::AudioBuffer<float> vocalWith (double seconds, std::initializer_list<Burst> bursts)
    {
        juce::AudioBuffer<float> vocal (1, (int) std::lround (seconds * rate));
        vocal.clear();
        juce::Random random (3);

        for (const auto& b : bursts)
            for (auto i = (int) std::lround (b.start * rate); i < std::lround ((b.start + b.length) * rate); ++i)
                vocal.setSample (0, i, random.nextFloat() - 0.5f);

        return vocal;
    }

    // Phrases at irregular times, so that only one offset fits them all.
    std::vector<double> irregularStarts (int count)
    {
        std::vector<double> starts;
        double t = 3.0;

        for (int i = 0; i < count; ++i)
        {
            starts.push_back (t);
            t += 0.8 + block * ((i * 7) % 37);
        }

        return starts;
    }

    juce::AudioBuffer<float> vocalWithPhrasesAt (const std::vector<double>& starts, double seconds)
    {
        auto vocal = vocalWith (seconds, {});
        juce::Random random (5);

        for (auto s : starts)
            for (auto i = (int) std::lround (s * rate); i < std::lround ((s + 0.4) * rate); ++i)
                vocal.setSample (0, i, random.nextFloat() - 0.5f);

        return vocal;
    }

    juce::String lrcOf (const std::vector<double>& times)
    {
        std::vector<LyricLine> lines;

        for (size_t i = 0; i < times.size(); ++i)
            lines.push_back ({ times[i], "line " + juce::String ((int) i) });

        return lyrics::toLrc (lines);
    }

    LyricsResult synced (const juce::String& lrc, double duration = 200.0, const juce::String& name = "synced")
    {
        return { name, "artist", lrc, {}, duration };
    }

    LyricsResult plain (const juce::String& text, double duration = 200.0, const juce::String& name = "plain")
    {
        return { name, "artist", {}, text, duration };
    }

    std::vector<double> timesOf (const std::vector<LyricLine>& lines)
    {
        std::vector<double> times;

        for (const auto& l : lines)
            times.push_back (l.time);

        return times;
    }

    void expectTimes (const std::vector<double>& actual, std::initializer_list<double> expected)
    {
        ASSERT_EQ (actual.size(), expected.size());
        size_t i = 0;

        for (auto e : expected)
            EXPECT_NEAR (actual[i++], e, 1e-9) << "line " << (i - 1);
    }
}

TEST (LyricsTiming, PhraseStartsNeedThreeHundredMillisecondsOfQuiet)
{
    // Loud blocks 0-9, 14 quiet, loud 24-33, 15 quiet, loud 49-58.
    const auto vocal = vocalWith (2.0, { { 0.0, 10 * block }, { 24 * block, 10 * block }, { 49 * block, 10 * block } });
    expectTimes (lyrics::phraseStarts (vocal, rate), { 0.0, 49 * block });

    // A quiet noise floor more than 25 dB under the singing counts as quiet.
    auto withFloor = vocalWith (2.0, { { 0.5, 0.3 }, { 1.2, 0.3 } });
    for (int i = 0; i < withFloor.getNumSamples(); ++i)
        withFloor.setSample (0, i, withFloor.getSample (0, i) + (i % 2 == 0 ? 0.005f : -0.005f));
    expectTimes (lyrics::phraseStarts (withFloor, rate), { 0.5, 1.2 });

    expectTimes (lyrics::phraseStarts (vocalWith (3.0, {}), rate), { 0.0 });   // all silent: all loud
    expectTimes (lyrics::phraseStarts (vocalWith (0.01, { { 0.0, 0.01 } }), rate), {});
    expectTimes (lyrics::phraseStarts (juce::AudioBuffer<float> (0, 44100), rate), { 0.0 });
}

TEST (LyricsTiming, SyncedLyricsAreShiftedOntoTheSinging)
{
    const auto starts = irregularStarts (110);
    const auto vocal = vocalWithPhrasesAt (starts, starts.back() + 20.0);

    // The LRC runs 2.37 s early; one more line lies far from any phrase and so is not snapped.
    std::vector<double> lrcTimes;
    for (auto s : starts)
        lrcTimes.push_back (s - 2.37);
    lrcTimes.push_back (starts.back() + 10.0);

    const auto songSeconds = vocal.getNumSamples() / rate;
    const auto chosen = lyrics::chooseAndAlign ({ synced (lrcOf (lrcTimes), songSeconds) }, songSeconds, vocal, rate);

    ASSERT_TRUE (chosen.has_value());
    EXPECT_FALSE (chosen->plainOnly);
    EXPECT_EQ (chosen->track, "synced");
    EXPECT_GT (chosen->confidence, 0.99f);
    ASSERT_EQ (chosen->lines.size(), starts.size() + 1);

    for (size_t i = 0; i < starts.size(); ++i)
        EXPECT_NEAR (chosen->lines[i].time, starts[i], 1e-9);

    EXPECT_NEAR (chosen->lines.back().time, lrcTimes.back() + 2.37, 0.01);
}

TEST (LyricsTiming, PhraseSnapTakesNearbyStartsOnce)
{
    // Phrases at 1, 3 and 6 s; with offsets from -40 s the fit puts these lines where they are.
    const auto vocal = vocalWith (10.0, { { 1.0, 0.5 }, { 3.0, 0.5 }, { 6.0, 0.5 } });
    const auto chosen = lyrics::chooseAndAlign ({ synced ("[00:01.00]a\n[00:01.10]b\n[00:03.00]c\n[00:06.00]d\n[00:04.40]e\n", 10.0) },
                                                10.0, vocal, rate);
    ASSERT_TRUE (chosen.has_value());

    // b cannot take a's start and e is 1.6 s from the nearest: both only move by the fitted offset
    // (which they pull a little), and the order is not mended.
    const auto times = timesOf (chosen->lines);
    ASSERT_EQ (times.size(), 5u);
    EXPECT_EQ (times[0], 1.0);
    EXPECT_EQ (times[2], 3.0);
    EXPECT_EQ (times[4], 6.0);
    EXPECT_NEAR (times[1], 1.1, 0.05);
    EXPECT_NEAR (times[3] - times[1], 3.3, 1e-9);
}

TEST (LyricsTiming, ChoosesAmongResults)
{
    const auto vocal = vocalWith (200.0, { { 10.0, 1.0 }, { 20.0, 1.0 }, { 35.0, 1.0 } });
    const auto goodLrc = lrcOf ({ 10.0, 20.0, 35.0 });
    const auto poorLrc = lrcOf ({ 10.0, 21.0, 30.0, 50.0 });

    struct Case
    {
        const char* name;
        std::vector<LyricsResult> results;
        const char* chosen;   // nullptr: nothing
    };

    const Case cases[] {
        { "durations too far", { synced (goodLrc, 215.01), plain ("a", 184.99) }, nullptr },
        { "exactly 15 s away", { synced (goodLrc, 215.0, "late"), plain ("a", 185.0) }, "late" },
        { "synced beats an earlier plain", { plain ("a", 200, "p"), synced (poorLrc, 200, "s") }, "s" },
        { "the first plain stays", { plain ("a", 200, "p1"), plain ("b", 200, "p2") }, "p1" },
        { "higher confidence", { synced (poorLrc, 200, "poor"), synced (goodLrc, 200, "good") }, "good" },
        { "earlier on ties", { synced (goodLrc, 200, "first"), synced (goodLrc, 200, "second") }, "first" },
        { "no stamps: plain later", { synced ("no stamps here", 200), plain ("a", 200, "p") }, "p" },
        { "nothing at all", {}, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chosen = lyrics::chooseAndAlign (c.results, 200.0, vocal, rate);
        ASSERT_EQ (chosen.has_value(), c.chosen != nullptr);

        if (chosen)
            EXPECT_EQ (chosen->track, c.chosen);
    }
}

TEST (LyricsTiming, PlainAndPastedLinesTakeThePhraseStarts)
{
    const auto vocal = vocalWith (20.0, { { 2.0, 1.0 }, { 5.0, 1.0 } });

    const auto chosen = lyrics::chooseAndAlign ({ plain (" one \ntwo\n\nfour\n", 20.0) }, 20.0, vocal, rate);
    ASSERT_TRUE (chosen.has_value());
    EXPECT_TRUE (chosen->plainOnly);
    EXPECT_EQ (chosen->confidence, 0.0f);
    // Blank lines, between verses or after the last, are no lines: they would take phrase starts.
    expectTimes (timesOf (chosen->lines), { 2.0, 5.0, 8.0 });
    EXPECT_EQ (chosen->lines[0].text, "one");
    EXPECT_EQ (chosen->lines[2].text, "four");

    const auto pasted = lyrics::timePastedLines ({ "a", " b ", "c" }, vocal, rate);
    expectTimes (timesOf (pasted), { 2.0, 5.0, 8.0 });
    EXPECT_EQ (pasted[1].text, "b");

    // Too short for a single block: no phrase starts at all.
    const auto tiny = vocalWith (0.01, {});
    expectTimes (timesOf (lyrics::timePastedLines ({ "a", "b", "c" }, tiny, rate)), { 3.0, 6.0, 9.0 });

    const auto unsynced = lyrics::chooseAndAlign ({ synced ("[00:04.00]a\n[00:01.00]b", 1.0) }, 0.01, tiny, rate);
    ASSERT_TRUE (unsynced.has_value());
    EXPECT_EQ (unsynced->confidence, 0.0f);
    expectTimes (timesOf (unsynced->lines), { 1.0, 4.0 });
}

TEST (LyricsTiming, StartsSnapToTheVoice)
{
    // Singing from 2.0 to 3.0 s and from 8.01 s (inside block 400, which starts at 8.0 s).
    const auto vocal = vocalWith (12.0, { { 2.0, 1.0 }, { 8.01, 1.0 } });

    struct Case
    {
        std::vector<LyricLine> lines;
        double lookAhead;
        std::initializer_list<double> expected;
    };

    const Case cases[] {
        { { { 0.5, "a" } }, 4.0, { 2.0 } },                     // onto the next loud block
        { { { 0.5, "a" } }, 1.0, { 0.5 } },                     // nothing within the look-ahead
        { { { 0.5, "a" }, { 1.5, "b" } }, 4.0, { 0.5, 2.0 } },  // not past the next line's start
        { { { 2.5, "a" } }, 4.0, { 2.5 } },                     // already singing
        { { { 2.51, "a" } }, 4.0, { 2.5 } },                    // the start of its own block
        { { { 7.9, "a" } }, 4.0, { 8.0 } },                     // a block that is partly sung
        { { { -3.0, "a" } }, 4.0, { -3.0 } },                   // searched from block 0, but the limit is at 1 s
        { { { -1.0, "a" } }, 4.0, { 2.0 } },
        { { { 11.5, "a" } }, 4.0, { 11.5 } },                   // the vocal ends first
    };

    for (const auto& c : cases)
    {
        auto lines = c.lines;
        lyrics::snapStartsToVoice (lines, vocal, rate, c.lookAhead);
        expectTimes (timesOf (lines), c.expected);
    }
}

TEST (LyricsTiming, CleansTranscripts)
{
    // Singing from 1 to 20 s; nothing after 30 s.
    const auto vocal = vocalWith (40.0, { { 1.0, 19.0 } });
    const std::vector<LyricLine> lines {
        { 1.0, "Thank you." }, { 1.5, "Bye!" }, { 2.0, "Thank you, my love" }, { 2.5, "  SUBSCRIBE...  " },
        { 3.0, "Subtitles by the amara.org community" },
        { 4.0, "La la" }, { 5.0, "La la" }, { 6.0, "you" }, { 7.0, "La la" }, { 8.0, "La la" }, { 9.0, "La la" },
        { 10.0, "Hey" }, { 32.0, "Hey" }, { 33.0, "Lost" }, { 11.0, "Hey" }, { 12.0, "Hey" },
        { -2.5, "Too early" }, { -1.5, "Early" }, { 17.9, "Late" },
    };

    const auto kept = lyrics::cleanTranscript (lines, vocal, rate);
    juce::StringArray texts;

    for (const auto& l : kept)
        texts.add (juce::String (l.time) + " " + l.text);

    EXPECT_EQ (texts.joinIntoString ("|"), "2 Thank you, my love|4 La la|5 La la|10 Hey|11 Hey|-1.5 Early|17.9 Late");
}
