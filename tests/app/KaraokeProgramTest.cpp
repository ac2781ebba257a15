#include <gtest/gtest.h>

#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <set>
#include <utility>

namespace qm::test
{
namespace
{
Window openKaraoke (RunningProgram& program)
{
    return clickCardUntilWindow (program, { 627, 330 }, "Quillmere Karaoke", "Karaoke");
}

int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> seen;

    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
            seen.insert (image.getPixelAt (x, y).getARGB());

    return (int) seen.size();
}
} // namespace

// The program as a new user meets karaoke: the Karaoke card opens "Quillmere Karaoke" on its home
// page, and closing it, the only window, quits cleanly.
TEST (KaraokeProgram, TheKaraokeCardOpensTheKaraokeWindowAndClosingItQuits)
{
    ProgramLocks locks;
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    const auto first = openKaraoke (program);
    ASSERT_NE (first, 0u);

    // The window as shown now: under load the window first found was seen to go while one of the
    // same name stayed, so each look finds it afresh.
    bool toldOfAnother = false;
    const auto karaoke = [&]
    {
        const auto shown = program.waitForWindowNamed ("Quillmere Karaoke", 5000);

        if (shown != 0 && shown != first && ! std::exchange (toldOfAnother, true))
            std::cout << "[ note ] the karaoke window shows as another X window than the one first found\n";

        return shown;
    };

    // The whole view under the menu bar.
    EXPECT_TRUE (reachesWidth (program, karaoke(), 1100, 30000));
    const auto size = program.windowSize (karaoke());
    EXPECT_GT (size.getHeight(), 720);
    EXPECT_LT (size.getHeight(), 720 + 60);

    // Painted: the home page's backdrop, headline and buttons, not an empty window.
    EXPECT_TRUE (pumpUntil ([&] { return distinctColours (program.windowImage (karaoke())) > 100; }, 30000));
    program.saveWindowShot (karaoke(), "karaoke-program-home.png");

    int code = -1;

    for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
    {
        if (const auto shown = karaoke(); shown != 0)
            program.askToClose (shown);

        code = program.waitForExit (5000);
    }

    EXPECT_EQ (code, 0);
}

// The partial stems that separations killed with the program left in a karaoke song's folder go at
// the next start; the stems and everything else in the folder stay.
TEST (KaraokeProgram, TheNextStartRemovesWhatAKilledSeparationLeft)
{
    ProgramLocks locks;
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    ASSERT_TRUE (markSetupSeen (home));
    const auto audio = home.getChildFile ("Music/Quillmere/Karaoke/Song.quillmere/Audio");
    ASSERT_TRUE (audio.createDirectory());
    const juce::StringArray kept { "Song (backing).wav", "Song (vocals).wav", "Your vocal - Take 1.wav", ".hidden note" };
    const juce::StringArray left { ".Song (backing).wav.1a2b3c.partial", ".Song (vocals).wav.4d5e6f.partial",
                                   ".Song 2 (vocals).wav.0a0b.partial" };

    for (const auto& name : kept)
        ASSERT_TRUE (audio.getChildFile (name).replaceWithText ("x"));

    for (const auto& name : left)
        ASSERT_TRUE (audio.getChildFile (name).replaceWithText ("half a stem"));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home));
    ASSERT_TRUE (program.started());
    EXPECT_TRUE (pumpUntil ([&] { return std::none_of (left.begin(), left.end(), [&] (const auto& n) { return audio.getChildFile (n).exists(); }); },
                            60000));

    for (const auto& name : kept)
        EXPECT_TRUE (audio.getChildFile (name).existsAsFile()) << name;

    ASSERT_NE (program.waitForWindow (60000), 0u);
    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (30000), 0);
}
} // namespace qm::test
