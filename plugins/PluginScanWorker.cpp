#include "plugins/PluginScanWorker.h"

#include "engine/plugins/OutOfProcessScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace qm::pluginscan
{

namespace
{
    using eng::OutOfProcessScanner;

    /** Requests arrive on the pipe's thread and are answered on the message thread, where plug-in
        code must run, one at a time in arrival order. */
    class ScanWorker : public juce::ChildProcessWorker,
                       public juce::AsyncUpdater
    {
    public:
        explicit ScanWorker (const juce::File& log) : logFile (log)
        {
            formats.addDefaultFormats();
        }

        ~ScanWorker() override
        {
            cancelPendingUpdate();
        }

        void handleMessageFromCoordinator (const juce::MemoryBlock& block) override
        {
            auto request = OutOfProcessScanner::parseMessage (block);

            if (request == nullptr)
                return;

            const juce::ScopedLock sl (queueLock);
            queue.add (request.release());
            triggerAsyncUpdate();
        }

        void handleConnectionMade() override
        {
            log ("connected");
        }

        // Also reached on the pipe's thread while a plug-in holds the message thread: the worker
        // lives only as long as its coordinator, so it ends without clean-up.
        void handleConnectionLost() override
        {
            log ("connection lost: exiting");
            std::_Exit (0);
        }

        void handleAsyncUpdate() override
        {
            for (;;)
            {
                std::unique_ptr<juce::XmlElement> request;

                {
                    const juce::ScopedLock sl (queueLock);

                    if (queue.isEmpty())
                        return;

                    request.reset (queue.removeAndReturn (0));
                }

                if (request->hasTagName ("SCAN"))
                    scanFile (*request);
            }
        }

        void log (const juce::String& text)
        {
            if (logFile == juce::File() || ! (logFile.existsAsFile() || logFile.create().wasOk()))
                return;

            logFile.appendText (juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "  " + text + "\r\n",
                                false, false, "\r\n");
        }

    private:
        const juce::File logFile;
        juce::AudioPluginFormatManager formats;
        juce::CriticalSection queueLock;
        juce::OwnedArray<juce::XmlElement> queue;

        void scanFile (const juce::XmlElement& request)
        {
            const auto type = request.getStringAttribute ("type");
            const auto file = request.getStringAttribute ("file");
            log ("scanning " + type + " " + file);

            juce::XmlElement answer ("FOUND");
            answer.setAttribute ("id", request.getIntAttribute ("id", 0));

            for (auto* format : formats.getFormats())
            {
                if (format->getName() != type)
                    continue;

                juce::OwnedArray<juce::PluginDescription> found;
                format->findAllTypesForFile (found, file);

                for (auto* desc : found)
                    answer.addChildElement (desc->createXml().release());

                log ("found " + juce::String (found.size()));
            }

            log (sendMessageToCoordinator (OutOfProcessScanner::messageFor (answer)) ? "replied" : "reply failed");
        }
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

    runningWorker = std::move (worker);
    return true;
}

} // namespace qm::pluginscan
