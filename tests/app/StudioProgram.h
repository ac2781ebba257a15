#pragma once

#include "tests/app/RunningProgram.h"

#include <gtest/gtest.h>

namespace qm::test
{
/** The fixture of the runs of the real program that start in the Studio: a private home in which
    Setup has been seen, holding the program's locks. Every test of the suite shares this one
    class, whichever file it is in. */
class StudioProgram : public ::testing::Test
{
protected:
    ProgramLocks locks;
    TempFolder temp;
    const juce::File home = temp.getChildFile ("home");

    void SetUp() override
    {
        ASSERT_TRUE (markSetupSeen (home));
    }
};
} // namespace qm::test
