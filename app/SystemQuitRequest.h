#pragma once

#include <juce_events/juce_events.h>

namespace qm
{
/** The system's request to end the program (SIGTERM, as sent at log-out or by a service manager;
    SIGHUP, as sent when the terminal that started it closes) delivered on the message thread, where
    the application answers it as it answers a close. */
class SystemQuitRequest
{
public:
    /** Installs the signal handler; onRequest runs on the message thread for each request. */
    explicit SystemQuitRequest (std::function<void()> onRequest);
    ~SystemQuitRequest();

private:
    std::function<void()> onRequest;
    int pipeEnds[2] { -1, -1 };
    bool handlesHangUp = false;

    JUCE_DECLARE_NON_COPYABLE (SystemQuitRequest)
};
} // namespace qm
