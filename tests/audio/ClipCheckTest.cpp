#include <gtest/gtest.h>

#include "audio/BackgroundClipCheck.h"
#include "audio/ClipCheck.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

using namespace qm;

namespace
{
constexpr double rate = 48000.0;

// A quiet 16-bit take with full-scale samples at the given positions of the given channels.
juce::File takeWithHits (const test::TempFolder& temp, int channels, int samples,
                         std::initializer_list<std::pair<int, int>> channelAndPosition, float level = 1.0f)
{
    juce::AudioBuffer<float> audio (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, 0.3f * std::sin ((float) i * 0.05f));

    for (const auto& [channel, position] : channelAndPosition)
        audio.setSample (channel, position, level);

    const auto file = temp.getChildFile ("take.wav");
    EXPECT_TRUE (test::writeWav (file, audio, rate, 16));
    return file;
}
} // namespace

TEST (ClipCheck, CountsRunsOfFullScaleSamples)
{
    constexpr int ms = 48;

    struct Case
    {
        const char* what;
        int channels;
        std::initializer_list<std::pair<int, int>> hits;
        int expected;
    };

    const Case cases[] = {
        { "one sample", 1, { { 0, 1000 } }, 0 },
        { "two consecutive samples", 1, { { 0, 1000 }, { 0, 1001 } }, 1 },
        { "two pairs 50 ms apart", 1, { { 0, 1000 }, { 0, 1001 }, { 0, 1000 + 50 * ms }, { 0, 1001 + 50 * ms } }, 1 },
        { "two pairs 150 ms apart", 1, { { 0, 1000 }, { 0, 1001 }, { 0, 1000 + 150 * ms }, { 0, 1001 + 150 * ms } }, 2 },
        { "a long run", 1, { { 0, 500 }, { 0, 501 }, { 0, 502 }, { 0, 503 }, { 0, 504 } }, 1 },
        { "single samples close together", 1, { { 0, 500 }, { 0, 502 }, { 0, 504 } }, 0 },
        { "a pair on each channel at once", 2, { { 0, 1000 }, { 0, 1001 }, { 1, 1000 }, { 1, 1001 } }, 1 },
        { "one sample on each channel", 2, { { 0, 1000 }, { 1, 1001 } }, 0 },
        { "a pair across two read blocks", 1, { { 0, 65535 }, { 0, 65536 } }, 1 },
    };

    for (const auto& c : cases)
    {
        test::TempFolder temp;
        EXPECT_EQ (countClippedRuns (takeWithHits (temp, c.channels, 96000, c.hits)), c.expected) << c.what;
    }
}

// A count told to stop ends at the next block with what it has: a long take read back in the
// background must not hold up closing the song.
TEST (ClipCheck, ACountToldToStopEndsAtTheNextBlock)
{
    test::TempFolder temp;
    const auto take = takeWithHits (temp, 1, 200000, { { 0, 1000 }, { 0, 1001 }, { 0, 150000 }, { 0, 150001 } });
    int blocks = 0;
    EXPECT_EQ (countClippedRuns (take, [&] { return ++blocks > 1; }), 1) << "only the first block read";
    EXPECT_EQ (blocks, 2);
    EXPECT_EQ (countClippedRuns (take, [] { return false; }), 2);
}

TEST (ClipCheck, NegativeFullScaleClipsAndNearlyFullDoesNot)
{
    test::TempFolder temp;
    EXPECT_EQ (countClippedRuns (takeWithHits (temp, 1, 4800, { { 0, 10 }, { 0, 11 } }, -1.0f)), 1);
    EXPECT_EQ (countClippedRuns (takeWithHits (temp, 1, 4800, { { 0, 10 }, { 0, 11 } }, 0.995f)), 0);
}

TEST (ClipCheck, UnreadableFileCountsNothing)
{
    test::TempFolder temp;
    const auto file = temp.getChildFile ("take.wav");
    file.replaceWithText ("not audio");
    EXPECT_EQ (countClippedRuns (file), 0);
    EXPECT_EQ (countClippedRuns (temp.getChildFile ("missing.wav")), 0);
}

TEST (ClipCheck, WarningText)
{
    EXPECT_EQ (clipWarningText (1),
               "Your mic was too loud in that take: it hit the top 1 time, which sounds like crackling. Turn the Mic "
               "level down in Audio Settings (or the gain knob on your interface), or sing a little further from the "
               "mic, then record again.");
    EXPECT_TRUE (clipWarningText (3).startsWith ("Your mic was too loud in that take: it hit the top 3 times, which"));
    EXPECT_EQ (clipWarningText (0), "");
    EXPECT_EQ (clipWarningText (-2), "");
}

// Files named like takes that are not files: a named pipe (opening it to read would wait for a
// writer for ever) and a folder (every decoder would be tried on it). Both are refused at once.
TEST (ClipCheck, APipeOrAFolderNamedLikeATakeIsRefusedAtOnce)
{
    test::TempFolder temp;
    const auto pipe = temp.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = temp.getChildFile ("folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& file : { pipe, folder })
    {
        auto count = std::make_shared<int> (-1);
        EXPECT_TRUE (test::finishesWithin (1000, [count, file] { *count = countClippedRuns (file); })) << file.getFileName();
        EXPECT_EQ (*count, 0) << file.getFileName();
    }
}

// Takes are counted on the checker's thread: the most any file of a check had comes on the message
// thread, checks answer in turn, and a checker gone before its answer gives none.
TEST (ClipCheck, InTheBackgroundTheWorstCountComesOnTheMessageThread)
{
    test::TempFolder temp;
    const auto clipped = takeWithHits (temp, 1, 96000, { { 0, 1000 }, { 0, 1001 }, { 0, 50000 }, { 0, 50001 } });
    const auto quiet = temp.getChildFile ("quiet.wav");
    ASSERT_TRUE (clipped.copyFileTo (quiet.getSiblingFile ("clipped.wav")));
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    ASSERT_TRUE (test::writeWav (quiet, silence, rate, 16));

    std::vector<int> answers;
    bool onMessageThread = true;
    const auto answer = [&] (int worst)
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        answers.push_back (worst);
    };

    {
        BackgroundClipCheck checker;
        checker.check ({ quiet, quiet.getSiblingFile ("clipped.wav") }, answer);
        checker.check ({ quiet }, answer);
        ASSERT_TRUE (test::pumpUntil ([&] { return answers.size() == 2; }));
        EXPECT_EQ (answers, (std::vector<int> { 2, 0 }));
        EXPECT_TRUE (onMessageThread);

        checker.check ({ clipped }, answer);
    }

    test::pumpMessageLoop (200);
    EXPECT_EQ (answers.size(), 2u) << "no answer after the checker went";
}
