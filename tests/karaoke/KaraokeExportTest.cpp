#include "tests/karaoke/TakesTestKit.h"

#include "export/ExportSettings.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/Mp3Decoding.h"

namespace qm::test
{
namespace
{
/** "AC:DC", a 6 s karaoke song with one take of 440 Hz from 1 s to 2 s; its export is shown in a
    list instead of the file manager. */
class KaraokeExportTest : public KaraokeTakesTest
{
protected:
    juce::Array<juce::File> revealed;
    const juce::File target = exportFolder().getChildFile ("AC-DC (karaoke).mp3");

    void SetUp() override
    {
        KaraokeTakesTest::SetUp();
        exportFolder().deleteRecursively();

        // A name the folder rules allow but a file name does not.
        const auto renamed = karaokeFolder().getChildFile ("AC:DC" + juce::String (songFolder::extension));
        ASSERT_TRUE (song.moveFileTo (renamed));
        song = renamed;
        openWithTakes (1);
        inside().replaceRevealForTesting ([this] (const juce::File& f) { revealed.add (f); });
    }

    void TearDown() override
    {
        KaraokeTakesTest::TearDown();
        exportFolder().deleteRecursively();
    }

    bool jobsDelivered()
    {
        return pumpUntil ([this] { inside().tick(); return inside().pendingJobs() == 0; }, 120000);
    }

    /** Exports and waits for the result. */
    void exportNow()
    {
        view->exportSong();
        ASSERT_TRUE (jobsDelivered());
    }

    /** The power of one frequency over a stretch of the left channel, by Goertzel. */
    static double powerAt (const juce::AudioBuffer<float>& audio, double hz, double from, double to)
    {
        const auto w = juce::MathConstants<double>::twoPi * hz / 48000.0;
        double s1 = 0.0, s2 = 0.0;

        for (int i = (int) (from * 48000.0); i < (int) (to * 48000.0); ++i)
        {
            const auto s0 = audio.getSample (0, i) + 2.0 * std::cos (w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        return s1 * s1 + s2 * s2 - 2.0 * std::cos (w) * s1 * s2;
    }
};
} // namespace

// The song as an MP3 at -14 LUFS under -1 dBTP, named after it in the exports folder, playback
// stopped first, announced and shown; a second export replaces the file.
TEST_F (KaraokeExportTest, TheSongIsWrittenNamedAfterItAndShown)
{
    auto in = inside();
    session().play();
    ASSERT_TRUE (session().isPlaying());
    mouse.click (in.exportButton());
    EXPECT_FALSE (session().isPlaying());
    EXPECT_EQ (in.notice(), "Exporting...");
    ASSERT_TRUE (jobsDelivered());

    EXPECT_EQ (in.notice(), "Saved to Music > Quillmere Exports > AC-DC (karaoke).mp3.");
    EXPECT_EQ (revealed, juce::Array<juce::File> { target });
    EXPECT_EQ (in.lastExport(), target);

    const auto decoded = decodeMp3 (target);
    ASSERT_EQ (decoded.errors, 0);
    const auto loudness = referenceLoudness (decoded.audio, 48000.0);
    EXPECT_NEAR (loudness.integrated, -14.0, 0.5);
    EXPECT_LE (loudness.truePeakDb, -1.0);

    ASSERT_TRUE (target.replaceWithText ("an old file"));
    exportNow();
    EXPECT_EQ (decodeMp3 (target).errors, 0) << "replaced without asking";
    EXPECT_EQ (exportFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (revealed.size(), 2);
}

// What plays is what is written: a take switched off and the original voice at 0 are not heard.
TEST_F (KaraokeExportTest, MutedTracksAreNotInTheFile)
{
    auto in = inside();
    const auto ratios = [&]
    {
        exportNow();
        const auto audio = decodeMp3 (target).audio;
        const auto backing = powerAt (audio, 220.0, 1.1, 1.9);
        return std::pair { powerAt (audio, 440.0, 1.1, 1.9) / backing, powerAt (audio, 700.0, 1.1, 1.9) / backing };
    };

    in.originalSlider().setValue (0.0, juce::sendNotificationSync);
    mouse.click (panel(), { 222, row1 + 23 });
    ASSERT_TRUE (session().track (2)->isMuted());
    const auto silent = ratios();

    mouse.click (panel(), { 222, row1 + 23 });
    in.originalSlider().setValue (100.0, juce::sendNotificationSync);
    const auto sounding = ratios();

    EXPECT_GT (sounding.first, 0.01) << "the take sounds when on";
    EXPECT_GT (sounding.second, 0.01) << "the original voice sounds when up";
    EXPECT_LT (silent.first, sounding.first / 1000.0);
    EXPECT_LT (silent.second, sounding.second / 1000.0);
}

// One export at a time; a failed render and a failed write say why, the empty song says there is
// nothing yet, and an older export survives a write that fails.
TEST_F (KaraokeExportTest, FailuresSayWhyAndKeepTheOlderExport)
{
    auto in = inside();
    ASSERT_TRUE (jobsDelivered());      // the song's lyrics looked up

    view->exportSong();
    view->showNotice ({});
    mouse.click (in.exportButton());
    EXPECT_EQ (in.notice(), "Exporting...");
    EXPECT_EQ (in.pendingJobs(), 1u) << "the second export waits for the first";
    ASSERT_TRUE (jobsDelivered());
    const auto older = bytesOf (target);
    ASSERT_GT (older.getSize(), 0u);

    {
        // Nothing can be written: the render's own sentence.
        FileSizeLimit full (1024);
        view->exportSong();
    }
    EXPECT_EQ (in.notice(), "Couldn't export: The song couldn't be rendered.");
    EXPECT_EQ (in.pendingJobs(), 0u);

    {
        // The render done, the file's write fails part way.
        view->exportSong();
        FileSizeLimit full (older.getSize() / 2);
        ASSERT_TRUE (jobsDelivered());
    }
    EXPECT_TRUE (in.notice().startsWith ("Couldn't export: ")) << in.notice();
    EXPECT_GT (in.notice().length(), juce::String ("Couldn't export: ").length());
    EXPECT_EQ (bytesOf (target), older);

    // A file where the exports folder should be.
    ASSERT_TRUE (exportFolder().deleteRecursively());
    ASSERT_TRUE (exportFolder().replaceWithText ("not a folder"));
    exportNow();
    EXPECT_TRUE (in.notice().startsWith ("Couldn't export: ")) << in.notice();
    EXPECT_EQ (exportFolder().loadFileAsString(), "not a folder");
    EXPECT_EQ (revealed.size(), 1);

    // An empty song.
    for (auto* t : session().tracks())
        while (! t->getClips().isEmpty())
            session().deleteClip (t->getClips().getFirst().get());

    view->exportSong();
    EXPECT_EQ (in.notice(), "Nothing to export yet.");
    EXPECT_EQ (in.pendingJobs(), 0u);
}

// A view closed while its export writes leaves neither a new file nor a part file.
TEST_F (KaraokeExportTest, ClosingDuringAnExportLeavesTheOlderFile)
{
    exportNow();
    const auto older = bytesOf (target);

    view->exportSong();
    const auto job = inside().newestJob();
    ASSERT_NE (job, nullptr);
    view.reset();
    ASSERT_TRUE (pumpUntil ([&] { return job->done.load(); }, 120000));

    EXPECT_EQ (bytesOf (target), older);
    EXPECT_EQ (exportFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "no part file";
}
} // namespace qm::test
