#include "engine/plugins/OutOfProcessScanner.h"
#include "engine/core/XmlReader.h"
#include "engine/core/XmlWriter.h"

#if JUCE_LINUX
 #include <fstream>
 #include <signal.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace qm::eng
{

namespace
{
   #if JUCE_LINUX
    /** Our own child processes, read from /proc: JUCE keeps the process id of the worker to itself,
        and a worker hung inside a plug-in, or dead, has to be ended and reaped here. */
    juce::Array<int> childProcesses()
    {
        juce::Array<int> pids;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            auto pid = entry.getFile().getFileName().getIntValue();

            if (pid <= 0)
                continue;

            // /proc files report no size, so they are read as streams, through getline: a process that
            // ends while it is read fails the read, which the stream's own reading turns into its state
            // where its buffer's iterators would throw.
            std::ifstream stream (entry.getFile().getChildFile ("stat").getFullPathName().toStdString());
            std::string stat;
            std::getline (stream, stat);
            auto fields = juce::StringArray::fromTokens (juce::String (stat).fromLastOccurrenceOf (")", false, false).trim(), " ", {});

            if (fields.size() > 1 && fields[1].getIntValue() == (int) getpid())
                pids.add (pid);
        }

        return pids;
    }

    /** Waits a moment for the worker to go by itself, then kills it; either way it is reaped. */
    void endAndReap (int pid)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (waitpid (pid, nullptr, WNOHANG) != 0)
                return;

            juce::Thread::sleep (10);
        }

        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
   #endif
}

//==============================================================================
class OutOfProcessScanner::Coordinator : public juce::ChildProcessCoordinator
{
public:
    ~Coordinator() override
    {
        end();
    }

    bool launch (const juce::File& executable)
    {
       #if JUCE_LINUX
        auto before = childProcesses();
       #endif

        // No output streams: nobody reads them, and a full pipe would stall the worker. JUCE's pings
        // tell no hang here (they come from a thread of their own), only a worker gone: their time-out
        // must outlast a slow start, which JUCE's default of 8 s did not on a busy machine.
        if (! launchWorkerProcess (executable, commandLineUniqueID, workerStartLimitMs, 0))
            return false;

       #if JUCE_LINUX
        // The child that was not there before (it may not have become the worker program yet).
        juce::Array<int> started;

        for (auto pid : childProcesses())
            if (! before.contains (pid))
                started.add (pid);

        if (started.size() == 1)
            workerPid = started.getFirst();
       #endif

        return true;
    }

    void end()
    {
        killWorkerProcess();

       #if JUCE_LINUX
        if (workerPid > 0)
            endAndReap (std::exchange (workerPid, 0));
       #endif
    }

    bool isLost() const noexcept        { return lost; }

    /** The FOUND element answering the request, or null when the worker died, the time ran out or
        the scan was abandoned (then abandoned is set). */
    std::unique_ptr<juce::XmlElement> request (const juce::XmlElement& message, int id, int timeoutMs,
                                               const CustomScanner& scanner, bool& abandoned)
    {
        {
            const juce::ScopedLock sl (answerLock);
            awaitedId = id;
            answer.reset();
            openedAt = 0.0;
        }

        answerReady.reset();

        if (lost || ! sendMessageToWorker (messageFor (message)))
            return {};

        // The file's time runs from the worker's word that it opens the file: a worker still starting
        // (a busy machine, a sanitized build) is no plug-in that hangs. Getting there has a limit of its own.
        const auto sent = juce::Time::getMillisecondCounterHiRes();
        const auto startLimit = answeredOnce ? (double) timeoutMs : juce::jmax (2.0 * timeoutMs, (double) workerStartLimitMs);

        for (;;)
        {
            answerReady.wait (50);
            double opened = 0.0;

            {
                const juce::ScopedLock sl (answerLock);

                if (answer != nullptr)
                {
                    answeredOnce = true;
                    return std::move (answer);
                }

                opened = openedAt;
            }

            const auto deadline = opened > 0.0 ? opened + timeoutMs : sent + startLimit;

            if (lost || juce::Time::getMillisecondCounterHiRes() > deadline)
                return {};

            if (scanner.shouldExit())
            {
                abandoned = true;
                return {};
            }
        }
    }

private:
    static constexpr int workerStartLimitMs = 30000;

    juce::CriticalSection answerLock;
    int awaitedId = 0;
    std::unique_ptr<juce::XmlElement> answer;
    double openedAt = 0.0;       // when the worker began the awaited file; 0 until it says so
    juce::WaitableEvent answerReady;
    std::atomic<bool> lost { false };
    int workerPid = 0;
    bool answeredOnce = false;   // read and written by the scanning thread only

    // The pipe's thread.
    void handleMessageFromWorker (const juce::MemoryBlock& block) override
    {
        auto xml = parseMessage (block);

        if (xml == nullptr || ! (xml->hasTagName ("FOUND") || xml->hasTagName ("OPENING")))
            return;

        {
            const juce::ScopedLock sl (answerLock);

            // A late message about a request that already timed out is not this file's.
            if (xml->getIntAttribute ("id") != awaitedId)
                return;

            if (xml->hasTagName ("OPENING"))
                openedAt = juce::Time::getMillisecondCounterHiRes();
            else
                answer = std::move (xml);
        }

        answerReady.signal();
    }

    void handleConnectionLost() override
    {
        lost = true;
        answerReady.signal();
    }
};

//==============================================================================
OutOfProcessScanner::OutOfProcessScanner (const juce::File& workerExecutable, int perFileTimeoutMs)
    : executable (workerExecutable), timeoutMs (juce::jmax (1, perFileTimeoutMs))
{
}

OutOfProcessScanner::~OutOfProcessScanner()
{
    endWorker();
}

bool OutOfProcessScanner::isWorkerCommandLine (const juce::String& commandLine)
{
    return commandLine.contains (juce::String ("--") + commandLineUniqueID + ":");
}

juce::MemoryBlock OutOfProcessScanner::messageFor (const juce::XmlElement& xml)
{
    auto text = XmlWriter::toSingleLine (xml);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

std::unique_ptr<juce::XmlElement> OutOfProcessScanner::parseMessage (const juce::MemoryBlock& block)
{
    return XmlReader::parse (block).element;
}

bool OutOfProcessScanner::ensureWorker()
{
    if (coordinator != nullptr && ! coordinator->isLost())
        return true;

    endWorker();
    coordinator = std::make_unique<Coordinator>();

    if (coordinator->launch (executable))
        return true;

    coordinator.reset();
    return false;
}

void OutOfProcessScanner::endWorker()
{
    if (coordinator != nullptr)
        std::exchange (coordinator, nullptr)->end();
}

bool OutOfProcessScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! ensureWorker())
        return false;

    auto id = nextRequestId++;
    juce::XmlElement request ("SCAN");
    request.setAttribute ("id", id);
    request.setAttribute ("type", format.getName());
    request.setAttribute ("file", fileOrIdentifier);

    bool abandoned = false;
    auto answer = coordinator->request (request, id, timeoutMs, *this, abandoned);

    if (answer == nullptr)
    {
        // Dead, hung or abandoned: this worker is not asked again.
        endWorker();
        return abandoned;
    }

    for (auto* child : answer->getChildIterator())
    {
        auto desc = std::make_unique<juce::PluginDescription>();

        if (desc->loadFromXml (*child))
            result.add (std::move (desc));
    }

    return true;
}

void OutOfProcessScanner::scanFinished()
{
    endWorker();
}

} // namespace qm::eng
