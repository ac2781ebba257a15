#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace qm::test
{
/** Starts an X server of this test process's own when scripts/run-tests asks for one
    (QM_TEST_PRIVATE_X), and points DISPLAY at it; the programs and children the test starts inherit
    it. Tests running side by side then never share the keyboard focus, the pointer or window names,
    and no test meets what an earlier one left on a server. The server goes with the process, also
    when the process dies. Does nothing when not asked. */
class PrivateXServer
{
public:
    PrivateXServer();
    ~PrivateXServer();

    /** The display started, or empty when none was asked for or none could start. */
    const juce::String& getDisplay() const noexcept   { return display; }

private:
    pid_t pid = -1;
    juce::String display;

    JUCE_DECLARE_NON_COPYABLE (PrivateXServer)
};
} // namespace qm::test
