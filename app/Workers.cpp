#include "app/Workers.h"

#include "audio/ThreadPriority.h"

namespace qm
{
class Workers::Worker final : public juce::Thread
{
public:
    Worker (const juce::String& name, size_t stackSize, std::function<void()> w, std::function<void()> s)
        : juce::Thread (name, stackSize), work (std::move (w)), stop (std::move (s))
    {
    }

    ~Worker() override
    {
        waitForThreadToExit (-1);
    }

    void run() override
    {
        // Exports, separations, downloads and installs must never starve a take or the keys; the
        // threads a job starts take its priority with them.
        lowerThreadPriority();
        work();
    }

    void askToStop()
    {
        if (stop)
            stop();
    }

private:
    const std::function<void()> work;
    const std::function<void()> stop;
};

Workers::Workers (size_t stackSize) : stackBytes (stackSize) {}

Workers::~Workers()
{
    stopAndWait();
}

bool Workers::start (const juce::String& name, std::function<void()> work, std::function<void()> stop)
{
    auto worker = std::make_unique<Worker> (name, stackBytes, std::move (work), std::move (stop));

    const std::scoped_lock sl (lock);
    removeFinished();

    if (! worker->startThread())
        return false;

    workers.push_back (std::move (worker));
    return true;
}

std::function<bool (const juce::String&, std::function<void()>, std::function<void()>)> Workers::starter()
{
    return [this] (const juce::String& name, std::function<void()> work, std::function<void()> stop)
    {
        return start (name, std::move (work), std::move (stop));
    };
}

juce::StringArray Workers::running() const
{
    const std::scoped_lock sl (lock);
    juce::StringArray names;

    for (const auto& w : workers)
        if (w->isThreadRunning())
            names.add (w->getThreadName());

    return names;
}

void Workers::stopAndWait()
{
    // A worker may start another while this waits: that one is waited for too.
    for (;;)
    {
        std::vector<std::unique_ptr<Worker>> all;

        {
            const std::scoped_lock sl (lock);
            all.swap (workers);
        }

        if (all.empty())
            return;

        for (auto& w : all)
            w->askToStop();

        all.clear();   // each worker's destructor waits for its thread
    }
}

void Workers::removeFinished()
{
    workers.erase (std::remove_if (workers.begin(), workers.end(), [] (const auto& w) { return ! w->isThreadRunning(); }),
                   workers.end());
}
} // namespace qm
