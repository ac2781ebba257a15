#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace qm::test
{
/** Takes one X server of the pool that scripts/run-tests starts (its displays in QM_TEST_DISPLAYS)
    for this test process alone, and points DISPLAY at it; the programs and children the test starts
    inherit it. Tests running side by side then never share the keyboard focus, the pointer or
    window names. Waits while every display is taken; does nothing without a pool. */
class DisplayPool
{
public:
    DisplayPool();

    /** The display taken, or empty when there is no pool. */
    const juce::String& getDisplay() const noexcept   { return display; }

private:
    std::unique_ptr<juce::InterProcessLock> lock;
    juce::String display;

    JUCE_DECLARE_NON_COPYABLE (DisplayPool)
};
} // namespace qm::test
