#include <gtest/gtest.h>

#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <iostream>

namespace qm::test
{
// The program as a new user meets it: the Studio card opens a window on a new song, and Ctrl+W in
// the last window quits, taking the untouched song with it.
TEST (StudioProgram, TheStudioCardOpensANewSongAndClosingTheLastWindowQuits)
{
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    const auto start = program.waitForWindow (60000);
    ASSERT_NE (start, 0u);
    ASSERT_EQ (program.windowName (start), "Quillmere");

    // A click that comes before the window's message loop runs can be missed; a user clicks again.
    Window studio = 0;
    double clicked = 0.0;

    for (int attempt = 0; attempt < 12 && studio == 0; ++attempt)
    {
        clicked = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (runXdotool ({ "mousemove", "--window", windowId (start), "233", "330", "click", "1" }));
        studio = program.waitForWindowNamed ("Untitled - Quillmere", 5000);
    }

    ASSERT_NE (studio, 0u);
    std::cout << "[ timing ] Studio click to its window: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - clicked) << " ms\n";

    const auto song = home.getChildFile ("Music/Quillmere/Untitled.quillmere");
    EXPECT_TRUE (song.isDirectory());

    int code = -1;

    for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (studio), "600", "400", "click", "1", "key", "ctrl+w" });
        code = program.waitForExit (5000);
    }

    EXPECT_EQ (code, 0);
    EXPECT_FALSE (song.exists());
}
} // namespace qm::test
