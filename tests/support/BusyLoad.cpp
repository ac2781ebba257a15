#include "tests/support/BusyLoad.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qm::test
{
BusyLoad::BusyLoad (int perCore)
{
    const auto count = perCore * (int) std::max (1u, std::thread::hardware_concurrency());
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
    for (const auto pid : pids)
        kill (pid, SIGKILL);

    for (const auto pid : pids)
        waitpid (pid, nullptr, 0);
}
} // namespace qm::test
