#include <gtest/gtest.h>

#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <iostream>

namespace qm::test
{
namespace
{
/** Clicks the start window's Studio card until a studio window of that name shows: a click that
    comes before the window's message loop runs can be missed, and a user clicks again. */
Window openStudio (RunningProgram& program, const juce::String& windowName)
{
    const auto start = program.waitForWindow (60000);

    if (start == 0 || program.windowName (start) != "Quillmere")
        return 0;

    Window studio = 0;
    double clicked = 0.0;

    for (int attempt = 0; attempt < 12 && studio == 0; ++attempt)
    {
        clicked = juce::Time::getMillisecondCounterHiRes();

        if (! runXdotool ({ "mousemove", "--window", windowId (start), "233", "330", "click", "1" }))
            break;

        studio = program.waitForWindowNamed (windowName, 5000);
    }

    if (studio != 0)
        std::cout << "[ timing ] Studio click to its window: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - clicked) << " ms\n";

    return studio;
}

/** Clicks into the window and presses the keys until done holds, as a user tries again. */
bool pressUntil (Window w, const juce::String& keys, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (w), "600", "200", "click", "1", "key", "--window", windowId (w), keys });

        if (pumpUntil (done, 5000))
            return true;
    }

    return false;
}

/** Closes the studio's last window with Ctrl+W; the program's exit code, or -1. */
int closeWithCtrlW (RunningProgram& program, Window studio)
{
    int code = -1;

    for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (studio), "600", "200", "click", "1", "key", "ctrl+w" });
        code = program.waitForExit (5000);
    }

    return code;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); y += 2)
        for (int x = 0; x < a.getWidth(); x += 2)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::File untitledSong (const juce::File& home)
{
    return home.getChildFile ("Music/Quillmere/Untitled.quillmere");
}

bool savedWithTrack (const juce::File& home)
{
    return untitledSong (home).getChildFile ("Song.quillmereedit").loadFileAsString().contains ("Track 1");
}
} // namespace

// The program as a new user meets it: the Studio card opens a window on a new song, and Ctrl+W in
// the last window quits, taking the untouched song with it.
TEST (StudioProgram, TheStudioCardOpensANewSongAndClosingTheLastWindowQuits)
{
    RealInputLock realInput;
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    const auto studio = openStudio (program, "Untitled - Quillmere");
    ASSERT_NE (studio, 0u);
    EXPECT_TRUE (untitledSong (home).isDirectory());

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    EXPECT_FALSE (untitledSong (home).exists());
}

// A track makes the new song the user's: Ctrl+W saves it, and the next start's Studio reopens it.
// The bottom tabs are kept as pictures on the way.
TEST (StudioProgram, ASongWithATrackIsSavedAndReopenedNextTime)
{
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));

    {
        RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
        ASSERT_TRUE (program.started());
        const auto studio = openStudio (program, "Untitled - Quillmere");
        ASSERT_NE (studio, 0u);

        // Ctrl+T shows in the window: its picture changes.
        const auto before = program.windowImage (studio);
        ASSERT_TRUE (pressUntil (studio, "ctrl+t", [&]
        {
            const auto now = program.windowImage (studio);
            return now.isValid() && ! sameImage (now, before);
        }));

        // The tab strip sits 4 px into the 258 px bottom panel.
        const auto size = program.windowSize (studio);
        const int tabY = size.getHeight() - 258 + 15;
        const std::pair<int, const char*> tabs[] { { 128, "effects" }, { 208, "drums" }, { 48, "mixer" } };

        for (const auto& [x, name] : tabs)
        {
            const auto shown = program.windowImage (studio);
            runXdotool ({ "mousemove", "--window", windowId (studio), juce::String (x), juce::String (tabY), "click", "1" });
            pumpUntil ([&] { return ! sameImage (program.windowImage (studio), shown); }, 10000);
            program.saveWindowShot (studio, juce::String ("studio-program-") + name + ".png");
        }

        EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    }

    EXPECT_TRUE (savedWithTrack (home)) << untitledSong (home).getChildFile ("Song.quillmereedit").loadFileAsString();

    RunningProgram again (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (again.started());
    const auto studio = openStudio (again, "Untitled - Quillmere");
    ASSERT_NE (studio, 0u);
    EXPECT_EQ (closeWithCtrlW (again, studio), 0);
    EXPECT_TRUE (savedWithTrack (home));
}

// The system ends the program while the export dialog is open: the song is saved and it exits 0.
TEST (StudioProgram, SIGTERMWithExportOpenSavesTheSongAndExitsCleanly)
{
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    const auto studio = openStudio (program, "Untitled - Quillmere");
    ASSERT_NE (studio, 0u);

    const auto before = program.windowImage (studio);
    ASSERT_TRUE (pressUntil (studio, "ctrl+t", [&] { return ! sameImage (program.windowImage (studio), before); }));
    ASSERT_TRUE (pressUntil (studio, "ctrl+e", [&] { return program.waitForWindowNamed ("Export", 200) != 0; }));

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (60000), 0);
    EXPECT_TRUE (savedWithTrack (home));
}
} // namespace qm::test
