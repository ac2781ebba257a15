#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qm
{

/** A child process whose standard output and standard error arrive through one pipe that can be
    read with a time-out (JUCE's ChildProcess blocks until it has a whole buffer or the output
    ends). The child leads a process group of its own, so a kill also ends what it started. The
    destructor kills a child that still runs and reaps it. One thread uses an object at a time. */
class PipedProcess
{
public:
    PipedProcess() = default;
    ~PipedProcess();

    /** Starts arguments[0] (a full path) with the rest as its arguments; false when it cannot be started. */
    bool start (const juce::StringArray& arguments);

    /** Waits up to the time for output and appends up to maxBytes of it: the number of bytes read,
        0 when nothing came in time, -1 once the output has ended. */
    int readOutput (juce::MemoryBlock& destination, int maxBytes, int timeoutMilliseconds);

    /** Whether the child has not ended yet. */
    bool isRunning();

    /** Ends the child and its process group at once and waits for it. */
    void kill();

private:
    pid_t pid = -1;
    int outputPipe = -1;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (PipedProcess)
};

} // namespace qm
