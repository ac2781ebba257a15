/*
 * Starts shell processes that loop forever and keeps their pids until the destructor ends them.
 */
#include "tests/support/BusyLoad.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qm::test
{
BusyLoad::BusyLoad()
{
    constexpr int perCore = 3;
    const auto* named = std::getenv ("QM_TEST_BUSY_TOGETHER");
    const auto together = std::max (1, named != nullptr ? std::atoi (named) : 1);
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // Rounds up so that the shares never add up to less than the full load: 8 cores and 5 tests
    // give (24 + 4) / 5 = 5 processes each.
    const auto count = (perCore * cores + together - 1) / together;
    char shell[] = "/bin/sh", flag[] = "-c", loop[] = "while :; do :; done";
    char* argv[] { shell, flag, loop, nullptr };

    for (int i = 0; i < count; ++i)
    {
        pid_t pid = -1;

        if (posix_spawn (&pid, shell, nullptr, nullptr, argv, environ) == 0)
            pids.push_back (pid);
    }
}

BusyLoad::~BusyLoad()
{
    // All are signalled before the first wait, and the waits then reap them so no zombies remain.
    for (const auto pid : pids)
        kill (pid, SIGKILL);

    for (const auto pid : pids)
        waitpid (pid, nullptr, 0);
}
} // namespace qm::test
