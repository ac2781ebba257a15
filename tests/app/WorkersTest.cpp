#include <gtest/gtest.h>

#include "app/Workers.h"

#include <atomic>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm::test
{
// Background work runs below the priority of the thread that started it (the message thread), so
// an export or a separation leaves the keys and the take their time.
TEST (Workers, WorkRunsBelowTheStartersPriority)
{
    const auto ownNice = [] { return getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid)); };
    const auto starter = ownNice();
    std::atomic<int> worker { starter };
    juce::WaitableEvent done;

    Workers workers;
    ASSERT_TRUE (workers.start ("Background", [&] { worker = ownNice(); done.signal(); }));
    ASSERT_TRUE (done.wait (30000));
    EXPECT_GT (worker.load(), starter);
    EXPECT_EQ (ownNice(), starter);
}

// A worker whose thread cannot start is reported to its caller and its work never runs.
TEST (Workers, AThreadThatCannotStartIsReportedAndItsWorkNeverRuns)
{
    Workers noThreads { size_t { 1 } << 50 };   // a stack no system can give
    std::atomic<bool> ran { false };

    EXPECT_FALSE (noThreads.start ("Never", [&] { ran = true; }));
    EXPECT_EQ (noThreads.running(), juce::StringArray());
    noThreads.stopAndWait();
    EXPECT_FALSE (ran.load());
}

// Workers run on threads of their own names and are known while they run. stopAndWait asks the
// ones that can stop and waits for the others: here a finisher that goes on after the stop.
TEST (Workers, StopAndWaitStopsWhatCanStopAndWaitsForTheRest)
{
    Workers workers;
    juce::WaitableEvent stopped { true }, finisherMayEnd;
    std::atomic<bool> finisherEnded { false };
    juce::String stoppableName;

    ASSERT_TRUE (workers.start ("Stoppable", [&]
    {
        stoppableName = juce::Thread::getCurrentThread()->getThreadName();
        stopped.wait (-1);
    },
    [&] { stopped.signal(); }));

    ASSERT_TRUE (workers.start ("Finisher", [&]
    {
        stopped.wait (-1);
        finisherMayEnd.wait (-1);
        finisherEnded = true;
    }));

    EXPECT_EQ (workers.running(), juce::StringArray ({ "Stoppable", "Finisher" }));

    // The finisher ends only once the stop has reached it and the test lets it.
    std::thread releaser ([&] { stopped.wait (-1); finisherMayEnd.signal(); });
    workers.stopAndWait();
    releaser.join();

    EXPECT_TRUE (finisherEnded.load());
    EXPECT_EQ (stoppableName, "Stoppable");
    EXPECT_EQ (workers.running(), juce::StringArray());
}
} // namespace qm::test
