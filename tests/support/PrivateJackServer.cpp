#include "tests/support/PrivateJackServer.h"
#include "tests/support/ServerProcess.h"

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test
{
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
        sharedLock->exit();
    else
        stop();
}

bool PrivateJackServer::start()
{
    static int started = 0;
    const auto serverName = "qm-test-" + juce::String ((int) getpid()) + "-" + juce::String (++started);

    if (! launch (serverName))
        return false;

    name = serverName;
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
    return true;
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

    // The server answers once it can take clients; JACK's own waiting tool asks it.
    juce::ChildProcess wait;
    const auto answered = wait.start (juce::StringArray { "jack_wait", "--wait", "--timeout", "60", "--server", serverName }, 0)
                       && wait.waitForProcessToFinish (70000) && wait.getExitCode() == 0;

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
