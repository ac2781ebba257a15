#pragma once

#include <juce_events/juce_events.h>

namespace qm::test
{
/** Held by each test that drives a program through the X server (the real pointer and keyboard, or
    clicks, which move the keyboard focus), so that no two of them move either under each other.
    A test whose drag a real pointer passing over its window would end holds it too. */
class RealInputLock
{
public:
    RealInputLock()     { lock.enter(); }
    ~RealInputLock()    { lock.exit(); }

private:
    juce::InterProcessLock lock { "qm-test-real-input" };

    JUCE_DECLARE_NON_COPYABLE (RealInputLock)
};
} // namespace qm::test
