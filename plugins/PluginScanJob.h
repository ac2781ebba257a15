#pragma once

#include "plugins/PluginCatalogue.h"

namespace qm
{

/** Runs the catalogue's scan on a thread of its own ("Plugin scan") so the windows stay responsive,
    publishes the file being examined and the fraction done, and hands the result to the message
    thread. One per program; the panels start, stop and poll it.

    Message thread: everything but the scan itself. The destructor returns only once a running scan
    has ended (the scanner's per-file time-out bounds that wait), so the scan never outlives the job. */
class PluginScanJob
{
public:
    explicit PluginScanJob (PluginCatalogue&);
    ~PluginScanJob();

    /** Does nothing while a scan runs or winds down. */
    void start (bool retrySkipped);

    /** Asks a running scan to stop; true when none is left after waiting up to timeoutMs. */
    bool stop (int timeoutMs);

    /** Whether a scan runs or is winding down. */
    bool isScanning() const;

    juce::String currentPluginName() const;
    float getProgress() const noexcept              { return progress.load(); }

    /** Called with every result that arrives while the job lives (cancelled ones too). */
    std::function<void (const PluginCatalogue::ScanResult&)> onFinished;

private:
    class Job;

    PluginCatalogue& catalogue;
    bool retrySkipped = false;
    std::atomic<float> progress { 0.0f };
    juce::String currentName;
    juce::CriticalSection lock;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

public:
    /** Declared last so it goes first: its thread must end before anything it uses. */
    juce::ThreadPool pool { 1 };

private:
    JUCE_DECLARE_NON_COPYABLE (PluginScanJob)
};

} // namespace qm
