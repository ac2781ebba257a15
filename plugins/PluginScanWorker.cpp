/*
 * Turns the process into a scan worker when its command line asks for one. startPluginScanWorker()
 * checks the token, connects a worker to its coordinator and then stores it in a pointer that
 * outlives the call, since the worker must go on serving after the function returns.
 */
#include "plugins/PluginScanWorker.h"

#include "engine/plugins/OutOfProcessScanner.h"
#include "engine/plugins/ScanWorker.h"

namespace qm::pluginscan
{

namespace
{
    using eng::OutOfProcessScanner;

    /** The engine's worker, logging each step into a file when one is given. */
    class ScanWorker : public eng::ScanWorker
    {
    public:
        explicit ScanWorker (const juce::File& log) : logFile (log) {}

        void log (const juce::String& text) override
        {
            // Without a log file the text is dropped; otherwise the file is created at the first
            // message, and a failure to create it drops the message without stopping the worker.
            if (logFile == juce::File() || ! (logFile.existsAsFile() || logFile.create().wasOk()))
                return;

            logFile.appendText (juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + text + "\r\n",
                                false, false, "\r\n");
        }

    private:
        const juce::File logFile;
    };

    std::unique_ptr<ScanWorker> runningWorker;
}

bool isPluginScanCommandLine (const juce::String& commandLine)
{
    return OutOfProcessScanner::isWorkerCommandLine (commandLine);
}

bool startPluginScanWorker (const juce::String& commandLine, const juce::File& logFile)
{
    if (! isPluginScanCommandLine (commandLine))
        return false;

    auto worker = std::make_unique<ScanWorker> (logFile);
    worker->log ("started: " + commandLine);

    if (! worker->initialiseFromCommandLine (commandLine, OutOfProcessScanner::commandLineUniqueID, 0))
    {
        worker->log ("could not connect");
        return false;
    }

    // Stored only once connected; on the failure path above, the local pointer deletes the worker.
    runningWorker = std::move (worker);
    return true;
}

} // namespace qm::pluginscan
