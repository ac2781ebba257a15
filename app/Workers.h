#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qm
{
/** The worker threads the windows and Setup start, known while they run, so that a quit can stop
    what can stop and wait for the rest before the things they use go. */
class Workers
{
public:
    /** stackBytes is each worker's stack, 0 for the system's (tests ask for one no thread can have). */
    explicit Workers (size_t stackBytes = 0);
    /** Stops and waits for every worker still running. */
    ~Workers();

    /** Runs work on a new thread with the given name; stop, when given, asks the work to end early
        and must return at once. False, with work not run, when no thread could be started. */
    [[nodiscard]] bool start (const juce::String& name, std::function<void()> work, std::function<void()> stop = {});

    /** start as a plain function, for code below the application that cannot know this class. */
    std::function<bool (const juce::String&, std::function<void()>, std::function<void()>)> starter();

    /** The names of the workers still running, in the order they started. */
    juce::StringArray running() const;

    /** Asks every running worker that has a stop to stop, then waits until none runs. */
    void stopAndWait();

private:
    class Worker;

    const size_t stackBytes;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Worker>> workers;   // under lock

    void removeFinished();

    JUCE_DECLARE_NON_COPYABLE (Workers)
};
} // namespace qm
