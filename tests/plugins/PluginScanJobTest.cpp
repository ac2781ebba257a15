#include "plugins/PluginScanJob.h"
#include "tests/plugins/PluginTestKit.h"

namespace qm::test
{

/** Scans through the test worker with a 1.5 s time-out, on folders of files it hangs on. */
class PluginScanJobTest : public CatalogueTest
{
protected:
    std::unique_ptr<PluginScanJob> job = std::make_unique<PluginScanJob> (*catalogue);
    juce::Array<PluginCatalogue::ScanResult> results;
    juce::Array<bool> scanningWhenReported;

    void SetUp() override { listen(); }

    /** A panel refreshes its buttons from the report, so by then the job must say it is idle. */
    void listen()
    {
        job->onFinished = [this] (auto& r)
        {
            results.add (r);
            scanningWhenReported.add (job->isScanning());
        };
    }

    /** Folder "Extra" with hanging files and copies of the fixture. */
    void addFiles (int numHanging, bool withFixture)
    {
        for (int i = 0; i < numHanging; ++i)
            temp.getChildFile ("Extra/HangOnScan" + juce::String (i) + ".vst3").createDirectory();

        if (withFixture)
            fixtureCopy ("Extra");

        catalogue->addFolder (temp.getChildFile ("Extra"));
    }

    bool waitForScanToReachAFile()
    {
        return pumpUntil ([this] { return job->currentPluginName().isNotEmpty(); }, 10000 * childTimeScale);
    }
};

TEST_F (PluginScanJobTest, AStartWhileScanningChangesNothingAndAStopWithNothingRunningIsImmediate)
{
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (job->stop (3000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 100u);

    addFiles (1, false);
    restartAfterCrashWithMarker ("VST3-Crashed-1-1");
    job = std::make_unique<PluginScanJob> (*catalogue);
    listen();

    job->start (false);
    ASSERT_TRUE (waitForScanToReachAFile());
    job->start (true);     // would forgive the crashed plug-in
    EXPECT_EQ (job->pool.getNumJobs(), 1);

    ASSERT_TRUE (pumpUntil ([this] { return results.size() == 1; }, 10000 * childTimeScale));
    EXPECT_FALSE (job->isScanning());
    EXPECT_EQ (catalogue->crashedList(), juce::StringArray ({ "VST3-Crashed-1-1" }));
    EXPECT_EQ (results[0].skipped.size(), 1);

    // A later start is a new scan from 0, and a scan that finds nothing still reports.
    job->start (false);
    EXPECT_EQ (job->getProgress(), 0.0f);
    ASSERT_TRUE (pumpUntil ([this] { return results.size() == 2; }, 10000 * childTimeScale));
    EXPECT_FALSE (results[1].cancelled);
    EXPECT_EQ (results[1].numEffects, 0);
    EXPECT_EQ (scanningWhenReported, juce::Array<bool> ({ false, false }));
}

TEST_F (PluginScanJobTest, AStoppedScanPostsItsCancelledResult)
{
    addFiles (3, false);
    job->start (false);
    ASSERT_TRUE (waitForScanToReachAFile());

    EXPECT_FALSE (job->stop (100));    // stuck in the first file until the time-out
    ASSERT_TRUE (pumpUntil ([this] { return results.size() == 1; }, 10000 * childTimeScale));
    EXPECT_TRUE (results[0].cancelled);
    EXPECT_EQ (scanningWhenReported, juce::Array<bool> ({ false }));
}

TEST_F (PluginScanJobTest, DestroyingTheJobMidScanWaitsForTheScanAndCallsNothingAfterwards)
{
    addFiles (3, false);
    job->start (false);
    ASSERT_TRUE (waitForScanToReachAFile());
    ASSERT_TRUE (pumpUntil ([this] { return catalogue->getScanningMarker().exists(); }, 5000 * childTimeScale));

    job.reset();

    // The scan has ended: its file's marker is gone and the stored lists are written.
    EXPECT_FALSE (catalogue->getScanningMarker().exists());
    EXPECT_EQ (catalogue->skippedList().size(), 1);

    pumpMessageLoop (300);
    EXPECT_TRUE (results.isEmpty());
}

} // namespace qm::test
