#pragma once

#include <juce_events/juce_events.h>

namespace qm::test
{
/** Held by each test that drives a program through the X server (the real pointer and keyboard, or
    clicks, which move the keyboard focus), so that no two of them move either under each other.
    A test whose drag a real pointer passing over its window would end holds it too. The pointer and
    keyboard are the X server's: test runs on servers of their own do not wait for each other. */
class RealInputLock
{
public:
    RealInputLock()     { lock.enter(); }
    ~RealInputLock()    { lock.exit(); }

private:
    juce::InterProcessLock lock { "qm-test-real-input"
                                  + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).retainCharacters ("0123456789") };

    JUCE_DECLARE_NON_COPYABLE (RealInputLock)
};
} // namespace qm::test
