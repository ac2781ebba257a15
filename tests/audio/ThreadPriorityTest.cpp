/*
 * Checks that lowerThreadPriority raises the nice value of the calling thread only, and that a
 * second call changes nothing more.
 */
#include <gtest/gtest.h>

#include "audio/ThreadPriority.h"

#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
int ownNice()
{
    // On Linux a thread id given to PRIO_PROCESS yields that single thread's nice value.
    return getpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid));
}
} // namespace

TEST (ThreadPriority, LowersOnlyTheCallingThreadOnce)
{
    const auto mainBefore = ownNice();
    int before = 0, after = 0, again = 0;

    std::thread worker ([&]
    {
        before = ownNice();
        qm::lowerThreadPriority();
        after = ownNice();
        qm::lowerThreadPriority();
        again = ownNice();
    });
    worker.join();

    EXPECT_GT (after, before);
    EXPECT_EQ (again, after);
    EXPECT_EQ (ownNice(), mainBefore);
}
