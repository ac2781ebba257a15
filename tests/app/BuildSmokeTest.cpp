/*
 * Exercises the support helpers that other tests build on, apart from the program itself.
 */
#include <gtest/gtest.h>

#include "app/QuillmereApplication.h"
#include "tests/support/TestSupport.h"

// The harness itself: a private home, a working message loop and temp folders.
TEST (Harness, RunsWithPrivateHomeAndMessageLoop)
{
    const auto home = qm::test::testHome();
    EXPECT_TRUE (home.getFullPathName().contains ("qm-tests"));

    bool called = false;
    // The call is only queued here; it runs once pumpUntil dispatches messages.
    juce::MessageManager::callAsync ([&] { called = true; });
    EXPECT_TRUE (qm::test::pumpUntil ([&] { return called; }, 2000));

    juce::File kept;
    {
        qm::test::TempFolder temp;
        kept = temp.getFolder();
        EXPECT_TRUE (kept.isDirectory());
        // Leaves a file inside, so the cleanup must delete a non-empty folder.
        EXPECT_TRUE (temp.getChildFile ("x.txt").replaceWithText ("x"));
    }
    EXPECT_FALSE (kept.exists());
}
