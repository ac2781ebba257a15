#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qm::eng
{

/** The worker side of OutOfProcessScanner: a process started by the scanner joins its pipe with
    initialiseFromCommandLine (id OutOfProcessScanner::commandLineUniqueID) and answers every
    <SCAN id type file/> with <FOUND id> holding the descriptions its formats find in the file.

    Requests arrive on the pipe's thread and are answered on the message thread, where plug-in code
    must run, one at a time in arrival order; a request that is not XML gets no answer. When the
    coordinator goes the process ends at once, without clean-up, even while a plug-in holds the
    message thread. */
class ScanWorker : public juce::ChildProcessWorker,
                   private juce::AsyncUpdater
{
public:
    ScanWorker();
    ~ScanWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock&) override;
    void handleConnectionMade() override;
    void handleConnectionLost() override;

protected:
    /** Each step of the worker's life, for a log; nothing by default. Any thread. */
    virtual void log (const juce::String&) {}

    /** Message thread, right before a file is opened. */
    virtual void aboutToScan (const juce::String& /*file*/) {}

private:
    juce::AudioPluginFormatManager formats;
    juce::CriticalSection queueLock;
    juce::OwnedArray<juce::XmlElement> queue;

    void handleAsyncUpdate() override;
    void scanFile (const juce::XmlElement& request);

    JUCE_DECLARE_NON_COPYABLE (ScanWorker)
};

} // namespace qm::eng
