#pragma once

#include <juce_core/juce_core.h>

namespace qm::eng
{

/** A long engine job (a render) run step by step through the UI behaviour. */
class ThreadPoolJobWithProgress
{
public:
    enum JobStatus
    {
        jobHasFinished,
        jobNeedsRunningAgain
    };

    explicit ThreadPoolJobWithProgress (const juce::String& name) : jobName (name) {}
    virtual ~ThreadPoolJobWithProgress() = default;

    virtual JobStatus runJob() = 0;
    virtual float getCurrentTaskProgress() = 0;

    juce::String getJobName() const     { return jobName; }

private:
    juce::String jobName;
};

} // namespace qm::eng
