#pragma once

#include "tests/app/RunningProgram.h"

#include <gtest/gtest.h>

namespace qm::test
{
/** The fixture of the runs of the real program that start in the Studio: a private home in which
    Setup has been seen. The program opens the test run's JACK server as its device, so each run
    holds that server's lock as well as the real input's. Every test of the suite shares this one
    class, whichever file it is in. */
class StudioProgram : public ::testing::Test
{
protected:
    JackServerLock jackServer;
    RealInputLock realInput;
    TempFolder temp;
    const juce::File home = temp.getChildFile ("home");

    void SetUp() override
    {
        ASSERT_TRUE (markSetupSeen (home));
    }
};
} // namespace qm::test
