#include <gtest/gtest.h>

#include "app/Workers.h"
#include "karaoke/JobRunner.h"
#include "karaoke/KaraokeView.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <sys/stat.h>

namespace qm::test
{
namespace
{
bool waitUntilDone (const std::shared_ptr<KaraokeJob>& job)
{
    return pumpUntil ([&] { return job->done.load(); }, 20000);
}
} // namespace

// What leaves the work becomes the job's error; the completion runs at the first delivery after
// the work has ended, never before.
TEST (KaraokeJobs, WorkOutcomesBecomeTheJobsErrorAndTheCompletionRunsAtTheNextDelivery)
{
    struct Case
    {
        const char* name;
        std::function<void (KaraokeJob&)> work;
        juce::String error;
    };

    const std::vector<Case> cases {
        { "returns", [] (KaraokeJob& j) { j.text = "found"; }, "" },
        { "throws a standard exception", [] (KaraokeJob&) { throw std::runtime_error ("x"); }, "x" },
        { "throws something else", [] (KaraokeJob&) { throw 42; }, "Something went wrong." },
    };

    Workers workers;
    JobRunner runner (workers.starter());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto job = std::make_shared<KaraokeJob>();
        juce::WaitableEvent mayEnd;
        int completions = 0;
        juce::String errorSeen;

        runner.run (job, [&mayEnd, work = c.work] (KaraokeJob& j) { mayEnd.wait (-1); work (j); },
                    [&] (KaraokeJob& j) { ++completions; errorSeen = j.error; });

        runner.deliver();
        EXPECT_EQ (completions, 0) << "completed while the work still ran";
        mayEnd.signal();
        ASSERT_TRUE (waitUntilDone (job));
        EXPECT_EQ (completions, 0) << "completed without a delivery";

        runner.deliver();
        runner.deliver();
        EXPECT_EQ (completions, 1);
        EXPECT_EQ (errorSeen, c.error);
        EXPECT_TRUE (runner.pending().empty());
    }
}

// Jobs that end in the same tick complete in the order they started, whatever order their threads
// ended in; a cancelled job sees its flag through its progress function and is still delivered.
TEST (KaraokeJobs, JobsCompleteInStartOrderAndACancelledJobIsStillDelivered)
{
    Workers workers;
    JobRunner runner (workers.starter());
    juce::StringArray order;

    auto first = std::make_shared<KaraokeJob>();
    auto second = std::make_shared<KaraokeJob>();
    juce::WaitableEvent firstMayEnd;

    runner.run (first, [&firstMayEnd] (KaraokeJob&) { firstMayEnd.wait (-1); }, [&] (KaraokeJob&) { order.add ("first"); });
    runner.run (second, [] (KaraokeJob& j)
    {
        const auto progress = j.progressFunction();

        while (progress (0.5f))
            juce::Thread::sleep (1);
    },
    [&] (KaraokeJob& j) { order.add (j.cancel.load() ? "second, cancelled" : "second"); });

    runner.cancelAll();
    ASSERT_TRUE (waitUntilDone (second));
    firstMayEnd.signal();
    ASSERT_TRUE (waitUntilDone (first));

    runner.deliver();
    EXPECT_EQ (order, juce::StringArray ({ "first", "second, cancelled" }));
    EXPECT_FLOAT_EQ (second->progress.load(), 0.5f);
}

// A runner that goes first cancels its job and never completes it; the job goes with its thread,
// although the worker helper still holds the finished thread.
TEST (KaraokeJobs, ARunnerGoneFirstNeverCompletesItsJobWhichGoesWithItsThread)
{
    Workers workers;
    std::weak_ptr<KaraokeJob> watched;
    std::atomic<bool> sawCancel { false };
    bool completed = false;

    {
        JobRunner runner (workers.starter());
        auto job = std::make_shared<KaraokeJob>();
        watched = job;
        runner.run (std::move (job), [&sawCancel] (KaraokeJob& j)
        {
            while (! j.cancel.load())
                juce::Thread::sleep (1);

            sawCancel = true;
        },
        [&completed] (KaraokeJob&) { completed = true; });
    }

    EXPECT_TRUE (pumpUntil ([&] { return watched.expired(); }, 20000)) << "the job outlived its thread";
    EXPECT_TRUE (sawCancel.load());
    EXPECT_FALSE (completed);
}

// When no thread can start, the job is done at once with the general error and is delivered.
TEST (KaraokeJobs, AJobWhoseThreadCannotStartIsDeliveredWithItsError)
{
    Workers noThreads { size_t { 1 } << 50 };
    JobRunner runner (noThreads.starter());
    auto job = std::make_shared<KaraokeJob>();
    bool workRan = false;
    juce::String delivered = "(not delivered)";

    runner.run (job, [&workRan] (KaraokeJob&) { workRan = true; }, [&] (KaraokeJob& j) { delivered = j.error; });
    EXPECT_TRUE (job->done.load());
    runner.deliver();
    EXPECT_EQ (delivered, "Something went wrong.");
    EXPECT_FALSE (workRan);
}

//==============================================================================
namespace
{
juce::AudioBuffer<float> stereoTone (double rate, int length, double hz)
{
    juce::AudioBuffer<float> b (2, length);

    for (int i = 0; i < length; ++i)
    {
        const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        b.setSample (0, i, 0.6f * s);
        b.setSample (1, i, 0.2f * s);
    }

    return b;
}

/** Zero crossings upwards per second over the middle of the buffer. */
double frequencyOf (const juce::AudioBuffer<float>& b, double rate)
{
    const int from = b.getNumSamples() / 4, to = 3 * b.getNumSamples() / 4;
    int crossings = 0;

    for (int i = from + 1; i < to; ++i)
        if (b.getSample (0, i - 1) < 0.0f && b.getSample (0, i) >= 0.0f)
            ++crossings;

    return crossings * rate / (to - from);
}
} // namespace

// The audio that jobs analyse: one channel at 44.1 kHz, the mean of the file's channels, at its
// own pitch; cut or padded when asked; nothing at once for anything that is no readable file.
TEST (KaraokeJobs, ReadMonoAudioGivesOneChannelAt44100)
{
    TempFolder temp;
    const auto wav = temp.getChildFile ("tone.wav");
    const int length = 48000;
    ASSERT_TRUE (writeWav (wav, stereoTone (48000.0, length, 1000.0), 48000.0));

    const auto whole = KaraokeView::readMonoAudio (wav, -1);
    ASSERT_EQ (whole.getNumChannels(), 1);
    EXPECT_EQ (whole.getNumSamples(), (int) ((juce::int64) length * 44100 / 48000));
    EXPECT_NEAR (whole.getMagnitude (0, 1000, 40000), 0.4f, 0.01f);   // (0.6 + 0.2) / 2
    EXPECT_NEAR (frequencyOf (whole, 44100.0), 1000.0, 5.0);

    for (const int asked : { 1000, 60000 })
    {
        const auto cut = KaraokeView::readMonoAudio (wav, asked);
        EXPECT_EQ (cut.getNumSamples(), asked);
        EXPECT_TRUE (identical (cut, whole, 0, 0, juce::jmin (asked, whole.getNumSamples())));
    }

    EXPECT_EQ (KaraokeView::readMonoAudio (wav, 60000).getMagnitude (0, whole.getNumSamples(), 60000 - whole.getNumSamples()), 0.0f);

    const auto m4a = temp.getChildFile ("tone.m4a");
    ASSERT_TRUE (encodeWithFFmpeg (wav, m4a, { "-c:a", "aac", "-b:a", "192k" }));
    const auto fromM4a = KaraokeView::readMonoAudio (m4a, -1);
    EXPECT_EQ (fromM4a.getNumChannels(), 1);
    EXPECT_GT (fromM4a.getNumSamples(), 40000);
    EXPECT_NEAR (frequencyOf (fromM4a, 44100.0), 1000.0, 5.0);

    const auto notAudio = temp.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not a sound"));
    const auto pipe = temp.getChildFile ("pipe.wav");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folderNamedLikeAudio = temp.getChildFile ("folder.wav");
    ASSERT_TRUE (folderNamedLikeAudio.createDirectory());

    for (const auto& unreadable : { notAudio, pipe, folderNamedLikeAudio, temp.getChildFile ("missing.wav") })
    {
        SCOPED_TRACE (unreadable.getFileName());
        EXPECT_TRUE (finishesWithin (10000, [unreadable]
        {
            EXPECT_EQ (KaraokeView::readMonoAudio (unreadable, -1).getNumChannels(), 0);
        }));
    }
}
// A WAV header whose data chunk claims 4 GB over a few thousand bytes: what the file really holds is
// read, and nothing near the claimed size is ever asked for.
TEST (KaraokeJobs, ReadMonoAudioReadsOnlyWhatAFileClaimingGigabytesHolds)
{
    TempFolder temp;
    const auto honest = temp.getChildFile ("honest.wav");
    const int length = 2000;
    ASSERT_TRUE (writeWav (honest, stereoTone (44100.0, length, 440.0), 44100.0, 16));
    const auto want = KaraokeView::readMonoAudio (honest, -1);
    ASSERT_EQ (want.getNumSamples(), length);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (honest.loadFileAsData (bytes));
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto dataChunk = (int) (std::search (begin, begin + bytes.getSize(), "data", "data" + 4) - begin);
    ASSERT_LT (dataChunk, 100);
    const juce::uint32 claimed = 0xfffffff0u, riffClaimed = 0xfffffff8u;
    bytes.copyFrom (&claimed, dataChunk + 4, 4);
    bytes.copyFrom (&riffClaimed, 4, 4);
    const auto crafted = temp.getChildFile ("crafted.wav");
    ASSERT_TRUE (crafted.replaceWithData (bytes.getData(), bytes.getSize()));

    HeapPeak peak;
    const auto got = KaraokeView::readMonoAudio (crafted, -1);
    EXPECT_LT (peak.bytes(), 16ll << 20);

    ASSERT_GE (got.getNumSamples(), length);
    EXPECT_LE (got.getNumSamples(), (int) crafted.getSize() / 4);
    EXPECT_TRUE (identical (got, want, 0, 0, length));
}
} // namespace qm::test
