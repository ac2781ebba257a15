#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qm::test
{
/** The JACK server a test opens audio devices and clients on, held by the test from its start to its
    end. When scripts/run-tests asks for it (QM_TEST_PRIVATE_JACK) it is a dummy server of the test's
    own, started here and stopped again, with JACK_DEFAULT_SERVER pointing at it meanwhile, so the
    clients of the test, in-process or in the programs it starts, find it by default. Tests side by
    side then never share port names, and none meets what an earlier test left on a server. Its
    name is one of eight, held while it runs, so that a server killed with its test leaves no place
    taken for good among JACK's eight. Otherwise, or when no server of its own can start (JACK
    serves only so many at once), it is the run's shared server, which the test holds alone: no two
    such tests run at once. */
class PrivateJackServer
{
public:
    PrivateJackServer();
    ~PrivateJackServer();

    /** The name of the server started for the test; empty when the test holds the shared one. */
    const juce::String& getName() const noexcept   { return name; }

    /** Stops the test's own server with the signal, as a user's JACK control program or a crash
        would, and waits until it has ended (SIGKILL after 5 s). False when the test holds the shared
        server, which it must not stop. */
    bool stopWith (int signal);
    /** Starts the test's own server again under its name, once it has been stopped; true when it
        answers. */
    bool restart();

private:
    pid_t pid = -1;
    juce::String name, sharedName;
    std::unique_ptr<juce::InterProcessLock> sharedLock, nameLock;
    int nameSlot = -1;

    bool start();
    bool launch (const juce::String& serverName);
    void end (int signal);
    void stop();

    JUCE_DECLARE_NON_COPYABLE (PrivateJackServer)
};
} // namespace qm::test
