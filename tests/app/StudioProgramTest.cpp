#include <gtest/gtest.h>

#include "tests/app/RunningProgram.h"
#include "tests/app/StudioProgram.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <iostream>

namespace qm::test
{
namespace
{
/** The program started in its own home, with the start window's Studio card clicked open. */
struct StudioRun
{
    explicit StudioRun (const juce::File& home) : program (juce::File (QM_PROGRAM), {}, privateHome (home))
    {
        if (program.started())
            studio = clickCardUntilWindow (program, { 233, 330 }, "Untitled - Quillmere", "Studio");
    }

    RunningProgram program;
    Window studio = 0;
};

/** Clicks the point of the window and presses the keys, one after another (none: the click alone),
    until done holds, as a user tries again; each try waits for done up to the given time. */
bool clickKeysUntil (Window w, juce::Point<int> at, const juce::String& keys, const std::function<bool()>& done,
                     int attempts = 12, int waitMilliseconds = 5000)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        juce::StringArray args { "mousemove", "--window", windowId (w), juce::String (at.x), juce::String (at.y), "click", "1" };

        if (keys.isNotEmpty())
        {
            args.addArray ({ "key", "--window", windowId (w) });
            args.addTokens (keys, " ", {});
        }

        runXdotool (args);

        if (pumpUntil (done, waitMilliseconds))
            return true;
    }

    return false;
}

/** Clicks into the window's lanes and presses the keys until done holds. */
bool pressUntil (Window w, const juce::String& keys, const std::function<bool()>& done)
{
    return clickKeysUntil (w, { 600, 200 }, keys, done);
}

/** Closes the studio's last window with Ctrl+W; the program's exit code, or -1. */
int closeWithCtrlW (RunningProgram& program, Window studio)
{
    int code = -1;

    for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (studio), "600", "200", "click", "1", "key", "--window", windowId (studio), "ctrl+w" });
        code = program.waitForExit (5000);
    }

    if (code == -1)
        program.saveWindowShot (studio, "studio-program-close-refused.png");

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

/** Where Track 1's header shows. */
const juce::Rectangle<int> firstHeader (0, 117, 240, 82);

/** Ctrl+T until the new track's header shows: the first header's place then differs from the empty
    column under it. (The picture as a whole changes anyway: the click moves the playhead, and the
    window may not have been painted yet.) */
bool addTrackWithCtrlT (StudioRun& run)
{
    return pressUntil (run.studio, "ctrl+t", [&]
    {
        const auto shown = run.program.windowImage (run.studio);
        return ! sameImage (shown.getClippedImage (firstHeader), shown.getClippedImage (firstHeader.translated (0, 120)));
    });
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
TEST_F (StudioProgram, TheStudioCardOpensANewSongAndClosingTheLastWindowQuits)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    EXPECT_TRUE (untitledSong (home).isDirectory());

    EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
    EXPECT_FALSE (untitledSong (home).exists());
}

// A track makes the new song the user's: Ctrl+W saves it, and the next start's Studio reopens it.
// The bottom tabs are kept as pictures on the way.
TEST_F (StudioProgram, ASongWithATrackIsSavedAndReopenedNextTime)
{
    {
        StudioRun run (home);
        ASSERT_NE (run.studio, 0u);
        ASSERT_TRUE (addTrackWithCtrlT (run));

        // The tab strip sits 4 px into the 258 px bottom panel.
        const int tabY = run.program.windowSize (run.studio).getHeight() - 258 + 15;
        const std::pair<int, const char*> tabs[] { { 128, "effects" }, { 208, "drums" }, { 48, "mixer" } };

        for (const auto& [x, name] : tabs)
        {
            const auto shown = run.program.windowImage (run.studio);
            runXdotool ({ "mousemove", "--window", windowId (run.studio), juce::String (x), juce::String (tabY), "click", "1" });
            pumpUntil ([&] { return ! sameImage (run.program.windowImage (run.studio), shown); }, 10000);
            run.program.saveWindowShot (run.studio, juce::String ("studio-program-") + name + ".png");
        }

        EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
    }

    EXPECT_TRUE (savedWithTrack (home)) << untitledSong (home).getChildFile ("Song.quillmereedit").loadFileAsString();

    StudioRun again (home);
    ASSERT_NE (again.studio, 0u);
    EXPECT_EQ (closeWithCtrlW (again.program, again.studio), 0);
    EXPECT_TRUE (savedWithTrack (home));
}

// The system ends the program while the audio settings dialog, which outlives its window, is open:
// it goes before the engine it shows, and the program exits 0.
TEST_F (StudioProgram, SIGTERMWithAudioSettingsOpenExitsCleanly)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (pressUntil (run.studio, "ctrl+comma", [&] { return run.program.waitForWindowNamed ("Audio Settings", 200) != 0; }));

    run.program.signal (SIGTERM);
    EXPECT_EQ (run.program.waitForExit (60000), 0);
}

// The system ends the program while the tuner's call-out box is open: the box goes with its song,
// the song is saved and the program exits 0.
TEST_F (StudioProgram, SIGTERMWithTheTunerOpenSavesTheSongAndExitsCleanly)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (addTrackWithCtrlT (run));

    // The tuner button of Track 1's header; the box is a window of its own, without a name.
    auto known = run.program.shownWindows();
    Window tuner = 0;
    ASSERT_TRUE (clickKeysUntil (run.studio, { 160, 168 }, {}, [&]
    {
        if (auto w = run.program.waitForWindowOtherThan (known, 200))
        {
            if (run.program.windowSize (w).getHeight() > 100)
                tuner = w;
            else
                known.push_back (w);    // a tooltip
        }

        return tuner != 0;
    }));
    run.program.saveWindowShot (tuner, "studio-program-tuner.png");

    run.program.signal (SIGTERM);
    EXPECT_EQ (run.program.waitForExit (60000), 0);
    EXPECT_TRUE (run.program.shownWindows().empty()) << "a window outlived the program";
    EXPECT_TRUE (savedWithTrack (home));
}

// The system ends the program while the export dialog is open: the song is saved and it exits 0.
// Kept last: a program started on the same X server after this one gets BadAtom errors and misses
// its keys (cause not found yet).
TEST_F (StudioProgram, SIGTERMWithExportOpenSavesTheSongAndExitsCleanly)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (addTrackWithCtrlT (run));
    ASSERT_TRUE (pressUntil (run.studio, "ctrl+e", [&] { return run.program.waitForWindowNamed ("Export", 200) != 0; }));
    run.program.saveWindowShot (run.studio, "studio-program-sigterm-export.png");

    run.program.signal (SIGTERM);
    EXPECT_EQ (run.program.waitForExit (60000), 0);
    EXPECT_TRUE (run.program.shownWindows().empty()) << "a window outlived the program";
    EXPECT_TRUE (savedWithTrack (home));
}

} // namespace qm::test
