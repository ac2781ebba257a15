/*
 * Runs one child process and reads its standard output and error through a single pipe. start()
 * spawns it and keeps the pid and the pipe's read end, readOutput() polls and reads that end, and
 * isRunning() and kill() collect the exit status. Once ended is set, the pid is neither waited for
 * nor signalled again, since the system may reuse the number. The pipe stays open until
 * destruction, so output left behind by an ended child can still be read.
 */
#include "prep/PipedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm
{

PipedProcess::~PipedProcess()
{
    kill();

    if (outputPipe >= 0)
        ::close (outputPipe);
}

bool PipedProcess::start (const juce::StringArray& arguments)
{
    jassert (pid < 0);

    if (arguments.isEmpty())
        return false;

    int fds[2];

    // Close-on-exec keeps both ends out of spawned processes; the copies made by dup2 below lose
    // the flag, so the child holds the pipe only as descriptors 1 and 2.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);

    // Its own process group, no blocked signals and a default SIGPIPE, whatever this process uses.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup (&attributes, 0);
    sigset_t signals;
    sigemptyset (&signals);
    posix_spawnattr_setsigmask (&attributes, &signals);
    sigaddset (&signals, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &signals);

    std::vector<std::string> storage;
    std::vector<char*> argv;

    for (const auto& a : arguments)
        storage.push_back (a.toStdString());

    // Pointers are taken only after storage has stopped growing: a reallocation would move the
    // strings and leave earlier pointers dangling.
    for (auto& s : storage)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    // glibc reports a failed exec (missing file, no permission, no interpreter) as the result here.
    const auto result = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (result != 0)
    {
        ::close (fds[0]);
        pid = -1;
        return false;
    }

    outputPipe = fds[0];
    ended = false;
    return true;
}

int PipedProcess::readOutput (juce::MemoryBlock& destination, int maxBytes, int timeoutMilliseconds)
{
    if (outputPipe < 0)
        return -1;

    pollfd p { outputPipe, POLLIN, 0 };
    const auto ready = ::poll (&p, 1, timeoutMilliseconds);

    if (ready == 0 || (ready < 0 && errno == EINTR))
        return 0;

    if (ready < 0)
        return -1;

    juce::HeapBlock<char> buffer ((size_t) maxBytes);
    const auto n = ::read (outputPipe, buffer.get(), (size_t) maxBytes);

    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;

    // Zero bytes means that each write end is closed, which can come later than the child's exit
    // while a process it started holds the pipe.
    if (n <= 0)
        return -1;

    destination.append (buffer.get(), (size_t) n);
    return (int) n;
}

bool PipedProcess::isRunning()
{
    if (pid < 0 || ended)
        return false;

    int status = 0;

    const auto result = ::waitpid (pid, &status, WNOHANG);

    // ECHILD: already reaped elsewhere (or SIGCHLD is ignored), so it has ended all the same.
    if (result == pid || (result < 0 && errno == ECHILD))
        ended = true;

    return ! ended;
}

void PipedProcess::kill()
{
    // isRunning() also reaps a child that has just ended, so the signal goes out only while the
    // pid still belongs to this child; the minus sign addresses its whole group.
    if (! isRunning())
        return;

    ::kill (-pid, SIGKILL);

    int status = 0;
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    ended = true;
}

} // namespace qm
