#include <gtest/gtest.h>

#include "prep/VocalSeparator.h"
#include "tests/app/RunningProgram.h"
#include "tests/app/StudioProgram.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

#include <csignal>

namespace qm::test
{
namespace
{
juce::Array<juce::File> filesUnder (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, true, pattern, juce::File::FollowSymlinks::no);
}

/** Whether the rows from top to bottom differ: the animated bar below them is left out. */
bool rowsDiffer (const juce::Image& a, const juce::Image& b, int top, int bottom)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return true;

    for (int y = top; y < juce::jmin (bottom, a.getHeight()); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}
/** Whether anything light is drawn in those rows: the status has been painted. */
bool hasText (const juce::Image& image, int top, int bottom)
{
    for (int y = top; y < juce::jmin (bottom, image.getHeight()); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                return true;

    return false;
}
} // namespace

// The system ends the program while the studio window separates a song into karaoke stems: the
// separation is stopped and waited for, and neither a stem nor a hidden part of one is left to come
// back later as a recovered take.
TEST_F (StudioProgram, AQuitMidSeparationFromASongLeavesNoStem)
{
    const auto models = home.getChildFile (".local/share/Quillmere/Models");
    ASSERT_TRUE (models.createDirectory());
    ASSERT_TRUE (writeStandInModel (models.getChildFile (VocalSeparator::modelFileName)));

    const auto songFile = temp.getChildFile ("Long Song.wav");
    ASSERT_TRUE (writeLongNoiseSong (songFile));

    RunningProgram program (juce::File (QM_PROGRAM), {}, privateHome (home), temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    const auto studio = clickCardUntilWindow (program, { 233, 330 }, "Untitled - Quillmere", "Studio");
    ASSERT_NE (studio, 0u);

    Window chooser = 0;

    for (int attempt = 0; attempt < 12 && chooser == 0; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (studio), "600", "200", "click", "1", "key", "ctrl+shift+k" });
        chooser = program.waitForWindowNamed ("Choose a song to sing over", 5000);
    }

    ASSERT_NE (chooser, 0u);

    // JUCE's own chooser: its file name box is the row above the buttons. A full path typed there
    // and Return picks the file; Return again confirms it.
    Window dialog = 0;

    for (int attempt = 0; attempt < 12 && dialog == 0; ++attempt)
    {
        const auto size = program.windowSize (chooser);
        const int y = size.getHeight() - 61 - (attempt % 3) * 4;
        runXdotool ({ "mousemove", "--window", windowId (chooser), juce::String (size.getWidth() / 2), juce::String (y), "click", "1",
                      "key", "--window", windowId (chooser), "ctrl+a", "type", "--window", windowId (chooser), songFile.getFullPathName() });
        runXdotool ({ "key", "--window", windowId (chooser), "Return", "sleep", "0.3", "key", "--window", windowId (chooser), "Return" });
        dialog = program.waitForWindowNamed ("Karaoke", 5000);

        if (dialog == 0)
            program.saveWindowShot (chooser, "studio-karaoke-chooser.png");   // what the chooser showed instead
    }

    ASSERT_NE (dialog, 0u);

    // The status under the title changes once the model has loaded and the song is being separated.
    juce::Image loading;
    ASSERT_TRUE (pumpUntil ([&] { loading = program.windowImage (dialog); return hasText (loading, 42, 62); }, 60000));
    ASSERT_TRUE (pumpUntil ([&] { return rowsDiffer (program.windowImage (dialog), loading, 42, 86); }, 120000));
    program.saveWindowShot (dialog, "studio-karaoke-quit-separating.png");
    ASSERT_TRUE (filesUnder (home, "Long Song (vocals).wav").isEmpty()) << "still separating";

    program.signal (SIGTERM);
    EXPECT_EQ (program.waitForExit (120000), 0) << temp.getChildFile ("program.log").loadFileAsString();

    const auto music = home.getChildFile ("Music");
    EXPECT_TRUE (filesUnder (music, "*(vocals)*").isEmpty());
    EXPECT_TRUE (filesUnder (music, "*(backing)*").isEmpty());
    EXPECT_TRUE (filesUnder (music, ".*").isEmpty()) << "a hidden part of a stem";
    EXPECT_TRUE (filesUnder (music, "*.partial").isEmpty());
}
} // namespace qm::test
