#include "tests/support/ServerProcess.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qm::test
{
pid_t startServerProcess (const std::string& path, const std::vector<std::string>& arguments, int passedAsThree)
{
    // Made before the fork: a threaded process may not allocate between fork and exec.
    std::vector<char*> argv;

    for (const auto& a : arguments)
        argv.push_back (const_cast<char*> (a.c_str()));

    argv.push_back (nullptr);
    const auto parent = getpid();
    const auto pid = fork();

    if (pid != 0)
        return pid;

    // Only what is safe between fork and exec from here on. Asked to end rather than killed, so that
    // it takes back what it registered on the machine: a JACK server killed outright keeps one of
    // the eight places JACK has for servers, an X server its lock file.
    prctl (PR_SET_PDEATHSIG, SIGTERM);

    if (getppid() != parent)
        _exit (127);

    const int null = open ("/dev/null", O_RDWR);
    dup2 (null, 0);
    dup2 (null, 1);
    dup2 (null, 2);

    if (passedAsThree >= 0)
        dup2 (passedAsThree, 3);

    close_range (passedAsThree >= 0 ? 4 : 3, ~0u, 0);
    execv (path.c_str(), argv.data());
    _exit (127);
}
} // namespace qm::test
