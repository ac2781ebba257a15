#include "plugins/PluginScanJob.h"

namespace qm
{

class PluginScanJob::Job : public juce::ThreadPoolJob
{
public:
    explicit Job (PluginScanJob& o) : juce::ThreadPoolJob ("Plugin scan"), owner (o) {}

    /** The result goes out from here, after the pool has let go of the job, so whoever receives it
        already sees no scan running; a job dropped before it ran reports a cancelled scan. */
    ~Job() override
    {
        juce::MessageManager::callAsync ([r = result, o = &owner, alive = owner.alive]
        {
            if (*alive && o->onFinished)
                o->onFinished (r);
        });
    }

    JobStatus runJob() override
    {
        result = owner.catalogue.scan (owner.retrySkipped,
                                       [this] { return shouldExit(); },
                                       [this] (const PluginCatalogue::Progress& p)
                                       {
                                           const juce::ScopedLock sl (owner.lock);
                                           owner.currentName = p.name;
                                           owner.progress.store (p.fraction);
                                       });
        return jobHasFinished;
    }

private:
    PluginScanJob& owner;
    PluginCatalogue::ScanResult result { 0, {}, {}, true };
};

PluginScanJob::PluginScanJob (PluginCatalogue& c) : catalogue (c) {}

PluginScanJob::~PluginScanJob()
{
    *alive = false;

    // The pool's own destructor would kill a scan stuck in one file; wait for it to end instead.
    pool.removeAllJobs (true, -1);
}

void PluginScanJob::start (bool retry)
{
    if (isScanning())
        return;

    retrySkipped = retry;
    progress.store (0.0f);
    pool.addJob (new Job (*this), true);
}

bool PluginScanJob::stop (int timeoutMs)
{
    return pool.removeAllJobs (true, timeoutMs);
}

bool PluginScanJob::isScanning() const
{
    return pool.getNumJobs() > 0;
}

juce::String PluginScanJob::currentPluginName() const
{
    const juce::ScopedLock sl (lock);
    return currentName;
}

} // namespace qm
