#include "tests/karaoke/KaraokeTestKit.h"

#include "export/ExportSettings.h"
#include "song/SongLibrary.h"
#include "tests/plugins/PanelTestKit.h"
#include "tests/support/FakeTool.h"

#include <sys/stat.h>

namespace qm::test
{
namespace
{
/** Silence of that many minutes, as a small FLAC file made by ffmpeg. */
bool writeLongSilence (const juce::File& file, double minutes)
{
    juce::ChildProcess ffmpeg;
    return ffmpeg.start (juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo",
                                             "-t", juce::String (minutes * 60.0), "-c:a", "flac", file.getFullPathName() })
        && ffmpeg.waitForProcessToFinish (120000) && ffmpeg.getExitCode() == 0 && file.existsAsFile();
}

/** The file chooser's window on the desktop, or null. */
juce::FileChooserDialogBox* chooserWindow()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            return box;

    return nullptr;
}
} // namespace

// A dropped song shows the working page with a growing ring, then its song page: both stems at
// 44.1 kHz, two channels, 24 bits, and the three karaoke tracks. Opened again, also without the
// model, it comes from the library at once.
TEST_F (KaraokePrepareTest, ADroppedSongIsPreparedOnceAndThenOpensFromTheLibrary)
{
    const auto wav = wavSong ("Sunny Day.wav");
    const auto m4a = temp.getChildFile ("songs/Rainy Night.m4a");
    ASSERT_TRUE (encodeWithFFmpeg (wav, m4a, { "-c:a", "aac", "-b:a", "128k" }));

    for (const auto& [file, name] : { std::pair { wav, juce::String ("Sunny Day") }, std::pair { m4a, juce::String ("Rainy Night") } })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (inside().goHome());
        ASSERT_TRUE (mouse.dropFiles (*view, { 500, 400 }, { file.getFullPathName() }));
        ASSERT_TRUE (pumpUntil ([this] { return inside().working() || inside().page() == 2; }));

        if (inside().working())
        {
            EXPECT_EQ (inside().page(), 1);
            EXPECT_EQ (inside().workTitle(), "Taking the vocals out of " + name + "...");
        }

        const auto progress = waitForThePreparation();
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
        ASSERT_EQ (inside().page(), 2) << inside().notice();
        EXPECT_EQ (trackNames(), juce::StringArray ("Backing - " + name, "Original vocal - " + name, "Your vocal"));
        EXPECT_TRUE (inside().session()->track (1)->isMuted());
        EXPECT_EQ (inside().lyricsQuery(), name);
        EXPECT_TRUE (editOf (songDir (name)).existsAsFile());

        for (const auto* stem : { " (backing).wav", " (vocals).wav" })
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            const std::unique_ptr<juce::AudioFormatReader> reader (
                formats.createReaderFor (songDir (name).getChildFile ("Audio/" + name + stem)));
            ASSERT_NE (reader, nullptr) << stem;
            EXPECT_EQ (reader->sampleRate, 44100.0);
            EXPECT_EQ (reader->numChannels, 2u);
            EXPECT_EQ (reader->bitsPerSample, 24u);
        }
    }

    // Again, and again without the model: straight to the song page, no job.
    for (const bool withModel : { true, false })
    {
        SCOPED_TRACE (withModel ? "with the model" : "without the model");

        if (! withModel)
            ASSERT_TRUE (VocalSeparator::modelFile().deleteFile());

        ASSERT_TRUE (inside().goHome());
        view->openSong (wav);
        EXPECT_FALSE (inside().working());
        ASSERT_EQ (inside().page(), 2);
        EXPECT_EQ (inside().session()->folder.folder, songDir ("Sunny Day"));
    }
}

// The song's name comes from its title tag or its file name, cleaned and made safe; the lyrics are
// searched with the artist in front of the cleaned title. A WAV tagged by ffmpeg has its artist
// first, of odd length here, with a pad byte after it.
TEST_F (KaraokePrepareTest, TheSongIsNamedFromItsTitleOrFileName)
{
    struct Case
    {
        const char* file;
        juce::StringPairArray tags;
        juce::String name, query;
        bool taggedByFFmpeg = false;    // tags named as ffmpeg names them
    };

    const auto tags = [] (const char* titleKey, const char* title, const char* artistKey, const char* artist)
    {
        juce::StringPairArray t;

        if (title != nullptr)  t.set (titleKey, title);
        if (artist != nullptr) t.set (artistKey, artist);

        return t;
    };

    const juce::String longName = juce::String::repeatedString ("Longer ", 15).trim();
    const std::vector<Case> cases {
        { "Plain Song.wav", {}, "Plain Song", "Plain Song" },
        { "03 - Sunny_Day (Official Video) HD.wav", {}, "Sunny Day", "Sunny Day" },
        { "Tagged.wav", tags ("INAM", "Real Title [Remastered]", "IART", "The Band"), "Real Title", "The Band Real Title" },
        { "Only Artist.wav", tags ("INAM", nullptr, "IART", "Someone"), "Only Artist", "Someone Only Artist" },
        { "Emptied.wav", tags ("INAM", "(Lyrics)", "IART", "Solo"), "Emptied", "Solo" },
        { "(Official Video).wav", {}, "(Official Video)", "" },
        { "Unsafe.wav", tags ("INAM", "AC/DC: Back?", "IART", nullptr), "AC-DC- Back-", "AC/DC: Back?" },
        { "Long.wav", tags ("INAM", longName.toRawUTF8(), "IART", nullptr), longName, longName },
        { "Vorbis.ogg", tags ("id3title", "Ogg Title", "id3artist", "Ogg Band"), "Ogg Title", "Ogg Band Ogg Title" },
        { "Lantern.wav", tags ("title", "Blue Lantern", "artist", "Ada Rook"), "Blue Lantern", "Ada Rook Blue Lantern", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto file = temp.getChildFile ("songs").getChildFile (c.file);
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        const auto written = c.taggedByFFmpeg ? file.getSiblingFile ("untagged.wav") : file;
        written.deleteFile();

        {
            std::unique_ptr<juce::AudioFormat> format;

            if (file.hasFileExtension ("ogg")) format = std::make_unique<juce::OggVorbisAudioFormat>();
            else                               format = std::make_unique<juce::WavAudioFormat>();

            auto out = written.createOutputStream();
            ASSERT_NE (out, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), 44100.0, 2, 16,
                                                                                      c.taggedByFFmpeg ? juce::StringPairArray() : c.tags, 0));
            ASSERT_NE (writer, nullptr);
            out.release();
            const auto audio = songAudio (1.0);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }

        if (c.taggedByFFmpeg)
        {
            juce::StringArray arguments { "-c", "copy" };

            for (const auto& key : c.tags.getAllKeys())
                arguments.addArray ({ "-metadata", key + "=" + c.tags[key] });

            ASSERT_TRUE (encodeWithFFmpeg (written, file, arguments));
        }

        view->openSong (file);
        ASSERT_TRUE (inside().working());
        EXPECT_EQ (inside().workTitle(), "Taking the vocals out of " + c.name + "...");
        EXPECT_EQ (inside().lyricsQuery(), c.query);
        mouse.click (inside().cancelButton());
        waitForThePreparation();
    }
}

// Titles in letters of four bytes, from a tag of 80 and a file's name of 61: the song's folder, its
// stems, a take and its export are named with as much of the title as fits the disk, and the song
// page, the library and a reopened song keep the whole title.
TEST_F (KaraokePrepareTest, ATitleTooLongInBytesForItsNamesIsPreparedSungAndExported)
{
    const auto notes = [] (int n) { return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar) 0x1F3B5), n); };
    struct Case { juce::String file, tag, title; };
    const Case cases[] { { "Tagged.wav", notes (80), notes (80) }, { notes (61) + ".wav", {}, notes (61) } };
    const auto name = notes (songFolder::longestMadeName / 4);
    exportFolder().deleteRecursively();
    device().setInputSignal (0, [] (juce::int64 i) { return 0.5f * (float) std::sin ((double) i * 0.05); });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getNumBytesAsUTF8());
        const auto file = temp.getChildFile ("songs").getChildFile (c.file);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        {
            juce::StringPairArray tags;

            if (c.tag.isNotEmpty())
                tags.set ("INAM", c.tag);

            auto out = file.createOutputStream();
            ASSERT_NE (out, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 2, 16, tags, 0));
            ASSERT_NE (writer, nullptr);
            out.release();
            const auto audio = songAudio (3.0);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
        }

        ASSERT_TRUE (inside().goHome());
        view->openSong (file);
        EXPECT_EQ (inside().workTitle(), "Taking the vocals out of " + c.title + "...");
        waitForThePreparation();
        ASSERT_EQ (inside().page(), 2) << inside().notice();
        EXPECT_EQ (inside().session()->folder.folder, songDir (name));
        EXPECT_EQ (inside().songTitle(), c.title);
        EXPECT_TRUE (songDir (name).getChildFile ("Audio/" + name + " (backing).wav").existsAsFile());

        EXPECT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (inside().session()->isRecording()) << inside().notice();

        for (int done = 0; done < 48000; done += 12000)
        {
            device().pumpSamples (12000);
            pumpMessageLoop (30);
        }

        EXPECT_TRUE (mouse.key (*view, juce::KeyPress ('r', {}, 'r')));
        ASSERT_TRUE (pumpUntil ([this] { return inside().notice().contains ("kept."); }, 20000)) << inside().notice();

        view->exportSong();
        ASSERT_TRUE (pumpUntil ([this] { inside().tick(); return inside().pendingJobs() == 0; }, 120000));
        EXPECT_EQ (inside().lastExport(), exportFolder().getChildFile (name + " (karaoke).mp3")) << inside().notice();
        EXPECT_GT (inside().lastExport().getSize(), 0);

        ASSERT_TRUE (inside().goHome());
        const auto listed = songLibrary::list (karaokeFolder());
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed[0].name, c.title);
        view->openSong (songDir (name));
        EXPECT_EQ (inside().songTitle(), c.title);

        ASSERT_TRUE (inside().goHome());
        ASSERT_TRUE (songDir (name).deleteRecursively());
    }

    exportFolder().deleteRecursively();
}

// Whatever ends a preparation early brings the home page back and leaves no folder behind.
TEST_F (KaraokePrepareTest, AFailedOrCancelledPreparationLeavesNothing)
{
    const auto pipe = temp.getChildFile ("songs/x.mp3");
    pipe.getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto notAudio = temp.getChildFile ("songs/Not Audio.mp3");
    ASSERT_TRUE (notAudio.replaceWithText ("no sound in here"));
    const auto tooLong = temp.getChildFile ("songs/Too Long.flac");
    ASSERT_TRUE (writeLongSilence (tooLong, 20.5));
    const auto long10 = temp.getChildFile ("songs/Ten Minutes.flac");
    ASSERT_TRUE (writeLongSilence (long10, 10.0));

    struct Case
    {
        const char* name;
        juce::File file;
        std::function<void()> before;
        bool cancel;
        juce::String notice;     // what the notice starts with; empty: no notice
    };

    const auto model = VocalSeparator::modelFile();
    const std::vector<Case> cases {
        { "the model is missing", wavSong ("Missing Model.wav"), [model] { model.deleteFile(); }, false, "Install the Vocal remover in Setup to take the vocals out of songs." },
        { "cancelled", long10, {}, true, {} },
        { "the model fails", wavSong ("Bad Model.wav"), [model] { writeStandInModel (model, { 0.1f, 0.2f, 0.3f, 0.8f }, "wrong"); },
          false, "Couldn't take the vocals out: " },
        { "no format reads it", notAudio, {}, false, "Couldn't take the vocals out: " },
        { "a named pipe", pipe, {}, false, "Couldn't take the vocals out: " },
        { "over 20 minutes", tooLong, {}, false, "Couldn't take the vocals out: That song is over 20 minutes long." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeStandInModel (model));

        if (c.before)
            c.before();

        view->showNotice ("an earlier notice");
        view->openSong (c.file);

        if (c.cancel)
        {
            ASSERT_TRUE (inside().working());
            mouse.click (inside().cancelButton());
        }

        waitForThePreparation();
        // The home page comes back at once; the job clears its folder away when it has stopped.
        ASSERT_TRUE (pumpUntil ([this] { inside().tick(); return inside().pendingJobs() == 0; }, 120000));
        EXPECT_EQ (inside().page(), 0);
        EXPECT_TRUE (c.notice.isEmpty() ? inside().notice().isEmpty() : inside().notice().startsWith (c.notice)) << inside().notice();
        EXPECT_TRUE (fileNamesIn (karaokeFolder()).isEmpty()) << fileNamesIn (karaokeFolder()).joinIntoString (", ");
    }
}

// Without the vocal model a song gets one plain sentence and, under it, the way to Setup, which
// goes with the notice; no folder is made. The notice used to be the model loader's own error.
TEST_F (KaraokePrepareTest, WithoutTheModelTheNoticeLeadsToSetup)
{
    int setupOpened = 0;
    app->openSetup = [&] { ++setupOpened; };
    ASSERT_TRUE (VocalSeparator::modelFile().deleteFile());

    view->openSong (wavSong ("No Model.wav"));
    EXPECT_EQ (inside().notice(), "Install the Vocal remover in Setup to take the vocals out of songs.");
    ASSERT_TRUE (inside().noticeButton().isShowing());
    EXPECT_EQ (inside().noticeButton().getButtonText(), "Open Setup");
    EXPECT_TRUE (fileNamesIn (karaokeFolder()).isEmpty());

    mouse.click (inside().noticeButton());
    EXPECT_EQ (setupOpened, 1);
    EXPECT_TRUE (inside().notice().isEmpty());
    EXPECT_FALSE (inside().noticeButton().isVisible());

    // Another notice takes the button away with the sentence.
    view->openSong (wavSong ("No Model.wav"));
    ASSERT_TRUE (inside().noticeButton().isShowing());
    view->showNotice ("Something else.");
    EXPECT_FALSE (inside().noticeButton().isVisible());
}

// A folder already named like the new song is replaced only when it holds what an interrupted
// preparation leaves; anything else of that name stays as it was, with a notice.
TEST_F (KaraokePrepareTest, AFolderOfTheSameNameIsReplacedOnlyWhenItIsAnInterruptedPreparation)
{
    const auto song = wavSong ("Same Name.wav");
    const auto dir = songDir ("Same Name");
    const auto audio = dir.getChildFile ("Audio");
    const juce::String kept = "There's already a folder called \"Same Name\" in your karaoke library. Rename or move it, then try again.";

    struct Case
    {
        const char* name;
        std::function<void()> make;
        bool replaced;
    };

    const std::vector<Case> cases {
        { "interrupted", [&] { audio.getChildFile ("Same Name (backing).wav").replaceWithText ("half");
                               audio.getChildFile (".Same Name (vocals).wav.1f2e.partial").replaceWithText ("half"); }, true },
        { "empty", [] {}, true },
        { "a take", [&] { audio.getChildFile ("Same Name (backing).wav").replaceWithText ("half");
                          audio.getChildFile ("Your vocal_Take_1.wav").replaceWithText ("sung"); }, false },
        { "an edit without stems", [&] { editOf (dir).replaceWithText ("<EDIT/>"); }, false },
        { "something beside Audio", [&] { dir.getChildFile ("notes.txt").replaceWithText ("mine"); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (inside().goHome());
        dir.deleteRecursively();
        ASSERT_TRUE (audio.createDirectory());
        c.make();
        const auto before = fileNamesIn (audio);

        view->openSong (song);
        waitForThePreparation();

        if (c.replaced)
        {
            EXPECT_EQ (inside().page(), 2) << inside().notice();
        }
        else
        {
            EXPECT_EQ (inside().notice(), kept);
            EXPECT_EQ (inside().page(), 0);
            EXPECT_EQ (fileNamesIn (audio), before);
        }
    }

    // The open song's folder stays even when it looks interrupted: its edit and backing gone by hand.
    ASSERT_TRUE (inside().goHome());
    dir.deleteRecursively();
    view->openSong (song);
    waitForThePreparation();
    ASSERT_EQ (inside().page(), 2);
    ASSERT_TRUE (editOf (dir).deleteFile());
    ASSERT_TRUE (audio.getChildFile ("Same Name (backing).wav").deleteFile());
    view->openSong (song);
    EXPECT_EQ (inside().notice(), kept);
    EXPECT_TRUE (audio.getChildFile ("Same Name (vocals).wav").existsAsFile());
}

// When the new song's tracks cannot be made, nothing is saved and the folder goes, so a retry
// prepares the song again instead of refusing it for ever.
TEST_F (KaraokePrepareTest, ASetUpThatFailsLeavesNoHalfSong)
{
    struct TwoTracks : public ProgramLimitsBehaviour
    {
        EditLimits getEditLimits() override     { return { 2, 1500, 12, 32, 24 }; }
    };

    view.reset();
    app.reset();
    engine = makeProgramEngine (temp.getChildFile ("small-engine"), std::make_unique<TwoTracks>());
    app = std::make_unique<AppContext> (*engine, *settings);
    makeView();

    const auto song = wavSong ("No Room.wav");

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        SCOPED_TRACE (attempt);
        view->openSong (song);
        ASSERT_TRUE (inside().working());
        waitForThePreparation();
        EXPECT_EQ (inside().page(), 0);
        EXPECT_EQ (inside().notice(), "Couldn't open No Room.");
        EXPECT_FALSE (songDir ("No Room").exists());
    }
}

// Drops: the first file with a song's extension is opened, other files alone are refused, and the
// outline shows while files hover.
TEST_F (KaraokePrepareTest, DropsOpenTheFirstSongFile)
{
    const auto song = wavSong ("Dropped.wav");
    const auto text = temp.getChildFile ("songs/readme.txt");
    ASSERT_TRUE (text.replaceWithText ("words"));

    EXPECT_FALSE (view->isInterestedInFileDrag ({ text.getFullPathName() }));
    EXPECT_TRUE (view->isInterestedInFileDrag ({ text.getFullPathName(), temp.getChildFile ("x.MP3").getFullPathName() }));
    EXPECT_FALSE (mouse.dropFiles (*view, { 500, 400 }, { text.getFullPathName() }));

    view->fileDragEnter ({ song.getFullPathName() }, 10, 10);
    EXPECT_TRUE (inside().dropHover());
    view->fileDragExit ({ song.getFullPathName() });
    EXPECT_FALSE (inside().dropHover());

    ASSERT_TRUE (mouse.dropFiles (*view, { 500, 400 }, { text.getFullPathName(), song.getFullPathName() }));
    ASSERT_TRUE (pumpUntil ([this] { return inside().working() || inside().page() == 2; }));
    waitForThePreparation();
    ASSERT_EQ (inside().page(), 2) << inside().notice();
    EXPECT_EQ (inside().session()->folder.folder, songDir ("Dropped"));
}
// The chooser asks for a song in the downloads folder and shows only song files; a song chosen
// while another is prepared does nothing, one chosen after it is prepared.
TEST_F (KaraokePrepareTest, TheChooserOffersSongFilesFromTheDownloads)
{
    ASSERT_TRUE (knownFolders::downloads().createDirectory());
    // The first takes long enough to still be prepared when the second is chosen.
    const auto first = temp.getChildFile ("songs/First Choice.flac"), second = wavSong ("Second Choice.wav");
    ASSERT_TRUE (writeLongSilence (first, 10.0));

    const auto choose = [this] (const juce::File& file)
    {
        view->chooseSong();     // the window's menu offers it on every page
        juce::FileChooserDialogBox* box = nullptr;
        ASSERT_TRUE (pumpUntil ([&] { return (box = chooserWindow()) != nullptr && box->isShowing(); }));
        EXPECT_EQ (box->getName(), "Choose a song to sing");

        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), knownFolders::downloads());

        for (const auto* name : { "a.mp3", "b.M4A", "c.aac", "d.wav", "e.aif", "f.aiff", "g.flac", "h.caf", "i.ogg" })
            EXPECT_TRUE (browser->isFileSuitable (juce::File ("/music").getChildFile (name))) << name;

        for (const auto* name : { "notes.txt", "song.mp4", "cover.jpg" })
            EXPECT_FALSE (browser->isFileSuitable (juce::File ("/music").getChildFile (name))) << name;

        // The file name typed and Return pressed, as a user picks a file by name.
        browser->setRoot (file.getParentDirectory());
        auto* fileName = findChild<juce::TextEditor> (*browser);
        ASSERT_NE (fileName, nullptr);
        fileName->setText (file.getFileName());
        fileName->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return fileName->hasKeyboardFocus (false); }, 10000));
        mouse.key (*fileName, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (pumpUntil ([] { return chooserWindow() == nullptr; }));
        pumpMessageLoop (20);
    };

    mouse.click (inside().chooseButton());
    ASSERT_TRUE (pumpUntil ([] { return chooserWindow() != nullptr; }));
    chooserWindow()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([] { return chooserWindow() == nullptr; }));
    EXPECT_EQ (inside().page(), 0) << "cancelled: nothing";

    choose (first);
    ASSERT_TRUE (inside().working());
    EXPECT_EQ (inside().workTitle(), "Taking the vocals out of First Choice...");

    choose (second);
    ASSERT_TRUE (inside().working());
    EXPECT_EQ (inside().workTitle(), "Taking the vocals out of First Choice...");
    mouse.click (inside().cancelButton());
    waitForThePreparation();
    EXPECT_FALSE (songDir ("Second Choice").exists());

    choose (second);
    waitForThePreparation();
    ASSERT_EQ (inside().page(), 2) << inside().notice();
    EXPECT_EQ (inside().session()->folder.folder, songDir ("Second Choice"));
}

// A chip prepares its file, and goes once the song is in the library.
TEST_F (KaraokePrepareTest, AChipPreparesItsFile)
{
    const auto file = knownFolders::downloads().getChildFile ("Chip Song.wav");
    ASSERT_TRUE (knownFolders::downloads().createDirectory());
    ASSERT_TRUE (writeWav (file, songAudio (2.0), 44100.0, 16));
    inside().refreshHome();
    ASSERT_EQ (inside().chips().size(), 1);

    mouse.click (*inside().chips().getFirst());
    ASSERT_TRUE (pumpUntil ([this] { return inside().working() || inside().page() == 2; }));
    waitForThePreparation();
    ASSERT_EQ (inside().page(), 2) << inside().notice();
    EXPECT_EQ (inside().session()->folder.folder, songDir ("Chip Song"));

    ASSERT_TRUE (inside().goHome());
    inside().refreshHome();
    EXPECT_TRUE (inside().chips().isEmpty());
}

// A file whose name is longer than a song folder's keeps its chip once prepared (the folder's name
// is cut short), and the chip then opens the prepared song.
TEST_F (KaraokePrepareTest, ALongNamedFileKeepsItsChipOncePrepared)
{
    const auto longName = juce::String ("Long ") + juce::String::repeatedString ("Song ", 48) + "End";
    const auto file = knownFolders::downloads().getChildFile (longName + ".wav");
    ASSERT_TRUE (knownFolders::downloads().createDirectory());
    ASSERT_TRUE (writeWav (file, songAudio (2.0), 44100.0, 16));
    inside().refreshHome();
    ASSERT_EQ (inside().chips().size(), 1);

    mouse.click (*inside().chips().getFirst());
    ASSERT_TRUE (pumpUntil ([this] { return inside().working() || inside().page() == 2; }));
    waitForThePreparation();
    ASSERT_EQ (inside().page(), 2) << inside().notice();
    const auto prepared = inside().session()->folder.folder;
    EXPECT_EQ (prepared.getFileNameWithoutExtension(), longName.substring (0, 199)) << "cut at 200 bytes, where a space ends it";
    EXPECT_EQ (inside().songTitle(), longName);

    ASSERT_TRUE (inside().goHome());
    inside().refreshHome();
    ASSERT_EQ (inside().chips().size(), 1);
    mouse.click (*inside().chips().getFirst());
    ASSERT_TRUE (pumpUntil ([this] { return inside().page() == 2; }));
    EXPECT_EQ (inside().session()->folder.folder, prepared);
    EXPECT_EQ (karaokeFolder().findChildFiles (juce::File::findDirectories, false).size(), 1);
}

// The home page looks at the library again every 151 ticks on a job thread, and a press on a chip
// or a row that a look lands under still acts: the chip stays the same chip, and the row opens the
// song that was pressed even when the rows have moved. A chip made anew lost the press.
TEST_F (KaraokePrepareTest, PressesOnTheHomePageSurviveALookAtTheLibrary)
{
    inside().stopTimer();
    const auto older = makeSong ("Older");
    ASSERT_TRUE (editOf (older).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    const auto newer = makeSong ("Newer");
    ASSERT_TRUE (editOf (newer).setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    const auto file = knownFolders::downloads().getChildFile ("Chip Song.wav");
    ASSERT_TRUE (knownFolders::downloads().createDirectory());
    ASSERT_TRUE (writeWav (file, songAudio (2.0), 44100.0, 16));

    // The ticks' look runs as a job; the message thread only shows its answer.
    const auto added = makeSong ("Added");
    for (int tick = 0; tick <= 150; ++tick)
        inside().tick();

    EXPECT_EQ (inside().pendingJobs(), 1u);
    EXPECT_EQ (inside().libraryList().songs.size(), 0u) << "not yet shown";
    ASSERT_TRUE (pumpUntil ([&] { inside().tick(); return inside().libraryList().songs.size() == 3; }));
    ASSERT_EQ (inside().chips().size(), 1);
    ASSERT_TRUE (added.deleteRecursively());
    inside().refreshHome();
    ASSERT_EQ (inside().libraryList().songs.size(), 2u);
    EXPECT_EQ (inside().libraryList().songs[1].folder, older);

    // A row pressed, the rows reordered under the press, released: the pressed song opens.
    auto& list = inside().libraryList();
    mouse.down (list, { 200, 90 });
    ASSERT_TRUE (editOf (older).setLastModificationTime (juce::Time::getCurrentTime()));
    inside().refreshHome();
    ASSERT_EQ (list.songs[0].folder, older);
    mouse.up (list, { 200, 90 });
    ASSERT_EQ (inside().page(), 2);
    EXPECT_EQ (inside().session()->folder.folder, older);

    // A chip pressed and a look at the library before the release: the click still prepares the file.
    ASSERT_TRUE (inside().goHome());
    inside().refreshHome();
    ASSERT_EQ (inside().chips().size(), 1);
    auto* chip = inside().chips().getFirst();
    mouse.down (*chip, chip->getLocalBounds().getCentre());
    inside().refreshHome();
    ASSERT_EQ (inside().chips().getFirst(), chip);
    mouse.up (*chip, chip->getLocalBounds().getCentre());
    EXPECT_TRUE (pumpUntil ([this] { return inside().working() || inside().page() == 2; }));
}

// Pictures of the home page with its library and chips, and of the link sheet, for people to look at.
TEST_F (KaraokePrepareTest, HomeAndLinkScreenshots)
{
    for (const auto* name : { "Golden Hour", "Midnight Train", "Paper Planes" })
        makeSong (name);

    for (const auto* name : { "Blue Skies.mp3", "Night Drive.m4a" })
    {
        const auto file = knownFolders::downloads().getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("audio");
    }

    inside().refreshHome();
    saveScreenshot (*view, "karaoke-home-library.png");

    const FakeTool tool;
    settings->setValue ("youtubeAgreed", true);
    juce::SystemClipboard::copyTextToClipboard ("https://youtu.be/dQw4w9WgXcQ");
    view->pasteLink();
    ASSERT_TRUE (sheetShows ("Sing a song from a link"));
    saveScreenshot (*view, "karaoke-link-sheet.png");
}
} // namespace qm::test
