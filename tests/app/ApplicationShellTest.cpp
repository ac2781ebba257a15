#include <gtest/gtest.h>

#include "engine/model/WaveAudioClip.h"
#include "engine/core/SafePropertiesFile.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/RunningProgram.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

namespace qm::test
{
namespace
{
/** The real application object with logging windows (tests/fixtures/AppHost) in a home of its own.
    The host runs a script of user steps and logs what its windows are asked to do. */
struct Host
{
    TempFolder temp;
    const juce::File home = temp.getChildFile ("home");
    const juce::File logFile = temp.getChildFile ("host.log");
    ProjectFolder song;

    Host()
    {
        EXPECT_TRUE (songFolder::create (temp.getFolder(), "Song", song).wasOk());
    }

    std::unique_ptr<RunningProgram> start (const juce::String& script, const juce::StringArray& args = {},
                                           const juce::File& log = {}) const
    {
        auto environment = privateHome (home);
        environment.set ("QM_HOST_LOG", (log == juce::File() ? logFile : log).getFullPathName());
        environment.set ("QM_HOST_SCRIPT", script);
        environment.set ("QM_HOST_SONG", song.folder.getFullPathName());
        auto program = std::make_unique<RunningProgram> (juce::File (QM_APP_HOST), args, environment);
        EXPECT_TRUE (program->started());
        return program;
    }

    /** Runs the script to the end of the program. */
    int run (const juce::String& script) const
    {
        auto program = start (script);
        return program->waitForExit (120000);
    }

    /** What the windows were asked, without the lists of windows shown at the time. */
    juce::StringArray events() const
    {
        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString());
        lines.removeEmptyStrings();

        for (auto& l : lines)
            l = l.upToFirstOccurrenceOf ("; windows:", false, false);

        return lines;
    }

    /** The events from the first step on. */
    juce::StringArray eventsFromFirstStep() const
    {
        auto all = events();
        all.removeRange (0, all.indexOf ("ready"));
        all.remove (0);
        return all;
    }

    /** The windows visible when the first line starting so was written. */
    juce::StringArray windowsAt (const juce::String& linePrefix) const
    {
        juce::StringArray lines;
        lines.addLines (logFile.loadFileAsString());

        for (const auto& l : lines)
            if (l.startsWith (linePrefix))
                return juce::StringArray::fromTokens (l.fromFirstOccurrenceOf ("; windows: ", false, false), "|", "");

        return {};
    }

    bool waitForEvent (const juce::String& event, int timeoutMs = 60000) const
    {
        return pumpUntil ([&] { return events().contains (event); }, timeoutMs);
    }

    /** The take clips the song's saved file holds on its first track. */
    juce::StringArray savedTakes() const
    {
        TempFolder storage;
        auto engine = makeProgramEngine (storage.getFolder());
        auto session = openSession (*engine, song);
        juce::StringArray takes;

        if (session != nullptr && session->trackCount() > 0)
            for (auto* clip : session->track (0)->getClips())
                if (auto* wave = dynamic_cast<eng::WaveAudioClip*> (clip))
                    takes.add (wave->getCurrentSourceFile().getRelativePathFrom (song.folder));

        return takes;
    }
};

const juce::StringArray shutdownOfBoth { "karaoke window deleted; recording: no", "close all: 1 windows", "studio list deleted; context alive" };

juce::StringArray operator+ (juce::StringArray a, const juce::StringArray& b)
{
    a.addArray (b);
    return a;
}
} // namespace

// Each kind of window is made once: a second choice of Studio only brings its list forward. Shutdown
// deletes the start and Setup windows, then the karaoke window, then closes and deletes the studio
// list while the shared context still lives.
TEST (ApplicationShell, ChoosingStudioTwiceMakesOneListAndShutdownGoesInOrder)
{
    Host host;
    ASSERT_EQ (host.run ("studio twice,karaoke,karaoke,karaoke opens studio,quit"), 0);

    EXPECT_EQ (host.eventsFromFirstStep().joinIntoString ("\n"),
               (juce::StringArray ({ "step: studio twice", "studio list made", "restore open songs", "show",
                                     "step: karaoke", "karaoke window made",
                                     "step: karaoke", "karaoke to front",
                                     "step: karaoke opens studio", "show",
                                     "step: quit", "karaoke asked to save" }) + shutdownOfBoth).joinIntoString ("\n"));

    EXPECT_TRUE (host.windowsAt ("ready").contains ("Quillmere")) << "the start window was up";
    EXPECT_FALSE (host.windowsAt ("studio list made").contains ("Quillmere"));
    const auto atKaraokeDeletion = host.windowsAt ("karaoke window deleted");
    EXPECT_FALSE (atKaraokeDeletion.contains ("Quillmere") || atKaraokeDeletion.contains ("Quillmere Setup"));
    EXPECT_TRUE (atKaraokeDeletion.contains ("Untitled"));
}

// Closing the karaoke window quits when no studio window is visible, even while it records; with one
// visible it does nothing while the karaoke song records, and otherwise deletes the karaoke window.
// A take still recording at quit is stopped, reported and saved before its window goes.
TEST (ApplicationShell, TheKaraokeCloseRuleAndATakeRecordingAtQuit)
{
    struct Case
    {
        const char* script;
        juce::StringArray afterClose;
        bool recorded;
    };

    const Case cases[] = {
        { "karaoke,record,close karaoke",
          juce::StringArray ({ "karaoke asked to save", "karaoke window deleted; recording: no" }), true },
        { "studio,hide studio,karaoke,close karaoke",
          juce::StringArray ({ "karaoke asked to save", "karaoke window deleted; recording: no", "close all: 1 windows",
                               "studio list deleted; context alive" }), false },
        { "studio,karaoke,record,close karaoke,is karaoke open,quit",
          juce::StringArray ({ "step: is karaoke open", "karaoke open: yes", "step: quit", "karaoke asked to save" }) + shutdownOfBoth, true },
        { "studio,karaoke,close karaoke,is karaoke open,quit",
          juce::StringArray ({ "karaoke window deleted; recording: no", "step: is karaoke open", "karaoke open: no", "step: quit",
                               "close all: 1 windows", "studio list deleted; context alive" }), false },
    };

    for (const auto& c : cases)
    {
        Host host;
        ASSERT_EQ (host.run (c.script), 0) << c.script << "\n" << host.logFile.loadFileAsString();

        const auto events = host.events();
        const auto closed = events.indexOf ("karaoke close pressed");
        ASSERT_GE (closed, 0) << c.script;
        EXPECT_EQ (juce::StringArray (events.begin() + closed + 1, events.size() - closed - 1).joinIntoString ("\n"),
                   c.afterClose.joinIntoString ("\n")) << c.script;
        EXPECT_EQ (events.contains ("recording"), c.recorded) << events.joinIntoString ("\n");

        if (c.recorded)
            EXPECT_EQ (host.savedTakes().joinIntoString ("|"), "Audio/Vocal_Take_1.wav") << c.script;
    }
}

// The studio asks whether the karaoke window has a song folder open; a quit asks the karaoke window
// to save first, and its Cancel keeps the program running.
TEST (ApplicationShell, TheStudioAsksWhatKaraokeHasOpenAndAQuitAsksKaraokeToSave)
{
    Host host;
    ASSERT_EQ (host.run ("studio,karaoke,is song open in karaoke,open in karaoke,is song open in karaoke,cancel next quit,quit,quit"), 0)
        << host.logFile.loadFileAsString();

    EXPECT_EQ (host.eventsFromFirstStep().joinIntoString ("\n"),
               (juce::StringArray ({ "step: studio", "studio list made", "restore open songs",
                                     "step: karaoke", "karaoke window made",
                                     "step: is song open in karaoke", "song open in karaoke: no; its folder: no",
                                     "step: open in karaoke",
                                     "step: is song open in karaoke", "song open in karaoke: yes; its folder: no",
                                     "step: cancel next quit",
                                     "step: quit", "karaoke asked to save",
                                     "step: quit", "karaoke asked to save" }) + shutdownOfBoth).joinIntoString ("\n"));
}

// A quit stops the workers that can stop and waits for the rest after the windows have gone and
// before the context (and after it the engine) goes: nothing of theirs runs later.
TEST (ApplicationShell, AQuitWaitsForTheWorkersBeforeTheContextGoes)
{
    Host host;
    ASSERT_EQ (host.run ("studio,workers,quit"), 0) << host.logFile.loadFileAsString();

    auto events = host.eventsFromFirstStep();
    ASSERT_TRUE (events.contains ("workers: Stoppable|Finisher")) << events.joinIntoString ("\n");

    const auto quit = events.indexOf ("step: quit");
    ASSERT_GE (quit, 0);
    juce::StringArray afterQuit (events.begin() + quit + 1, events.size() - quit - 1);
    // The two workers end in either order once the windows have gone.
    afterQuit.sort (false);
    EXPECT_EQ (afterQuit.joinIntoString ("\n"),
               juce::StringArray ({ "close all: 1 windows", "finisher ended; context alive",
                                    "stoppable worker stopped; context alive", "studio list deleted; context alive" }).joinIntoString ("\n"));
    EXPECT_LT (events.indexOf ("studio list deleted; context alive"), events.indexOf ("finisher ended; context alive"));
}

// The system asks the program to end while a take records: at log-out (SIGTERM) or because the
// terminal that started it closed (SIGHUP). Either way the take is stopped and saved in the song.
TEST (ApplicationShell, ATakeRecordingWhenTheSystemAsksToQuitIsSaved)
{
    for (const auto sig : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        Host host;
        auto program = host.start ("karaoke,record");
        ASSERT_TRUE (host.waitForEvent ("recording")) << host.logFile.loadFileAsString();

        program->signal (sig);
        EXPECT_EQ (program->waitForExit (60000), 0);
        EXPECT_TRUE (host.events().contains ("karaoke window deleted; recording: no")) << host.logFile.loadFileAsString();
        EXPECT_EQ (host.savedTakes().joinIntoString ("|"), "Audio/Vocal_Take_1.wav");
    }
}

// A later start hands its command line to the running copy and ends before it makes anything. Song
// folders named there open once, in a new studio list, without restoring the songs of last time;
// anything else changes nothing.
TEST (ApplicationShell, ASecondStartOpensTheSongFoldersItNamesAndNothingElse)
{
    Host host;
    auto first = host.start ("");
    ASSERT_TRUE (host.waitForEvent ("ready"));

    const auto laterLog = host.temp.getChildFile ("later.log");
    const auto folder = host.song.folder.getFullPathName();
    const juce::StringArray nothingToOpen[] = { {}, { "Song.quillmere", host.temp.getFolder().getFullPathName(), "--studio" } };

    for (const auto& args : nothingToOpen)
    {
        auto later = host.start ("", args, laterLog);
        EXPECT_EQ (later->waitForExit (30000), 0);
        pumpMessageLoop (1000);
    }

    EXPECT_EQ (host.eventsFromFirstStep().joinIntoString ("\n"), "") << "nothing changed";

    auto later = host.start ("", { folder, host.song.folder.getChildFile (songFolder::editFileName).getFullPathName() }, laterLog);
    EXPECT_EQ (later->waitForExit (30000), 0);
    ASSERT_TRUE (host.waitForEvent ("open song: Song"));
    pumpMessageLoop (500);

    EXPECT_EQ (host.eventsFromFirstStep().joinIntoString ("\n"), "studio list made\nopen song: Song");
    EXPECT_FALSE (host.windowsAt ("studio list made").contains ("Quillmere")) << "the start window went";

    first->signal (SIGTERM);
    EXPECT_EQ (first->waitForExit (60000), 0);
    EXPECT_TRUE (host.events().contains ("close all: 1 windows"));
}

// A start made while the program is on its way out is not handed to it: it waits for the quitting
// copy to end and then starts as the first copy does.
TEST (ApplicationShell, AStartWhileTheProgramIsQuittingWaitsAndThenStartsAsTheFirst)
{
    Host host;
    auto first = host.start ("studio,slow quit");
    ASSERT_TRUE (host.waitForEvent ("step: slow quit")) << host.logFile.loadFileAsString();

    const auto laterLog = host.temp.getChildFile ("later.log");
    auto later = host.start ("", { host.song.folder.getFullPathName() }, laterLog);
    EXPECT_EQ (first->waitForExit (120000), 0);
    EXPECT_FALSE (host.events().contains ("open song: Song")) << "nothing was handed to the copy that quit";

    // A first start shows the start window.
    ASSERT_TRUE (pumpUntil ([&] { return laterLog.loadFileAsString().contains ("ready; windows: Quillmere"); }, 120000))
        << laterLog.loadFileAsString();

    later->signal (SIGTERM);
    EXPECT_EQ (later->waitForExit (60000), 0);
}

// A second start names a song the karaoke window holds, as opening its folder from the file manager
// does: someone waits, so that window comes forward and says where the song is, and no studio opens.
TEST (ApplicationShell, ASecondStartForASongOpenInKaraokeBringsThatWindowForwardAndSaysWhy)
{
    Host host;
    auto first = host.start ("karaoke,open in karaoke,is karaoke open");
    ASSERT_TRUE (host.waitForEvent ("step: is karaoke open")) << host.logFile.loadFileAsString();

    auto later = host.start ("", { host.song.folder.getFullPathName() }, host.temp.getChildFile ("later.log"));
    EXPECT_EQ (later->waitForExit (30000), 0);
    ASSERT_TRUE (host.waitForEvent ("karaoke notice: Song is open in Karaoke. Close it there first."))
        << host.logFile.loadFileAsString();

    EXPECT_EQ (host.eventsFromFirstStep().joinIntoString ("\n"),
               juce::StringArray ({ "step: karaoke", "karaoke window made", "step: open in karaoke", "step: is karaoke open",
                                    "karaoke to front", "karaoke notice: Song is open in Karaoke. Close it there first." })
                   .joinIntoString ("\n"));

    first->signal (SIGTERM);
    EXPECT_EQ (first->waitForExit (60000), 0);
}

// A settings value of text followed by an element with long attributes crashed every start, in
// any of the settings files; files that can't be read were replaced without a word. Now the value
// is read, each unreadable file is kept beside as it was and the start window says so, once.
TEST (ApplicationShell, SettingsFilesThatCrashedOrCantBeReadAreKeptAndToldOnce)
{
    Host host;
    const auto folder = host.home.getChildFile (".config/Quillmere");
    ASSERT_TRUE (folder.createDirectory());
    const auto userSettings = folder.getChildFile ("Quillmere.settings"), engineSettings = folder.getChildFile ("Settings.xml"),
               pluginLists = folder.getChildFile ("Plugins.settings");
    const auto crashing = "<PROPERTIES><VALUE name=\"a\"><B>x<C a=\"" + juce::String::repeatedString ("y", 64)
                          + "\" b=\"\"/></B></VALUE></PROPERTIES>";
    const auto noticeLine = [&] { return host.events()[host.events().indexOf ("step: start notice") + 1]; };

    for (const auto& file : { userSettings, engineSettings, pluginLists })
        ASSERT_TRUE (file.replaceWithText (crashing));

    ASSERT_EQ (host.run ("start notice,quit"), 0) << host.logFile.loadFileAsString();
    EXPECT_EQ (noticeLine(), "start notice: ");

    for (const auto& file : { userSettings, engineSettings, pluginLists })
    {
        juce::StringPairArray values;
        EXPECT_TRUE (eng::SafePropertiesFile::readInto (values, file).wasOk()) << file.getFileName();
        EXPECT_EQ (values["a"], crashing.fromFirstOccurrenceOf ("<B>", true, false).upToLastOccurrenceOf ("</B>", true, false))
            << file.getFileName();
    }

    // Two files the program can't read: each is moved aside as it was, and the start window says what went back to its defaults.
    const std::string unreadable = "<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/>\xff";
    ASSERT_TRUE (userSettings.replaceWithData (unreadable.data(), unreadable.size()));
    ASSERT_TRUE (pluginLists.replaceWithData (unreadable.data(), unreadable.size()));
    host.logFile.deleteFile();
    ASSERT_EQ (host.run ("start notice,quit"), 0) << host.logFile.loadFileAsString();

    const auto kept = [&] (const juce::File& file)
    {
        return file.getSiblingFile (file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));
    };

    EXPECT_EQ (noticeLine(), "start notice: Couldn't read your settings, so they are back to their defaults; the old file is kept as "
                                 + kept (userSettings).getFullPathName() + ". Couldn't read the lists of skipped, crashed and hidden "
                                 "plug-ins, so they start empty; the old file is kept as " + kept (pluginLists).getFullPathName() + ".");

    for (const auto& file : { userSettings, pluginLists })
    {
        EXPECT_EQ (bytesOf (kept (file)), juce::MemoryBlock (unreadable.data(), unreadable.size())) << file.getFileName();
        juce::StringPairArray values;
        EXPECT_TRUE (! file.exists() || eng::SafePropertiesFile::readInto (values, file).wasOk()) << "only a fresh file beside it";
    }

    // Told once: the next start finds nothing to say.
    host.logFile.deleteFile();
    ASSERT_EQ (host.run ("start notice,quit"), 0) << host.logFile.loadFileAsString();
    EXPECT_EQ (noticeLine(), "start notice: ");
}

// Settings on a disk that is full (the program may write no file as large as the settings are): the
// start window says so with the cause, once, and the settings saved before stay whole.
TEST (ApplicationShell, SettingsADiskRefusesAreToldOnceAndTheOldFileStays)
{
    Host host;
    const auto userSettings = host.home.getChildFile (".config/Quillmere/Quillmere.settings");
    const auto big = juce::String::repeatedString ("x", 96 * 1024);
    ASSERT_TRUE (userSettings.getParentDirectory().createDirectory());
    ASSERT_TRUE (userSettings.replaceWithText ("<PROPERTIES><VALUE name=\"setupSeen\" val=\"1\"/><VALUE name=\"recent\" val=\""
                                                + big + "\"/></PROPERTIES>"));
    const auto saved = userSettings.loadFileAsString();

    std::unique_ptr<RunningProgram> program;
    {
        FileSizeLimit disk (48 * 1024);     // the child keeps it
        program = host.start ("start notice once shown,quit");
    }

    ASSERT_EQ (program->waitForExit (120000), 0) << host.logFile.loadFileAsString();
    const auto notices = host.events().joinIntoString ("\n");
    const juce::String said ("Couldn't save settings. The disk is full. Free some disk space, then try again.");
    EXPECT_TRUE (notices.contains ("start notice: " + said)) << notices;
    EXPECT_EQ (notices.indexOf (said), notices.lastIndexOf (said)) << "said once";
    EXPECT_EQ (userSettings.loadFileAsString(), saved);
    EXPECT_FALSE (fileNamesIn (userSettings.getParentDirectory()).joinIntoString ("|").contains (".partial")) << "no temporary left";
}

// A folder where the settings file belongs can be neither read nor saved over: the start window says
// so, with what to do, and the folder stays as it was.
TEST (ApplicationShell, ASettingsFileThatIsAFolderIsToldAtStart)
{
    Host host;
    const auto userSettings = host.home.getChildFile (".config/Quillmere/Quillmere.settings");
    ASSERT_TRUE (userSettings.getChildFile ("inside").createDirectory());

    ASSERT_EQ (host.run ("start notice,quit"), 0) << host.logFile.loadFileAsString();
    EXPECT_EQ (host.events()[host.events().indexOf ("step: start notice") + 1],
               "start notice: Couldn't save settings: " + userSettings.getFullPathName()
                   + " is a folder, not a file. Move it away, then start Quillmere again.");
    EXPECT_TRUE (userSettings.getChildFile ("inside").isDirectory());
}

// With a file where the settings folder belongs, start-up says why settings can't be saved, and a
// second start still hands its song to the running copy instead of running a second program.
TEST (ApplicationShell, WithoutASettingsFolderTheUserIsToldWhyAndASecondStartStillHandsItsSongOver)
{
    Host host;
    const auto folder = host.home.getChildFile (".config/Quillmere");
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    auto first = host.start ("start notice");
    ASSERT_TRUE (host.waitForEvent ("step: start notice")) << host.logFile.loadFileAsString();
    ASSERT_TRUE (pumpUntil ([&] { return host.events().joinIntoString ("\n").contains ("start notice: "); }));
    EXPECT_TRUE (host.events().contains ("start notice: Couldn't save settings: " + folder.getFullPathName()
                                         + " is a file, not a folder. Move it away, then start Quillmere again."))
        << host.logFile.loadFileAsString();

    const auto laterLog = host.temp.getChildFile ("later.log");
    auto later = host.start ("", { host.song.folder.getFullPathName() }, laterLog);
    EXPECT_EQ (later->waitForExit (30000), 0) << "the later start ends once the running copy has its song";
    EXPECT_TRUE (host.waitForEvent ("open song: Song")) << host.logFile.loadFileAsString();
    EXPECT_FALSE (laterLog.loadFileAsString().contains ("ready")) << "no second program ran";

    first->signal (SIGTERM);
    EXPECT_EQ (first->waitForExit (60000), 0);
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
}
} // namespace qm::test
