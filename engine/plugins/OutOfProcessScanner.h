#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm::eng
{

/** Scans plug-in files in a worker process, so a plug-in that crashes or hangs while it is opened
    takes only the worker down.

    The worker is an executable (normally the running program) started through
    juce::ChildProcessCoordinator with the command-line id "PluginScan". Each file is one request,
    <SCAN id type file/>, answered by <OPENING id/> as the worker begins the file, then by <FOUND id>
    holding the descriptions found; every message is one single-line XML element without declaration
    in one juce::MemoryBlock. A worker that dies, or gives no answer within the per-file time-out of
    its OPENING, fails that file (the known list then blacklists it) and a fresh worker takes the
    next one; JUCE's own pings cannot tell a hang, since they come from the worker's ping thread
    while its message thread may be stuck inside a plug-in. A worker's start has a limit of its own,
    so a slow start on a busy machine fails no plug-in. scanFinished ends the worker.

    Runs on the scanning thread; it never needs the message thread.
*/
class OutOfProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    static constexpr const char* commandLineUniqueID = "PluginScan";
    static constexpr int defaultTimeoutMs = 30000;

    OutOfProcessScanner (const juce::File& workerExecutable, int perFileTimeoutMs = defaultTimeoutMs);
    ~OutOfProcessScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat&, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    /** True for the command line of a process started as a scan worker. */
    static bool isWorkerCommandLine (const juce::String& commandLine);

    /** The one-line XML text of a message, as both sides send it. */
    static juce::MemoryBlock messageFor (const juce::XmlElement&);
    static std::unique_ptr<juce::XmlElement> parseMessage (const juce::MemoryBlock&);

private:
    class Coordinator;

    const juce::File executable;
    const int timeoutMs;
    std::unique_ptr<Coordinator> coordinator;
    int nextRequestId = 1;

    bool ensureWorker();
    void endWorker();

    JUCE_DECLARE_NON_COPYABLE (OutOfProcessScanner)
};

} // namespace qm::eng
