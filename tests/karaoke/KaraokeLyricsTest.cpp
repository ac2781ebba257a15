#include "tests/karaoke/LyricsTestKit.h"

#include "prep/LyricsListening.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/WhisperModelFile.h"

namespace qm::test
{
// The lookup's road: the chosen lyrics with their note, or the sentence for no lyrics or another
// version, with or without the note on installing lyrics by listening; the file only with lines.
TEST_F (KaraokeLyricsTest, TheLookupTellsWhatItFound)
{
    const juce::String found = "Lyrics: Burst Song - The Pads";
    const juce::String install = " Install Lyrics by listening in Setup to have them written down for you.";
    const juce::String findOrPaste = "\nFind them by another name, or paste them.";
    const juce::String offBeat = "[00:00.50]a\n[00:01.80]b\n[00:03.10]c\n[00:04.40]d\n[00:05.70]e\n[00:07.00]f\n"
                                 "[00:08.30]g\n[00:09.60]h\n[00:10.90]i\n[00:12.20]j\n";

    struct Case
    {
        const char* name;
        juce::String json;
        juce::String notice;
        bool lines;
        bool listeningInBuild = true;
        bool backingMissing = false;
    };

    const std::vector<Case> cases {
        { "synced", "[" + resultJson (songSeconds, onTheBursts, {}) + "]", found, true },
        { "synced but loose", "[" + resultJson (songSeconds, offBeat, {}) + "]",
          found + " (they may not fit this recording: try Find lyrics)", true },
        { "plain only", "[" + resultJson (songSeconds, {}, "One\nTwo\nThree\nFour") + "]", found + " (timed to the singing)", true },
        { "no result", "[]", "Lyrics: No lyrics found for \"Song 3\"." + install, false },
        { "not JSON", "<html>busy</html>", "Lyrics: No lyrics found for \"Song 4\"." + install, false },
        { "every result over 15 s off", "[" + resultJson (songSeconds + 16.0, onTheBursts, {}) + "]",
          "Lyrics: Lyrics for \"Song 5\" are for a different version of the song." + install, false },
        { "a build that cannot listen", "[]", "Lyrics: No lyrics found for \"Song 6\".", false, false },
        { "no backing stem: length 0", "[" + resultJson (songSeconds + 6.0, onTheBursts, {}) + "]",
          "Lyrics: Lyrics for \"Song 7\" are for a different version of the song." + install, false, true, true },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        answerWith (c.json);
        inside().setListeningInBuild (c.listeningInBuild);
        const auto song = makeBurstSong ("Song " + juce::String ((int) i));

        if (c.backingMissing)
            ASSERT_TRUE (song.getChildFile ("Audio/Song " + juce::String ((int) i) + " (backing).wav").deleteFile());

        openAndLookUp (song);
        EXPECT_EQ (inside().notice(), c.notice);

        if (c.lines)
        {
            EXPECT_EQ (inside().lyricsCaption(), c.notice);
            EXPECT_EQ (inside().lyricsView().emptyText, "");
            ASSERT_TRUE (lrcOf (song).existsAsFile());
            EXPECT_EQ (lyrics::parseLrc (lrcOf (song).loadFileAsString()).size(), inside().lyrics().size());

            if (juce::String (c.name) != "synced but loose")
                expectLinesOnTheBursts (inside().lyrics());
        }
        else
        {
            EXPECT_TRUE (inside().lyrics().empty());
            EXPECT_EQ (inside().lyricsCaption(), "");
            EXPECT_EQ (inside().lyricsView().emptyText, c.notice + findOrPaste);
            EXPECT_FALSE (lrcOf (song).exists());
        }
    }

    const auto requests = server->getRequests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.front().getParameter ("q"), "Song 0");
}

// A lookup that never reached the service says so, keeps the offer to paste the lyrics and writes
// nothing; it used to say that there were no lyrics for the song.
TEST_F (KaraokeLyricsTest, AnOfflineLookupSaysTheServiceCouldNotBeReached)
{
    const juce::String offline = "Couldn't reach the lyrics service. Check the internet connection, then try Find lyrics again.";
    const juce::String refused = "http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort());
    LocalHttpServer failing ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::text ("[]", 503, "application/json"); });

    // An error answer came from the service: it found nothing.
    const std::tuple<const char*, juce::String, juce::String> services[] {
        { "refused", refused, offline },
        { "an error answer", failing.getBaseUrl(), "Lyrics: No lyrics found for \"Offline an error answer\"." } };

    for (const auto& [name, address, said] : services)
    {
        SCOPED_TRACE (name);
        lyrics::setServiceAddressForTesting (address);
        inside().setListeningInBuild (false);
        const auto song = makeBurstSong (juce::String ("Offline ") + name);
        openAndLookUp (song);
        EXPECT_EQ (inside().notice(), said);
        EXPECT_TRUE (inside().lyrics().empty());
        EXPECT_EQ (inside().lyricsView().emptyText, said + "\nFind them by another name, or paste them.");
        EXPECT_FALSE (lrcOf (song).exists());
    }
}

// The file the lookup writes: UTF-8 without a byte-order mark, CRLF line ends, [mm:ss.xx] times.
// A song with its file opens with its lines and asks the service nothing.
TEST_F (KaraokeLyricsTest, TheLyricsFileIsWrittenOnceAndThenRead)
{
    answerWith ("[" + resultJson (songSeconds, onTheBursts.replace ("One", juce::String::fromUTF8 ("Ein\xc3\xb6")), {}) + "]");
    const auto song = makeBurstSong ("Written");
    openAndLookUp (song);

    const auto bytes = bytesOf (lrcOf (song));
    EXPECT_EQ (bytes.toString(), lrcOnTheBursts.replace ("One", juce::String::fromUTF8 ("Ein\xc3\xb6")));
    EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";
    const auto requestsBefore = server->getRequests().size();

    ASSERT_TRUE (inside().goHome());
    view->openSong (song);
    EXPECT_FALSE (inside().lookingForLyrics());
    EXPECT_EQ (inside().pendingJobs(), 0u);
    expectLinesOnTheBursts (inside().lyrics());
    EXPECT_EQ (inside().lyricsCaption(), "");
    EXPECT_EQ (server->getRequests().size(), requestsBefore);
}

// With the listening model installed and nothing found, the vocal is listened to: what it hears
// comes with its sentence, and without the install note in any case.
TEST_F (KaraokeLyricsTest, WithTheListeningModelTheVocalIsListenedTo)
{
    if (! lyrics::listeningAvailable())
        GTEST_SKIP() << "this build cannot listen";

    const auto model = lyrics::listeningModelFile();
    ASSERT_TRUE (model.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWhisperModel (model));

    // A short song: listening runs several times slower on a loaded machine.
    openAndLookUp (makeBurstSong ("Heard", {}, 3.0), 300000);
    const auto& notice = inside().notice();
    EXPECT_FALSE (notice.contains ("Install")) << notice;

    if (inside().lyrics().empty())
        EXPECT_EQ (notice, "Lyrics: No lyrics found for \"Heard\".");
    else
        EXPECT_TRUE (notice.startsWith ("Lyrics: heard by listening (") && notice.endsWith ("They may have mistakes: Paste lyrics to correct them."))
            << notice;

    model.deleteFile();
}

// Pasted lyrics typed into the sheet: blank lines dropped, each line on a burst, the file written;
// a blank paste clears the lyrics and writes an empty file.
TEST_F (KaraokeLyricsTest, PastedLinesAreTimedToTheSinging)
{
    const auto song = makeBurstSong ("Pasted", juce::String());
    view->openSong (song);
    ASSERT_EQ (inside().page(), 2);

    juce::SystemClipboard::copyTextToClipboard ("not lyrics at all");
    mouse.click (inside().pasteLyricsButton());
    ASSERT_TRUE (sheetShows ("Paste lyrics"));
    EXPECT_EQ (shownSheet().editor().getText(), "not lyrics at all");
    ASSERT_TRUE (sheetHasFocus());
    shownSheet().editor().selectAll();

    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const auto typeLine = [&] (const juce::String& text) { mouse.type (*view, text); mouse.key (*view, returnKey); };
    typeLine ("One");
    typeLine ("   ");
    typeLine ("Two");
    typeLine ("");
    typeLine ("  Three  ");
    mouse.type (*view, "Four");
    mouse.click (shownSheet().okButton());
    ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr && ! inside().lyrics().empty(); }));

    expectLinesOnTheBursts (inside().lyrics());
    EXPECT_EQ (inside().lyrics()[2].text, "Three");
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), lrcOnTheBursts);
    const juce::String pasted = "Lyrics pasted and timed to the singing. Nudge them with Earlier and Later if they're off.";
    EXPECT_EQ (inside().notice(), pasted);

    view->resized();
    mouse.click (inside().pasteLyricsButton());
    ASSERT_TRUE (sheetShows ("Paste lyrics"));
    shownSheet().editor().setText (" \n\n  ");
    mouse.click (shownSheet().okButton());
    ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr && inside().lyrics().empty(); }));
    EXPECT_TRUE (lrcOf (song).existsAsFile());
    EXPECT_EQ (lrcOf (song).getSize(), 0);
    EXPECT_EQ (inside().lyricsView().emptyText, pasted + "\nFind them by another name, or paste them.");
}

// Lyrics from outside that are not UTF-8, from a song's LRC file and from the clipboard (whose bytes
// JUCE keeps as they came): every malformed byte reads as U+FFFD, so no copy of the text runs past it.
TEST_F (KaraokeLyricsTest, LyricsFromAFileOrTheClipboardThatAreNotUtf8AreReadStrictly)
{
    const auto bad = juce::String::charToString (0xfffd);
    const char line[] = "[00:02.00]\xe0\x88\x9a caf\xc3\xa9 \x80";
    const auto song = makeBurstSong ("Damaged", juce::String());
    ASSERT_TRUE (lrcOf (song).replaceWithData (line, sizeof (line) - 1));

    view->openSong (song);
    ASSERT_EQ (inside().page(), 2);
    ASSERT_EQ (inside().lyrics().size(), 1u);
    EXPECT_EQ (inside().lyrics()[0].text, bad + bad + bad + juce::String::fromUTF8 (" caf\xc3\xa9 ") + bad);

    const char pasted[] = "One \xc0\x80\nTwo \xf4\x90\x80\x80";
    const auto expected = "One " + bad + bad + "\nTwo " + bad + bad + bad + bad;
    juce::SystemClipboard::copyTextToClipboard (juce::String::fromUTF8 (pasted, (int) sizeof (pasted) - 1));

    mouse.click (inside().pasteLyricsButton());
    ASSERT_TRUE (sheetShows ("Paste lyrics"));
    EXPECT_EQ (shownSheet().editor().getText(), expected) << "filled in from the clipboard";

    shownSheet().editor().selectAll();
    shownSheet().editor().paste();
    EXPECT_EQ (shownSheet().editor().getText(), expected) << "pasted into the field";
}

// Earlier and Later move every line a quarter second; the file keeps 0 for a line moved before the
// start while memory keeps its time, so moving back restores it. The shown times follow at the
// next tick without rebuilding the shown lines.
TEST_F (KaraokeLyricsTest, EarlierAndLaterMoveEveryLine)
{
    const auto song = makeBurstSong ("Moved", "[00:00.10]A\r\n[00:03.00]B\r\n");
    view->openSong (song);
    ASSERT_EQ (inside().page(), 2);
    inside().stopTimer();
    inside().tick();
    const auto* shownBefore = inside().shownLyrics().data();

    for (int i = 0; i < 4; ++i)
        mouse.click (inside().earlierButton());

    EXPECT_NEAR (inside().lyrics()[0].time, -0.9, 1e-9);
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), "[00:00.00]A\r\n[00:02.00]B\r\n");
    EXPECT_EQ (inside().notice(), "Lyrics moved earlier.");

    inside().tick();
    EXPECT_EQ (inside().shownLyrics().data(), shownBefore) << "not rebuilt";
    EXPECT_NEAR (inside().shownLyrics()[1].time, 2.0, 1e-9);

    for (int i = 0; i < 4; ++i)
        mouse.click (inside().laterButton());

    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), "[00:00.10]A\r\n[00:03.00]B\r\n");
    EXPECT_EQ (inside().notice(), "Lyrics moved later.");
}

// A lookup started on one song and delivered after another opened leaves the other alone.
TEST_F (KaraokeLyricsTest, ALateLookupLeavesTheNextSongAlone)
{
    holdAnswers = true;
    answerWith ("[" + resultJson (songSeconds, onTheBursts, {}) + "]");

    const auto first = makeBurstSong ("First");
    const auto second = makeBurstSong ("Second", "[00:01.00]Second's own\r\n");
    const auto secondBytes = bytesOf (lrcOf (second));

    view->openSong (first);
    ASSERT_TRUE (inside().lookingForLyrics());
    ASSERT_TRUE (pumpUntil ([this] { return ! server->getRequests().empty(); }));

    view->openSong (second);
    ASSERT_EQ (inside().session()->folder.folder, second);
    holdAnswers = false;
    ASSERT_TRUE (pumpUntil ([this] { return inside().pendingJobs() == 0; }, 60000));

    EXPECT_EQ (bytesOf (lrcOf (second)), secondBytes);
    ASSERT_EQ (inside().lyrics().size(), 1u);
    EXPECT_EQ (inside().lyrics()[0].text, "Second's own");
    EXPECT_FALSE (lrcOf (first).exists());
}

// A write that fails (a full disk) keeps the old file byte for byte and the lines on screen, and
// says so instead of claiming success.
TEST_F (KaraokeLyricsTest, ALyricsFileThatCannotBeWrittenIsSaidSo)
{
    const juce::String old = "[00:01.00]Old line one\r\n[00:04.00]Old line two\r\n";
    const auto song = makeBurstSong ("Full Disk", old);
    view->openSong (song);
    ASSERT_EQ (inside().page(), 2);
    const juce::String failed = "Couldn't save the lyrics. Check there is free disk space.";

    {
        const FileSizeLimit limit (16);
        mouse.click (inside().laterButton());
    }

    EXPECT_EQ (inside().notice(), failed);
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), old);
    ASSERT_EQ (inside().lyrics().size(), 2u);
    EXPECT_NEAR (inside().lyrics()[0].time, 1.25, 1e-9);

    mouse.click (inside().pasteLyricsButton());
    ASSERT_TRUE (sheetShows ("Paste lyrics"));
    shownSheet().editor().setText ("One\nTwo\nThree\nFour");

    {
        const FileSizeLimit limit (16);
        mouse.click (shownSheet().okButton());
        ASSERT_TRUE (pumpUntil ([this] { return inside().sheet() == nullptr && inside().lyrics().size() == 4; }));
    }

    EXPECT_EQ (inside().notice(), failed);
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), old);

    // Any other cause is named as it is.
    const ReadOnlyFolder locked (song);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";
    mouse.click (inside().laterButton());
    EXPECT_EQ (inside().notice(), "Couldn't save the lyrics. " + locked.expectedError().describe());
    EXPECT_EQ (bytesOf (lrcOf (song)).toString(), old);
}
} // namespace qm::test
