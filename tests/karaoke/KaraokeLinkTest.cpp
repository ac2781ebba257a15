#include "tests/karaoke/KaraokeTestKit.h"

#include "tests/support/FakeTool.h"

namespace qm::test
{
namespace
{
const juce::String shortLink = "https://youtu.be/dQw4w9WgXcQ";
const juce::String canonicalLink = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
}

/** The karaoke view with the vocal model, the agreement given and a downloader that copies a song
    into the folder it is told, announces it and then runs the given shell lines. */
class KaraokeLinkTest : public KaraokePrepareTest
{
protected:
    std::unique_ptr<FakeTool> tool;

    void SetUp() override
    {
        KaraokePrepareTest::SetUp();
        settings->setValue ("youtubeAgreed", true);
    }

    void TearDown() override
    {
        tool.reset();
        KaraokePrepareTest::TearDown();
    }

    void installTool (const juce::String& lines)
    {
        tool.reset();   // the old one deletes the script as it goes
        tool = std::make_unique<FakeTool> (ytdlp::toolsExe(), lines);
    }

    /** A downloader that fetches "Fetched Song.m4a". */
    void installFetchingTool()
    {
        installTool ("out=\"${7%/*}\"\n"
                     "cp \"$here/source.m4a\" \"$out/Fetched Song.m4a\"\n"
                     "echo '[download]  50.0% of 31.2KiB'\n"
                     "echo '[download] 100% of 31.2KiB in 00:00'\n"
                     "echo \"QUILLMERE_FILE:$out/Fetched Song.m4a\"");
        ASSERT_TRUE (encodeWithFFmpeg (wavSong ("source.wav"), tool->folder().getChildFile ("source.m4a"), { "-c:a", "aac", "-b:a", "128k" }));
    }

    /** Answers the link sheet with the text. */
    void getSong (const juce::String& text)
    {
        ASSERT_TRUE (sheetShows ("Sing a song from a link"));
        shownSheet().editor().setText (text);
        mouse.click (shownSheet().okButton());
        ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr; }));
    }

    /** Waits until the working page has no job left. */
    void workUntilDone()
    {
        EXPECT_TRUE (pumpUntil ([this] { return ! inside().working() && inside().sheet() == nullptr; }, 120000));
    }
};

// The agreement shows until it is agreed: Cancel asks again next time; I agree stores and saves
// the answer and goes on to the link sheet, which is then all a link asks.
TEST_F (KaraokeLinkTest, TheAgreementIsAskedUntilGiven)
{
    settings->removeValue ("youtubeAgreed");
    installTool ({});

    mouse.click (inside().linkButton());
    ASSERT_TRUE (sheetShows ("Songs from YouTube"));
    EXPECT_TRUE (shownSheet().text().contains (juce::String::fromUTF8 ("\xe2\x80\xa2  you'll use downloaded songs for your own personal practice only;")));
    EXPECT_EQ (shownSheet().okButton().getButtonText(), "I agree");
    mouse.click (shownSheet().cancelButton());
    ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr; }));
    EXPECT_FALSE (settings->containsKey ("youtubeAgreed"));

    mouse.click (inside().linkButton());
    ASSERT_TRUE (sheetShows ("Songs from YouTube"));
    mouse.click (shownSheet().okButton());
    ASSERT_TRUE (sheetShows ("Sing a song from a link"));
    EXPECT_TRUE (settings->getBoolValue ("youtubeAgreed", false));
    EXPECT_TRUE (temp.getChildFile ("settings.xml").loadFileAsString().contains ("youtubeAgreed")) << "saved at once";
    mouse.click (shownSheet().cancelButton());
    ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr; }));

    mouse.click (inside().linkButton());
    EXPECT_TRUE (sheetShows ("Sing a song from a link"));
}

// Without a downloader a link gets the notice and Setup, and no sheet.
TEST_F (KaraokeLinkTest, WithoutADownloaderSetupOpens)
{
    int setupOpened = 0;
    app->openSetup = [&] { ++setupOpened; };

    view->pasteLink();
    pumpMessageLoop (30);
    EXPECT_EQ (inside().notice(), "Song links need yt-dlp. Install it in Setup, then paste the link again.");
    EXPECT_EQ (setupOpened, 1);
    EXPECT_EQ (inside().sheet(), nullptr);
}

// The clipboard prefills the link when it holds one, trimmed; a link that is no video is refused
// with a notice; one with spaces around it is fetched trimmed.
TEST_F (KaraokeLinkTest, TheClipboardPrefillsALinkAndTheLinkIsChecked)
{
    installTool ({});

    const struct { const char* clipboard; juce::String prefilled; } cases[] = {
        { "  https://youtu.be/dQw4w9WgXcQ \n", shortLink },
        { "some lyrics I copied", {} },
        { "https://example.com/watch?v=dQw4w9WgXcQ", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clipboard);
        juce::SystemClipboard::copyTextToClipboard (c.clipboard);
        view->pasteLink();
        ASSERT_TRUE (sheetShows ("Sing a song from a link"));
        EXPECT_EQ (shownSheet().editor().getText(), c.prefilled);
        mouse.click (shownSheet().cancelButton());
        ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr; }));
    }

    view->pasteLink();
    getSong ("https://example.com/song");
    EXPECT_EQ (inside().notice(), "Quillmere can't get a song from that link yet. YouTube links work.");
    EXPECT_EQ (inside().page(), 0);
    EXPECT_FALSE (tool->ran());

    view->pasteLink();
    getSong ("   " + shortLink + "  ");
    workUntilDone();
    ASSERT_TRUE (tool->ran());
    EXPECT_EQ (tool->loggedArguments()[tool->loggedArguments().size() - 1], canonicalLink);
}

// The fetched song lands in the library's Downloads folder and is prepared; fetched again it opens
// from the library without separating.
TEST_F (KaraokeLinkTest, AFetchedSongIsPreparedOnce)
{
    installFetchingTool();
    const auto backing = songDir ("Fetched Song").getChildFile ("Audio/Fetched Song (backing).wav");
    juce::Time separatedAt;

    for (const bool first : { true, false })
    {
        SCOPED_TRACE (first ? "first" : "again");
        view->pasteLink();
        getSong (shortLink);
        workUntilDone();

        EXPECT_EQ (inside().page(), 2) << inside().notice();
        EXPECT_TRUE (karaokeFolder().getChildFile ("Downloads/Fetched Song.m4a").existsAsFile());
        ASSERT_NE (inside().session(), nullptr);
        EXPECT_EQ (inside().session()->folder.folder, songDir ("Fetched Song"));
        ASSERT_TRUE (backing.existsAsFile());

        if (first)
        {
            // Back in time, so that a second separation could not leave it unchanged.
            separatedAt = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
            ASSERT_TRUE (backing.setLastModificationTime (separatedAt));
        }
        else
        {
            EXPECT_EQ (backing.getLastModificationTime().toMilliseconds() / 1000, separatedAt.toMilliseconds() / 1000);
        }
    }
}

// A download that is cancelled, fails or is refused afterwards comes back to the home page.
TEST_F (KaraokeLinkTest, ADownloadThatEndsEarlyComesHome)
{
    struct Case
    {
        const char* name;
        juce::String lines;
        bool cancel, modelMissing;
        juce::String notice;     // what the notice starts with; empty: none
    };

    const std::vector<Case> cases {
        { "cancelled", "echo '[download]   1.0% of 3MiB'\nexec sleep 60", true, false, {} },
        { "an error line", "echo 'ERROR: [youtube] dQw4w9WgXcQ: Video unavailable' >&2\nexit 1", false, false,
          "Couldn't get the song: [youtube] dQw4w9WgXcQ: Video unavailable" },
        { "refused after the download", {}, false, true, "Install the Vocal remover in Setup to take the vocals out of songs." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.lines.isEmpty()) installFetchingTool();
        else                   installTool (c.lines);

        if (c.modelMissing)
            ASSERT_TRUE (VocalSeparator::modelFile().deleteFile());

        view->showNotice ("an earlier notice");
        view->pasteLink();
        getSong (shortLink);

        if (c.cancel)
        {
            ASSERT_TRUE (pumpUntil ([this] { return inside().working() && inside().workProgress() > 0.0; }, 30000));
            EXPECT_EQ (inside().workTitle(), "Downloading the song from YouTube...");
            mouse.click (inside().cancelButton());
        }

        workUntilDone();
        EXPECT_EQ (inside().page(), 0);
        EXPECT_TRUE (c.notice.isEmpty() ? inside().notice().isEmpty() : inside().notice().startsWith (c.notice)) << inside().notice();
    }

    EXPECT_FALSE (songDir ("Fetched Song").exists());
}
} // namespace qm::test
