#include "tests/support/PrivateJackServer.h"
#include "tests/support/ServerProcess.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test
{
namespace
{
    // JACK keeps a place for each server among eight on the machine, and only a server of the same
    // name takes back the place of one that was killed outright: names come from a few, each held by
    // a lock (and within this process by a mark) while its server runs, so what a killed test left
    // is taken back by the next one.
    std::mutex marking;
    std::array<bool, 8> marked {};
}

PrivateJackServer::PrivateJackServer()
    : sharedName (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", "default"))
{
    if (juce::SystemStats::getEnvironmentVariable ("QM_TEST_PRIVATE_JACK", {}).isNotEmpty() && start())
        return;

    sharedLock = std::make_unique<juce::InterProcessLock> ("qm-jack-" + sharedName);
    sharedLock->enter();
}

PrivateJackServer::~PrivateJackServer()
{
    if (sharedLock != nullptr)
    {
        sharedLock->exit();
        return;
    }

    stop();
    nameLock.reset();
    const std::scoped_lock sl (marking);
    marked[(size_t) nameSlot] = false;
}

bool PrivateJackServer::start()
{
    for (size_t slot = 0; slot < marked.size(); ++slot)
    {
        {
            const std::scoped_lock sl (marking);

            if (marked[slot])
                continue;

            marked[slot] = true;
        }

        auto held = std::make_unique<juce::InterProcessLock> ("qm-jack-server-" + juce::String ((int) slot));
        const auto serverName = "qm-test-jack-" + juce::String ((int) slot);

        if (held->enter (0) && launch (serverName))
        {
            nameLock = std::move (held);
            nameSlot = (int) slot;
            name = serverName;
            setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            return true;
        }

        const std::scoped_lock sl (marking);
        marked[slot] = false;
    }

    return false;
}

bool PrivateJackServer::launch (const juce::String& serverName)
{
    const auto jackd = juce::File ("/usr/bin/jackd");

    if (! jackd.existsAsFile())
        return false;

    pid = startServerProcess (jackd.getFullPathName().toStdString(),
                              { "jackd", "--no-realtime", "-n", serverName.toStdString(), "-d", "dummy", "-r", "48000", "-p", "256" });

    if (pid < 0)
        return false;

    // The server answers once it can take clients; JACK's own waiting tool asks it. A server that
    // can't start (its name is another's, or JACK has no place left) ends instead.
    bool answered = false;

    for (int attempt = 0; attempt < 60 && ! answered; ++attempt)
    {
        juce::ChildProcess wait;
        answered = wait.start (juce::StringArray { "jack_wait", "--wait", "--timeout", "1", "--server", serverName }, 0)
                && wait.waitForProcessToFinish (10000) && wait.getExitCode() == 0;

        if (! answered && waitpid (pid, nullptr, WNOHANG) != 0)
        {
            pid = -1;
            return false;
        }
    }

    if (! answered)
        end (SIGTERM);

    return answered;
}

void PrivateJackServer::end (int signal)
{
    if (pid <= 0)
        return;

    kill (pid, signal);

    // A server that doesn't stop within seconds is ended the hard way.
    for (int i = 0; i < 100 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
        juce::Thread::sleep (50);

    if (waitpid (pid, nullptr, WNOHANG) == 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }

    pid = -1;
}

void PrivateJackServer::stop()
{
    end (SIGTERM);

    if (name.isNotEmpty())
        setenv ("JACK_DEFAULT_SERVER", sharedName.toRawUTF8(), 1);
}

bool PrivateJackServer::stopWith (int signal)
{
    if (name.isEmpty() || pid <= 0)
        return false;

    end (signal);
    return true;
}

bool PrivateJackServer::restart()
{
    if (name.isEmpty() || pid > 0)
        return false;

    // A server started the moment the last one has ended now and then fails to come up (once in sixty
    // rounds on a loaded machine); a user would press Start again.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (launch (name))
            return true;

    return false;
}
} // namespace qm::test
