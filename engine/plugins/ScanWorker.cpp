#include "engine/plugins/ScanWorker.h"

#include "engine/plugins/OutOfProcessScanner.h"

#include <cstdlib>

namespace qm::eng
{

ScanWorker::ScanWorker()
{
    formats.addDefaultFormats();
}

ScanWorker::~ScanWorker()
{
    cancelPendingUpdate();
}

void ScanWorker::handleMessageFromCoordinator (const juce::MemoryBlock& block)
{
    auto request = OutOfProcessScanner::parseMessage (block);

    if (request == nullptr)
        return;

    const juce::ScopedLock sl (queueLock);
    queue.add (request.release());
    triggerAsyncUpdate();
}

void ScanWorker::handleConnectionMade()
{
    log ("connected");
}

// Also reached on the pipe's thread while a plug-in holds the message thread: the worker lives only
// as long as its coordinator, so it ends without clean-up.
void ScanWorker::handleConnectionLost()
{
    log ("connection lost: exiting");
    std::_Exit (0);
}

void ScanWorker::handleAsyncUpdate()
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

void ScanWorker::scanFile (const juce::XmlElement& request)
{
    const auto type = request.getStringAttribute ("type");
    const auto file = request.getStringAttribute ("file");
    const auto id = request.getIntAttribute ("id", 0);
    log ("scanning " + type + " " + file);

    // The coordinator's clock for this file starts now, not while this worker was starting.
    juce::XmlElement opening ("OPENING");
    opening.setAttribute ("id", id);
    sendMessageToCoordinator (OutOfProcessScanner::messageFor (opening));
    aboutToScan (file);

    juce::XmlElement answer ("FOUND");
    answer.setAttribute ("id", id);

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

} // namespace qm::eng
