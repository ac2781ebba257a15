#pragma once

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qm
{
/** Counts the clipped passages of finished takes on a thread of its own, below the message thread's
    priority: reading back a long take on the message thread held up the press that began the next one.
    Each answer comes on the message thread, and none comes once this is gone. */
class BackgroundClipCheck : private juce::Thread
{
public:
    BackgroundClipCheck();
    /** Ends the count in hand at its next block and drops the others unanswered. */
    ~BackgroundClipCheck() override;

    /** Counts each file's clipped runs, then calls done with the most any of them had. */
    void check (juce::Array<juce::File> files, std::function<void (int worst)> done);

private:
    struct Job
    {
        juce::Array<juce::File> files;
        std::function<void (int)> done;
        std::weak_ptr<bool> owner;
    };

    std::mutex lock;
    std::deque<Job> jobs;   // under lock
    juce::WaitableEvent more;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    void run() override;

    JUCE_DECLARE_NON_COPYABLE (BackgroundClipCheck)
};
} // namespace qm
