#include "app/SystemQuitRequest.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qm
{
namespace
{
    // Written only by the signal handler, which may do no more than write to a pipe.
    volatile std::sig_atomic_t signalPipe = -1;

    void onTerminationSignal (int)
    {
        if (signalPipe >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
        }
    }
} // namespace

SystemQuitRequest::SystemQuitRequest (std::function<void()> callback)
    : onRequest (std::move (callback))
{
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    signalPipe = pipeEnds[1];

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) {
        char buffer[16];
        while (::read (fd, buffer, sizeof (buffer)) > 0) {}

        if (onRequest)
            onRequest();
    });

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);

    // The terminal that started the program closing is a request to quit like any other: the
    // default would end the program without its shutdown, losing a take and unsaved songs. Started
    // with the signal ignored (nohup), it stays ignored.
    struct sigaction hangUp {};
    sigaction (SIGHUP, nullptr, &hangUp);
    handlesHangUp = hangUp.sa_handler != SIG_IGN;

    if (handlesHangUp)
        sigaction (SIGHUP, &action, nullptr);
}

SystemQuitRequest::~SystemQuitRequest()
{
    if (pipeEnds[0] < 0)
        return;

    std::signal (SIGTERM, SIG_DFL);

    if (handlesHangUp)
        std::signal (SIGHUP, SIG_DFL);
    signalPipe = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
} // namespace qm
