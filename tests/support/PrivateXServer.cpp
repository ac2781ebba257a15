#include "tests/support/PrivateXServer.h"
#include "tests/support/ServerProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test
{
namespace
{
    juce::String findOnPath (const juce::String& name)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
            if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile())
                return file.getFullPathName();

        return {};
    }

    // Reads the display number the server writes once it listens, or gives up after 20 s.
    juce::String readDisplayNumber (int fd)
    {
        juce::String number;
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd p { fd, POLLIN, 0 };

            if (poll (&p, 1, 200) <= 0)
                continue;

            char c = 0;

            if (read (fd, &c, 1) != 1)
                break;

            if (c == '\n')
                return number;

            number << juce::String::charToString (c);
        }

        return {};
    }
}

PrivateXServer::PrivateXServer()
{
    if (juce::SystemStats::getEnvironmentVariable ("QM_TEST_PRIVATE_X", {}).isEmpty())
        return;

    // A child test process started by a test inherits its parent's display, not a server of its own.
    unsetenv ("QM_TEST_PRIVATE_X");

    const auto xvfb = findOnPath ("Xvfb").toStdString();
    int pipeFds[2];

    if (xvfb.empty() || pipe (pipeFds) != 0)
        return;

    // Without GLX: nothing here draws with OpenGL, and loading the software GL driver is half of a
    // server's start, paid once for every test.
    pid = startServerProcess (xvfb, { "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
                                      "-extension", "GLX" },
                              pipeFds[1]);

    close (pipeFds[1]);

    if (pid > 0)
    {
        if (const auto number = readDisplayNumber (pipeFds[0]); number.containsOnly ("0123456789") && number.isNotEmpty())
        {
            display = ":" + number;
            setenv ("DISPLAY", display.toRawUTF8(), 1);
        }
    }

    if (display.isEmpty())
        std::fprintf (stderr, "No X server of this test's own could start: the test shares the run's.\n");

    close (pipeFds[0]);
}

PrivateXServer::~PrivateXServer()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    waitpid (pid, nullptr, 0);
}
} // namespace qm::test
