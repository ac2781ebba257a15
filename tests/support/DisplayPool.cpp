#include "tests/support/DisplayPool.h"

#include <cstdlib>

namespace qm::test
{
DisplayPool::DisplayPool()
{
    const auto pool = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("QM_TEST_DISPLAYS", {}), " ", {});

    if (pool.isEmpty())
        return;

    // A child test process started by a test inherits its parent's display, not a second one.
    unsetenv ("QM_TEST_DISPLAYS");

    for (;;)
    {
        for (const auto& candidate : pool)
        {
            auto attempt = std::make_unique<juce::InterProcessLock> ("qm-test-display" + candidate.retainCharacters ("0123456789"));

            if (attempt->enter (0))
            {
                lock = std::move (attempt);
                display = candidate;
                setenv ("DISPLAY", display.toRawUTF8(), 1);
                return;
            }
        }

        // The pool is as large as the number of tests ctest runs at once, so a wait is short: a
        // display is freed the moment its test process ends.
        juce::Thread::sleep (20);
    }
}
} // namespace qm::test
