// Engine internal: recording, driven by TransportControl.
#pragma once

#include "engine/playback/WaveRecorder.h"

namespace qm::eng
{

/** The engine's "Recorder" thread: it polls every take that records and writes what the audio thread
    left in its FIFO. Takes join and leave on the message thread. */
class RecorderThread : private juce::Thread
{
public:
    RecorderThread();
    ~RecorderThread() override;

    void add (WaveRecorder&);
    /** When this returns the thread no longer touches the take. */
    void remove (WaveRecorder&);

    /** Test seam: while held the thread writes nothing, so FIFOs fill up as on a stalled disk. */
    void holdWritingForTesting (bool shouldHold)    { held = shouldHold; }
    bool isWritingHeldForTesting() const noexcept   { return held.load(); }

private:
    void run() override;

    juce::CriticalSection lock;
    juce::Array<WaveRecorder*> recorders;
    std::atomic<bool> held { false };
};

} // namespace qm::eng
