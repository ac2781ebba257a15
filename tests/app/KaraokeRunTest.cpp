#include <gtest/gtest.h>

#include "engine/model/AudioTrack.h"
#include "engine/model/WaveAudioClip.h"
#include "prep/Lrc.h"
#include "prep/VocalSeparator.h"
#include "export/Loudness.h"
#include "song/KaraokeTakes.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/RunningProgram.h"
#include "tests/app/TakeRounds.h"
#include "tests/support/BusyLoad.h"
#include "tests/support/FakeTool.h"
#include "tests/support/JackToneClient.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhisperModelFile.h"
#include "tests/support/XdndSource.h"

#include <iostream>
#include <sys/stat.h>

namespace qm::test
{
namespace
{
constexpr double songSeconds = 60.0;

/** The times the generated song's singer comes in: four bursts early in the song. */
constexpr double burstTimes[] = { 3.0, 9.0, 15.0, 21.0 };

/** A stereo 44.1 kHz song: a quiet pad with a loud sung burst at each burst time. */
juce::AudioBuffer<float> burstSong (double seconds = songSeconds)
{
    const int rate = 44100, n = (int) (seconds * rate);
    juce::AudioBuffer<float> song (2, n);

    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const bool singing = std::any_of (std::begin (burstTimes), std::end (burstTimes), [t] (double b) { return t >= b && t < b + 0.8; });
        const auto s = (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);

        for (int ch = 0; ch < 2; ++ch)
            song.setSample (ch, i, singing ? 0.5f * s : 0.005f * s);
    }

    return song;
}

/** The synced lyrics the service knows, 2 s later than the singing. */
juce::String lyricsTwoSecondsLate()
{
    juce::String lrc;
    const char* words[] = { "One", "Two", "Three", "Four" };

    for (size_t i = 0; i < std::size (burstTimes); ++i)
    {
        const auto t = burstTimes[i] + 2.0;
        lrc << "[" << juce::String ((int) t / 60).paddedLeft ('0', 2) << ":" << juce::String (std::fmod (t, 60.0), 2).paddedLeft ('0', 5) << "]"
            << words[i] << "\n";
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("trackName", "Burst Song");
    result->setProperty ("artistName", "The Pads");
    result->setProperty ("duration", songSeconds);
    result->setProperty ("syncedLyrics", lrc);
    return "[" + juce::JSON::toString (juce::var (result), true) + "]";
}

/** What the singer sings into the microphone: 5 s of a 330 Hz tone at 0.4, at the server's rate. */
juce::AudioBuffer<float> sung (double rate)
{
    juce::AudioBuffer<float> voice (1, (int) (5.0 * rate));

    for (int i = 0; i < voice.getNumSamples(); ++i)
        voice.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 330.0 * i / rate));

    return voice;
}

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, true, pattern);
}

/** Stage times for the report. */
struct Stages
{
    double last = juce::Time::getMillisecondCounterHiRes();

    void done (const char* stage)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        std::cout << "[ timing ] " << stage << ": " << juce::roundToInt (now - last) << " ms" << std::endl;
        last = now;
    }
};
} // namespace

/** A private home in which everything Setup installs is in place (the stand-in vocal model, a
    stand-in downloader), the engine's saved device is the test run's JACK server, and the lyrics
    service is a local one that knows the song. */
class KaraokeRun : public ::testing::Test
{
protected:
    ProgramLocks locks;
    JackToneClient singer { "qm-karaoke-singer" };
    TempFolder temp;
    const juce::File home = temp.getChildFile ("home");
    const juce::File data = home.getChildFile (".local/share/Quillmere");
    juce::StringPairArray environment = privateHome (home);
    std::unique_ptr<FakeTool> downloader;
    /** What the service answers; set before the program starts. */
    juce::String answer = lyricsTwoSecondsLate();
    LocalHttpServer lyricsService { [this] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::text (answer, 200, "application/json"); } };

    void SetUp() override
    {
        if (! singer.isRunning())
            GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

        ASSERT_TRUE (data.getChildFile ("Models").createDirectory());
        ASSERT_TRUE (writeStandInModel (data.getChildFile ("Models").getChildFile (VocalSeparator::modelFileName)));
        downloader = std::make_unique<FakeTool> (data.getChildFile ("Tools/yt-dlp"));
        ASSERT_TRUE (chooseJack (home));
        environment.set ("QM_LYRICS_SERVICE_FOR_TESTING", lyricsService.getBaseUrl());
    }

    /** The program's karaoke window as it is now, found among the program's own windows each time, so
        that no click, key or drop goes to a window id found earlier. 0 when none shows. */
    static Window karaokeIn (RunningProgram& program, int timeoutMs = 5000)
    {
        return program.waitForWindowNamed ("Quillmere Karaoke", timeoutMs);
    }

    /** Twenty rounds of takes on a machine loaded with three busy processes a core, started by the
        record button and R and ended by those and Space, then two holds of R; the counts and the
        audio server's missed cycles are reported under the label. Every press finds the window afresh. */
    /** Twenty rounds of takes under the busy load, then a held R twice; the number of rounds after
        which `during` still held (all of them without one). */
    int roundsOnABusyMachine (RunningProgram& program, const juce::File& songDir, const juce::String& label,
                              const std::function<bool()>& during = {})
    {
        const auto edit = songDir.getChildFile ("Song.quillmereedit");
        const auto key = [&program] (const char* name) -> std::function<void()>
        {
            return [&program, name]
            {
                const auto id = windowId (karaokeIn (program));
                runXdotool ({ "windowfocus", id, "key", "--window", id, name });
            };
        };
        const TakeRounds::Press recordButton { "the record button", [&program] { program.click (karaokeIn (program), { 152, 638 }); } };
        const TakeRounds::Press starts[] { recordButton, { "R", key ("r") } };
        const TakeRounds::Press ends[] { recordButton, { "R", key ("r") }, { "Space", key ("space") } };

        TakeRounds rounds;
        rounds.folder = songDir.getChildFile ("Audio");
        rounds.pattern = "*_Take_*.wav";
        rounds.kept = [edit] (const juce::File& take) { return edit.loadFileAsString().contains (take.getFileName()); };
        rounds.secondsMissed = [this] { return singer.getSecondsMissed(); };

        BusyLoad load;
        const auto xrunsBefore = singer.getXruns();
        int roundsDuring = 0;

        for (int i = 0; i < 20; ++i)
        {
            rounds.run (starts[i % 2], ends[i % 3]);
            roundsDuring += during == nullptr || during() ? 1 : 0;
        }

        std::cout << "[ rounds ] " << label << ": " << rounds.summary() << "; the server missed " << singer.getXruns() - xrunsBefore
                  << " cycles; " << roundsDuring << " rounds ended while it went on" << std::endl;
        EXPECT_TRUE (rounds.allGood()) << rounds.summary();

        rounds.holdTwice (karaokeIn (program), "r");
        return roundsDuring;
    }

    /** Clicks the start window's Karaoke card until the karaoke window shows. */
    static Window openKaraoke (RunningProgram& program)
    {
        const auto start = program.waitForWindow (60000);

        if (start == 0 || program.windowName (start) != "Quillmere")
            return 0;

        Window karaoke = 0;

        for (int attempt = 0; attempt < 12 && karaoke == 0; ++attempt)
        {
            program.click (start, { 627, 330 });
            karaoke = program.waitForWindowNamed ("Quillmere Karaoke", 5000);
        }

        return karaoke;
    }

    /** Drops the file into the window; a drop that comes before the window answers is made again. */
    /** Drops the file onto the window, found again for each try. */
    static bool drop (const std::function<Window()>& window, const juce::File& file)
    {
        XdndSource drag;

        for (int attempt = 0; attempt < 12; ++attempt)
            if (drag.dropFiles (window(), { 550, 400 }, { file.getFullPathName() }, 5000))
                return true;

        return false;
    }

    /** Starts the program, opens Karaoke and drops the burst song into it; the window once the song
        page shows the song with its stems and its looked-up lyrics. */
    Window openPreparedSong (RunningProgram& program, const juce::File& songDir)
    {
        const auto songFile = temp.getChildFile ("Burst Song.wav");

        if (! writeWav (songFile, burstSong(), 44100.0, 16))
            return 0;

        if (openKaraoke (program) == 0)
            return 0;

        if (const auto sized = reachesWidth (program, [&program] { return karaokeIn (program); }, 1100, 120000); ! sized)
        {
            ADD_FAILURE() << sized.message();
            return 0;
        }

        if (! drop ([&program] { return karaokeIn (program); }, songFile))
            return 0;

        const auto lrc = songDir.getChildFile ("Lyrics.lrc");
        return pumpUntil ([&] { return lrc.existsAsFile(); }, 300000) ? karaokeIn (program) : 0;
    }

    /** Presses keys (xdotool's names) in the window, which takes the keyboard focus first. */
    static bool keys (Window window, const juce::StringArray& names)
    {
        juce::StringArray args { "windowfocus", "--sync", windowId (window), "key", "--window", windowId (window), "--delay", "60" };
        args.addArray (names);
        return runXdotool (args);
    }

    static bool typeText (Window window, const juce::String& text)
    {
        return runXdotool ({ "windowfocus", "--sync", windowId (window), "type", "--window", windowId (window), "--delay", "30", text });
    }

    static int closeAndWait (RunningProgram& program, Window window)
    {
        int code = -1;

        for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
        {
            program.askToClose (window);
            code = program.waitForExit (5000);
        }

        return code;
    }
};

// The karaoke road as a new user takes it with the real program: start, open Karaoke, drop a song,
// watch it separated, get its lyrics, sing two takes and close.
TEST_F (KaraokeRun, DropSeparateLyricsAndTwoTakes)
{
    const auto songFile = temp.getChildFile ("Burst Song.wav");
    ASSERT_TRUE (writeWav (songFile, burstSong(), 44100.0, 16));

    const auto programInputsBefore = singer.portsMatching ("^Quillmere.*:in_1$", 0);
    Stages stages;
    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());

    // 1. Karaoke from the start window, without Setup: everything Setup installs is in place.
    ASSERT_NE (openKaraoke (program), 0u);
    // Found afresh each time: under load the window first found can go while one of the same name stays.
    const auto karaoke = [&program] { return karaokeIn (program); };
    EXPECT_EQ (program.waitForWindowNamed ("Quillmere Setup", 100), 0u) << "Setup stayed closed";
    stages.done ("karaoke window");
    ASSERT_TRUE (reachesWidth (program, karaoke, 1100, 120000));
    program.saveWindowShot (karaoke(), "karaoke-run-1-home.png");

    // 2. The dropped song is separated into the library.
    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    ASSERT_TRUE (drop (karaoke, songFile));
    ASSERT_TRUE (pumpUntil ([&] { return songDir.isDirectory(); }, 60000)) << program.windowName (karaoke());
    program.saveWindowShot (karaoke(), "karaoke-run-2-working.png");
    ASSERT_TRUE (pumpUntil ([&] { return filesIn (songDir, "*(vocals)*.wav").size() == 1 && filesIn (songDir, "*(backing)*.wav").size() == 1; }, 300000));
    stages.done ("separation");

    // 3. Its lyrics, looked up by its name and moved onto the singing.
    const auto lrc = songDir.getChildFile ("Lyrics.lrc");
    ASSERT_TRUE (pumpUntil ([&] { return lrc.existsAsFile(); }, 120000));
    stages.done ("lyrics");
    ASSERT_FALSE (lyricsService.getRequests().empty());
    EXPECT_EQ (lyricsService.getRequests().front().getParameter ("q"), "Burst Song");
    const auto lines = lyrics::parseLrc (lrc.loadFileAsString());
    ASSERT_EQ (lines.size(), std::size (burstTimes));

    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NEAR (lines[i].time, burstTimes[i], 0.02) << lines[i].text;

    program.saveWindowShot (karaoke(), "karaoke-run-3-song.png");

    // 4. Two takes, each 5 s of singing into the program's input.
    juce::String programInput;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (const auto& port : singer.portsMatching ("^Quillmere.*:in_1$", 0))
            if (! programInputsBefore.contains (port))
                programInput = port;

        return programInput.isNotEmpty();
    }, 30000));
    singer.play ({});   // silent until the singing
    ASSERT_TRUE (singer.connect (singer.port ("tone"), programInput));
    const auto voice = sung (singer.getSampleRate());
    const juce::Point<int> recordButton { 152, 638 };
    const auto audio = songDir.getChildFile ("Audio");
    const auto edit = songDir.getChildFile ("Song.quillmereedit");

    for (int take = 1; take <= 2; ++take)
    {
        SCOPED_TRACE (take);
        const auto wavsBefore = filesIn (audio, "*.wav").size();
        // The Record button: keys would need the keyboard focus, which other tests' windows take.
        program.click (karaoke(), recordButton);
        ASSERT_TRUE (pumpUntil ([&] { return filesIn (audio, "*.wav").size() > wavsBefore; }, 30000)) << "recording began";
        singer.play (voice);
        ASSERT_TRUE (pumpUntil ([&] { return ! singer.isPlayingBuffer(); }, 30000));
        program.click (karaoke(), recordButton);
        // The kept take makes the next one's empty track and saves: only then has the view
        // finished with this take, and only then does the takes panel list it.
        ASSERT_TRUE (pumpUntil ([&] { return edit.loadFileAsString().contains ("\"Your vocal - Take " + juce::String (take + 1) + "\""); }, 60000));
        stages.done ("take");
    }

    program.saveWindowShot (karaoke(), "karaoke-run-4-takes.png");

    // 5. Take 1 off; Take 2, the last one, made to sound like the record, which saves the song.
    const juce::Point<int> takeOneSwitch { 1002, 465 }, matchButton { 815, 638 }, exportButton { 997, 638 };
    // The switch saves at once. The panel lists Take 2 at the view's next tick, and until then
    // Take 1's row is not yet where it will be, so a click there may find nothing: click again.
    const auto takeOneOff = [&]
    {
        const auto saved = juce::parseXML (edit);
        return saved != nullptr && trackIn (*saved, "Your vocal").getBoolAttribute ("mute");
    };

    for (int attempt = 0; attempt < 12 && ! takeOneOff(); ++attempt)
    {
        program.click (karaoke(), takeOneSwitch);
        pumpUntil (takeOneOff, 5000);
    }

    ASSERT_TRUE (takeOneOff()) << "Take 1 switched off";

    // A button clicked before the view has caught up with the takes (its tick comes late on a
    // loaded machine) does nothing: clicked again, as a user would. While its job runs, a click
    // more starts nothing.
    const auto clickUntil = [&] (juce::Point<int> button, const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            program.click (karaoke(), button);

            if (pumpUntil (done, 60000))
                return true;
        }

        return false;
    };

    ASSERT_TRUE (clickUntil (matchButton, [&] { return edit.loadFileAsString().contains ("Matched"); })) << program.describe();
    stages.done ("sound like the record");
    program.saveWindowShot (karaoke(), "karaoke-run-5-matched.png");

    // 6. The export, into the exports folder.
    const auto exported = home.getChildFile ("Music/Quillmere Exports/Burst Song (karaoke).mp3");
    ASSERT_TRUE (clickUntil (exportButton, [&] { return exported.existsAsFile() && filesIn (home, "*.part").isEmpty(); })) << program.describe();
    stages.done ("export");
    program.saveWindowShot (karaoke(), "karaoke-run-6-exported.png");

    EXPECT_EQ (closeAndWait (program, karaoke()), 0) << temp.getChildFile ("program.log").loadFileAsString();
    stages.done ("close");

    // On disk: both stems, takes that hold what was sung, an export at the target loudness, and
    // nothing half written.
    double rate = 0.0;
    const auto mix = readAudio (exported, &rate);
    ASSERT_GT (rate, 0.0);
    EXPECT_GE (mix.getNumSamples() / rate, songSeconds - 0.05);
    const auto loudness = measureLoudness (mix, rate);
    EXPECT_NEAR (loudness.integratedLufs, -14.0, 0.5);
    EXPECT_LE (loudness.truePeakDb, -1.0);
    int takesWithTheVoice = 0;

    for (const auto& wav : filesIn (audio, "*Take*.wav"))
    {
        const auto take = readAudio (wav);

        if (take.getNumSamples() > 0 && std::abs (take.getMagnitude (0, 0, take.getNumSamples()) - 0.4f) < 0.05f)
            ++takesWithTheVoice;
    }

    EXPECT_EQ (takesWithTheVoice, 2) << filesIn (audio, "*.wav").size();

    // The saved song: the karaoke tracks with one take on each voice track.
    TempFolder storage;
    auto engine = makeProgramEngine (storage.getFolder());
    ProjectFolder opened;
    ASSERT_TRUE (songFolder::open (songDir, opened).wasOk());
    auto saved = openSession (*engine, opened);
    ASSERT_NE (saved, nullptr);
    juce::StringArray tracks, takeFiles;

    for (auto* track : saved->tracks())
    {
        tracks.add (track->getName());

        if (track->getName().startsWith ("Your vocal"))
            for (auto* clip : track->getClips())
                if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip))
                    takeFiles.add (wave->getCurrentSourceFile().getFileName());
    }

    EXPECT_EQ (tracks, (juce::StringArray { "Backing - Burst Song", "Original vocal - Burst Song", "Your vocal", "Your vocal - Take 2",
                                            "Your vocal - Take 3" })) << "with an empty next take";
    EXPECT_EQ (takeFiles.size(), 2) << takeFiles.joinIntoString ("|");

    const auto takeList = takes::list (*saved);
    ASSERT_EQ (takeList.size(), 3u);
    EXPECT_FALSE (takeList[0].audible) << takeList[0].name;
    EXPECT_TRUE (takeList[1].audible);
    EXPECT_EQ (takeList[2].end, 0.0) << "the next take is empty";

    // Only Take 2's chain carries the matched preset.
    const auto savedEdit = juce::parseXML (edit);
    ASSERT_NE (savedEdit, nullptr);
    const auto chainOf = [&savedEdit] (const juce::String& trackName)
    {
        const auto track = trackIn (*savedEdit, trackName);
        return track.hasTagName ("TRACK") ? track.toString() : juce::String();
    };

    EXPECT_TRUE (chainOf ("Your vocal - Take 2").contains ("\"Matched\""));
    EXPECT_FALSE (chainOf ("Your vocal").contains ("\"Matched\""));
    EXPECT_TRUE (chainOf ("Your vocal").isNotEmpty());
    EXPECT_TRUE (filesIn (home, "*.part").isEmpty());
}

// Closing the window while a long song is being separated quits at once: the separation stops,
// and no stem is left behind.
TEST_F (KaraokeRun, AQuitDuringALongSeparationLeavesNoStem)
{
    const auto songFile = temp.getChildFile ("Long Song.wav");
    ASSERT_TRUE (writeLongNoiseSong (songFile));

    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    ASSERT_NE (openKaraoke (program), 0u);
    // Found afresh each time: under load the window first found can go while one of the same name stays.
    const auto karaoke = [&program] { return karaokeIn (program); };

    ASSERT_TRUE (reachesWidth (program, karaoke, 1100, 120000));

    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Long Song.quillmere");
    const bool dropped = drop (karaoke, songFile);

    if (! dropped)
        program.saveWindowShot (karaoke(), "karaoke-quit-drop-refused.png");   // what the window showed instead

    ASSERT_TRUE (dropped);
    ASSERT_TRUE (pumpUntil ([&] { return songDir.isDirectory(); }, 60000));
    ASSERT_TRUE (filesIn (songDir, "*(vocals)*.wav").isEmpty()) << "still separating";

    const auto closed = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (closeAndWait (program, karaoke()), 0) << temp.getChildFile ("program.log").loadFileAsString();
    std::cout << "[ timing ] close during separation to exit: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - closed) << " ms\n";

    EXPECT_TRUE (filesIn (songDir, "*(vocals)*").isEmpty());
    EXPECT_TRUE (filesIn (songDir, "*(backing)*").isEmpty());
    EXPECT_TRUE (filesIn (home, "*.part").isEmpty());
}

// The "Paste lyrics" sheet as a user meets it: Return makes a new line, and "Use these", Escape and
// Cancel each take it away; the pasted lines are what the song keeps in "Lyrics.lrc"; the window
// closes while the sheet is up. The sheet used to redraw its shadow on every frame of the song page,
// which left no time for the keys, the clicks and the close.
TEST_F (KaraokeRun, ThePasteSheetTakesLinesAndEachWayOutClosesIt)
{
    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    const auto lrc = songDir.getChildFile ("Lyrics.lrc");
    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    ASSERT_NE (openPreparedSong (program, songDir), 0u);
    // Found afresh each time: under load the window first found can go while one of the same name stays.
    const auto karaoke = [&program] { return karaokeIn (program); };

    // The veil darkens the title strip, which nothing else on the song page changes.
    const auto titleBrightness = [&]
    {
        const auto image = program.windowImage (karaoke());
        double sum = 0.0;
        int count = 0;

        for (int y = 40; image.isValid() && y < 100; y += 3)
            for (int x = 20; x < 260; x += 3, ++count)
                sum += image.getPixelAt (x, y).getBrightness();

        return count > 0 ? sum / count : 0.0;
    };
    ASSERT_TRUE (pumpUntil ([&] { return titleBrightness() > 0.0; }, 10000));
    const auto bright = titleBrightness();
    const auto sheetUp = [&] { return titleBrightness() < bright * 0.7; };
    const auto sheetGone = [&] { return titleBrightness() > bright * 0.9; };

    const juce::Point<int> pasteButton { 1018, 117 }, useThese { 718, 583 }, cancel { 576, 583 };
    const auto openSheet = [&]
    {
        for (int attempt = 0; attempt < 12 && ! sheetUp(); ++attempt)
        {
            program.click (karaoke(), pasteButton);
            pumpUntil (sheetUp, 5000);
        }

        return sheetUp();
    };

    // Two typed lines with Return between them, kept by "Use these".
    ASSERT_TRUE (openSheet());
    ASSERT_TRUE (typeText (karaoke(), "Hello there"));
    ASSERT_TRUE (keys (karaoke(), { "Return" }));
    ASSERT_TRUE (typeText (karaoke(), "Second line"));
    program.click (karaoke(), useThese);
    const auto pastedKept = [&]
    {
        const auto lines = lyrics::parseLrc (lrc.loadFileAsString());
        return lines.size() == 2 && lines[0].text == "Hello there" && lines[1].text == "Second line";
    };
    EXPECT_TRUE (pumpUntil (pastedKept, 20000)) << lrc.loadFileAsString();
    EXPECT_TRUE (pumpUntil (sheetGone, 5000)) << "Use these";
    program.saveWindowShot (karaoke(), "karaoke-paste-used.png");

    // Escape, then Cancel: each closes the sheet and keeps the lyrics.
    ASSERT_TRUE (openSheet());
    ASSERT_TRUE (keys (karaoke(), { "Escape" }));
    EXPECT_TRUE (pumpUntil (sheetGone, 5000)) << "Escape";

    ASSERT_TRUE (openSheet());
    program.click (karaoke(), cancel);
    EXPECT_TRUE (pumpUntil (sheetGone, 5000)) << "Cancel";
    EXPECT_TRUE (pastedKept());

    // The window's close while the sheet is up quits at once, with the pasted lyrics kept.
    ASSERT_TRUE (openSheet());
    program.askToClose (karaoke());
    EXPECT_EQ (program.waitForExit (5000), 0) << temp.getChildFile ("program.log").loadFileAsString();
    EXPECT_TRUE (pastedKept());
}

// Twenty closes of the window with a song open, each right after what a singer does there: the
// preparation, a fresh open from the library, a take, an export. Each quits within 5 s, and what
// was done is on disk. The song opens from the library by a click on its row, as a user opens it.
TEST_F (KaraokeRun, EveryCloseWithASongOpenQuitsAtOnce)
{
    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    const auto edit = songDir.getChildFile ("Song.quillmereedit");
    const auto audio = songDir.getChildFile ("Audio");
    const auto exported = home.getChildFile ("Music/Quillmere Exports/Burst Song (karaoke).mp3");
    const juce::Point<int> firstLibraryRow { 400, 444 }, recordButton { 152, 638 }, exportButton { 997, 638 };
    int takes = 0;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
        ASSERT_TRUE (program.started());
        if (round == 0)
        {
            ASSERT_NE (openPreparedSong (program, songDir), 0u);
        }
        else
        {
            ASSERT_NE (openKaraoke (program), 0u);
            ASSERT_TRUE (reachesWidth (program, [&program] { return karaokeIn (program); }, 1100, 120000));

            // The song page shows its red Record button (its ring, left of the white dot).
            const auto songPage = [&]
            {
                const auto image = program.windowImage (karaokeIn (program));
                const auto p = image.isValid() ? image.getPixelAt (recordButton.x - 25, recordButton.y) : juce::Colour();
                return p.getRed() > 150 && p.getGreen() < 90;
            };

            for (int attempt = 0; attempt < 12 && ! songPage(); ++attempt)
            {
                program.click (karaokeIn (program), firstLibraryRow);
                pumpUntil (songPage, 5000);
            }

            if (! songPage())
                program.saveWindowShot (karaokeIn (program), "karaoke-close-no-song-page.png");

            ASSERT_TRUE (songPage());
        }

        if (round % 3 == 1)
        {
            // A take: recording begins with a new file and ends with the next take's track saved.
            const auto wavsBefore = filesIn (audio, "*.wav");
            program.click (karaokeIn (program), recordButton);
            juce::File take;
            ASSERT_TRUE (pumpUntil ([&]
            {
                for (const auto& f : filesIn (audio, "*.wav"))
                    if (! wavsBefore.contains (f))
                        take = f;

                return take.exists();
            }, 30000));
            // A second of singing, as a take too short to keep would make no next take.
            ASSERT_TRUE (pumpUntil ([&] { return take.getSize() > 300000; }, 30000));
            program.click (karaokeIn (program), recordButton);
            ++takes;
            ASSERT_TRUE (pumpUntil ([&] { return edit.loadFileAsString().contains ("\"Your vocal - Take " + juce::String (takes + 1) + "\""); }, 60000));
        }
        else if (round % 3 == 2)
        {
            const auto before = exported.getLastModificationTime();
            program.click (karaokeIn (program), exportButton);
            ASSERT_TRUE (pumpUntil ([&] { return exported.getLastModificationTime() != before && filesIn (home, "*.part").isEmpty(); }, 120000));
        }

        const auto closed = juce::Time::getMillisecondCounterHiRes();
        program.askToClose (karaokeIn (program));
        const auto code = program.waitForExit (5000);
        EXPECT_EQ (code, 0) << program.shownWindows().size() << " windows; " << temp.getChildFile ("program.log").loadFileAsString();
        std::cout << "[ timing ] close " << round << " to exit: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - closed) << " ms\n";

        if (code != 0)
        {
            // Late or stuck: which, and doing what.
            const auto stack = program.describe();
            const auto late = program.waitForExit (120000);
            ADD_FAILURE() << "the program ended " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - closed)
                          << " ms after the close with code " << late << "; 5 s after the close, " << stack;
            return;
        }
    }

    EXPECT_TRUE (exported.existsAsFile());
    EXPECT_TRUE (edit.loadFileAsString().contains ("\"Your vocal - Take " + juce::String (takes + 1) + "\""));
    EXPECT_TRUE (filesIn (home, "*.part").isEmpty());
}

// A double click on Export makes one export, shown once in the file manager (here a stand-in
// xdg-open that logs what it is asked to show).
TEST_F (KaraokeRun, ADoubleClickOnExportMakesOneExport)
{
    const auto bin = temp.getChildFile ("bin");
    const auto shown = temp.getChildFile ("shown.txt");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$1\" >> \"" + shown.getFullPathName() + "\"\n", false, false, "\n"));
    ASSERT_TRUE (bin.getChildFile ("xdg-open").setExecutePermission (true));
    environment.set ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    const auto exported = home.getChildFile ("Music/Quillmere Exports/Burst Song (karaoke).mp3");
    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    ASSERT_NE (openPreparedSong (program, songDir), 0u);
    // Found afresh each time: under load the window first found can go while one of the same name stays.
    const auto karaoke = [&program] { return karaokeIn (program); };

    const juce::Point<int> exportButton { 997, 638 };
    program.click (karaoke(), exportButton);
    program.click (karaoke(), exportButton);

    const auto timesShown = [&]
    {
        juce::StringArray lines;
        shown.readLines (lines);
        lines.removeEmptyStrings();
        return lines.size();
    };
    const bool shownOnce = pumpUntil ([&] { return timesShown() > 0; }, 300000);

    if (! shownOnce)
        program.saveWindowShot (karaoke(), "karaoke-export-not-shown.png");

    ASSERT_TRUE (shownOnce) << exported.existsAsFile();
    const auto inode = [&] { struct stat st {}; return ::stat (exported.getFullPathName().toRawUTF8(), &st) == 0 ? (long) st.st_ino : -1L; };
    const auto first = inode();
    EXPECT_NE (first, -1L);

    // The quit waits for an export still being written: a second one would have replaced the file.
    program.askToClose (karaoke());
    EXPECT_EQ (program.waitForExit (30000), 0);
    EXPECT_EQ (inode(), first) << "a second export replaced the first";
    EXPECT_EQ (timesShown(), 1);
    EXPECT_TRUE (filesIn (home, "*.part").isEmpty());
}

// Without the vocal model a dropped song makes no folder, and the notice's button under its
// sentence opens Setup.
TEST_F (KaraokeRun, WithoutTheModelTheNoticeOpensSetup)
{
    ASSERT_TRUE (data.getChildFile ("Models").getChildFile (VocalSeparator::modelFileName).deleteFile());
    ASSERT_TRUE (markSetupSeen (home));   // without the model Setup would open at the start
    const auto songFile = temp.getChildFile ("Burst Song.wav");
    ASSERT_TRUE (writeWav (songFile, burstSong(), 44100.0, 16));

    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    ASSERT_NE (openKaraoke (program), 0u);
    // Found afresh each time: under load the window first found can go while one of the same name stays.
    const auto karaoke = [&program] { return karaokeIn (program); };
    ASSERT_TRUE (reachesWidth (program, karaoke, 1100, 120000));
    ASSERT_EQ (program.waitForWindowNamed ("Quillmere Setup", 100), 0u);

    Window setup = 0;

    for (int attempt = 0; attempt < 12 && setup == 0; ++attempt)
    {
        ASSERT_TRUE (drop (karaoke, songFile));
        program.saveWindowShot (karaoke(), "karaoke-no-model-notice.png");
        program.click (karaoke(), { 550, 699 });
        setup = program.waitForWindowNamed ("Quillmere Setup", 5000);
    }

    EXPECT_NE (setup, 0u);
    EXPECT_FALSE (home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere").exists());
}

// A busy machine (three busy processes a core) and every way of starting and ending a take in
// karaoke: the record button, R and Space. Each press acts once, so every round leaves exactly one
// kept take (its length against the time between the presses is reported), and a held R, which the
// keyboard repeats, starts one take and a second hold ends it. A round whose take no sound reached
// (the server, itself starved on a machine loaded beyond the test's own load, called the program for
// too little of the round) keeps no take, since there is nothing to keep; it is counted apart.
TEST_F (KaraokeRun, EveryPressStartsOrEndsOneTakeOnABusyMachine)
{
    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());
    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    ASSERT_NE (openPreparedSong (program, songDir), 0u);

    roundsOnABusyMachine (program, songDir, "nothing else running");
    EXPECT_EQ (closeAndWait (program, karaokeIn (program)), 0) << temp.getChildFile ("program.log").loadFileAsString();
}

// The same rounds while the song's lyrics are written down by listening on a job thread of the
// program: the service knows none, so the song page has the recogniser (a stand-in model in its
// format) listen to the separated singing as soon as it opens. No round is lost, and rounds end
// while the job is at work: the song is three minutes long, and on the loaded machine a minute of
// it took the recogniser minutes. How many depends on the machine: a fast one hears it all sooner.
TEST_F (KaraokeRun, EveryPressStartsOrEndsOneTakeWhileTheLyricsAreHeard)
{
    answer = "[]";
    ASSERT_TRUE (writeWhisperModel (data.getChildFile ("Models/ggml-large-v3-turbo.bin")));
    RunningProgram program (juce::File (QM_PROGRAM), {}, environment, temp.getChildFile ("program.log"));
    ASSERT_TRUE (program.started());

    const auto songFile = temp.getChildFile ("Burst Song.wav");
    ASSERT_TRUE (writeWav (songFile, burstSong (180.0), 44100.0, 16));
    ASSERT_NE (openKaraoke (program), 0u);
    ASSERT_TRUE (reachesWidth (program, [&program] { return karaokeIn (program); }, 1100, 120000));
    ASSERT_TRUE (drop ([&program] { return karaokeIn (program); }, songFile));

    const auto songDir = home.getChildFile ("Music/Quillmere/Karaoke/Burst Song.quillmere");
    const auto edit = songDir.getChildFile ("Song.quillmereedit");
    const auto listening = [&program] { return program.threadNames().contains ("Karaoke job"); };
    ASSERT_TRUE (pumpUntil ([&] { return edit.loadFileAsString().contains ("\"Your vocal\""); }, 300000)) << "the song page with its take track";
    ASSERT_TRUE (pumpUntil ([&] { return ! lyricsService.getRequests().empty(); }, 60000)) << "the lyrics looked up";
    ASSERT_TRUE (listening()) << "listening began";
    ASSERT_FALSE (songDir.getChildFile ("Lyrics.lrc").existsAsFile());

    const auto lrc = songDir.getChildFile ("Lyrics.lrc");
    EXPECT_GE (roundsOnABusyMachine (program, songDir, "while the lyrics are heard", [&] { return listening() && ! lrc.existsAsFile(); }), 1)
        << "listening went on through the first round at least";
    EXPECT_EQ (closeAndWait (program, karaokeIn (program)), 0) << temp.getChildFile ("program.log").loadFileAsString();
}
} // namespace qm::test
