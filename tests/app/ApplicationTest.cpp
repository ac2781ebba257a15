#include <gtest/gtest.h>

#include "app/OneCopyPerUser.h"
#include "app/QuillmereApplication.h"
#include "tests/app/RunningProgram.h"
#include "tests/support/TestSupport.h"

#include <iostream>

namespace qm::test
{
namespace
{
// The real program, started as a child process under the test run's X server and private home.
juce::File programFile()
{
    return juce::File (QM_PROGRAM);
}

std::unique_ptr<RunningProgram> startWithWindow (Window& window)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto program = std::make_unique<RunningProgram> (programFile());

    if (! program->started())
        return nullptr;

    window = program->waitForWindow (60000);

    if (window != 0)
        std::cout << "[ timing ] start to start window: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - started) << " ms\n";

    return program;
}

juce::StringArray filesUnder (const juce::File& folder)
{
    juce::StringArray paths;

    // JUCE asks the desktop's settings tool for dark mode as its GUI starts; that tool keeps a
    // cache file of its own.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        if (! f.isAChildOf (folder.getChildFile (".cache/dconf")) && f != folder.getChildFile (".cache/dconf") && f != folder.getChildFile (".cache"))
            paths.add (f.getRelativePathFrom (folder));

    paths.sort (false);
    return paths;
}
} // namespace

// One after the other, because a second copy started beside the first would hand over to it and end.
TEST (Application, ShowsTheStartWindowAndQuitsWhenItClosesOrTheSystemAsks)
{
    ProgramLocks locks;

    {
        Window window = 0;
        auto started = startWithWindow (window);
        ASSERT_NE (started, nullptr) << "the program is built next to the tests: " << programFile().getFullPathName();
        auto& program = *started;
        ASSERT_NE (window, 0u);
        EXPECT_EQ (program.windowName (window), "Quillmere");
        EXPECT_EQ (program.waitForSize (window, { 0, 0, 860, 520 }, 30000), juce::Rectangle<int> (0, 0, 860, 520));

        // Painted in the window background colour once its message loop runs.
        EXPECT_TRUE (program.waitForPixel (window, { 5, 5 }, 0x0D0C12, 60000));

        // On a bare X server JUCE can miss a close request that comes right after the window
        // appears, so it is asked again, as a user would click again.
        auto code = -1;
        for (int attempt = 0; attempt < 15 && code == -1; ++attempt)
        {
            program.askToClose (window);
            code = program.waitForExit (2000);
        }
        EXPECT_EQ (code, 0);

        // The engine opened the test run's audio device, so the one-time buffer rule has run.
        juce::PropertiesFile written (QuillmereApplication::settingsOptions());
        EXPECT_TRUE (written.getBoolValue ("lowLatencyBufferApplied")) << written.getFile().loadFileAsString();
    }

    {
        Window window = 0;
        auto program = startWithWindow (window);
        ASSERT_NE (program, nullptr);
        ASSERT_NE (window, 0u);

        program->signal (SIGTERM);
        EXPECT_EQ (program->waitForExit (30000), 0);
    }
}

// No display to show windows on, or none named: one line that says so and a failing exit, not a crash,
// and never a display nobody asked for (JUCE would try :0, someone else's server on a shared machine).
TEST (Application, WithoutADisplayItSaysSoInOneLineAndEnds)
{
    for (const auto* display : { ":9999", "", RunningProgram::unsetVariable })
    {
        SCOPED_TRACE (display);
        TempFolder temp;
        auto environment = privateHome (temp.getChildFile ("home"));
        environment.set ("DISPLAY", display);    // no X server at :9999

        const auto output = temp.getChildFile ("output.txt");

        RunningProgram program (programFile(), {}, environment, output);
        ASSERT_TRUE (program.started());
        const auto code = program.waitForExit (30000);
        EXPECT_GT (code, 0) << "a failing exit";
        EXPECT_LT (code, 1000) << "ended by signal " << code - 1000;

        juce::StringArray lines;
        lines.addLines (output.loadFileAsString().trimEnd());
        lines.removeString (juce::String ("JUCE v") + JUCE_STRINGIFY (JUCE_MAJOR_VERSION) "." JUCE_STRINGIFY (JUCE_MINOR_VERSION)
                             "." JUCE_STRINGIFY (JUCE_BUILDNUMBER));     // JUCE's own, in debug builds
        ASSERT_EQ (lines.size(), 1) << output.loadFileAsString();
        EXPECT_EQ (lines[0], "Quillmere needs a graphical display, and none could be opened (is DISPLAY set?).");
        EXPECT_FALSE (temp.getChildFile ("home/.config/Quillmere").exists()) << "nothing made before the check";
    }
}

TEST (Application, SettingsLiveInTheUsersConfigFolder)
{
    const auto file = QuillmereApplication::settingsOptions().getDefaultFile();
    EXPECT_EQ (file.getFileName(), "Quillmere.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Quillmere");
    EXPECT_TRUE (file.isAChildOf (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)));
    EXPECT_EQ (QuillmereApplication::settingsOptions().millisecondsBeforeSaving, 3000);
}

// The lyrics seam takes only a plain http server on this machine; anything else keeps the real service.
TEST (Application, TheLyricsSeamTakesOnlyHttpOn127001)
{
    const std::pair<const char*, bool> cases[] {
        { "http://127.0.0.1:8080", true },
        { "http://127.0.0.1", true },
        { "http://127.0.0.1:65535", true },
        { "", false },
        { "https://127.0.0.1:8080", false },
        { "http://localhost:8080", false },
        { "http://127.0.0.2:8080", false },
        { "http://127.0.0.1.example.com", false },
        { "http://127.0.0.1@example.com", false },
        { "http://127.0.0.1:80@example.com", false },
        { "http://127.0.0.1:8080/elsewhere", false },
        { "http://127.0.0.1:", false },
        { "http://127.0.0.1:0", false },
        { "http://127.0.0.1:65536", false },
        { "HTTP://127.0.0.1:8080", false },
    };

    for (const auto& [value, taken] : cases)
        EXPECT_EQ (QuillmereApplication::lyricsServiceForTesting (value), taken ? juce::String (value) : juce::String()) << value;
}

// A scan worker is started by the engine's scanner; a token it cannot connect with ends it at once.
TEST (Application, AScanWorkerStartWritesNothingOpensNoWindowAndIsNotHandedToARunningCopy)
{
    TempFolder temp;
    const auto home = temp.getChildFile ("home");
    const auto environment = privateHome (home);

    // A running copy of this user, listening for later starts.
    juce::StringArray handedOver;
    OneCopyPerUser running (OneCopyPerUser::placesFor (juce::File (environment["XDG_RUNTIME_DIR"]), home.getChildFile (".config/Quillmere")));
    ASSERT_TRUE (running.isFirstCopy());
    running.startListening ([&] (const juce::String& line) { handedOver.add (line); });
    const auto before = filesUnder (home);

    RunningProgram worker (programFile(), { "--PluginScan:no-such-coordinator" }, environment);
    ASSERT_TRUE (worker.started());
    EXPECT_EQ (worker.waitForWindow (30000), 0u);
    EXPECT_EQ (worker.waitForExit (30000), 0);

    pumpMessageLoop (300);
    EXPECT_TRUE (handedOver.isEmpty());
    EXPECT_EQ (filesUnder (home).joinIntoString ("\n"), before.joinIntoString ("\n")) << "no settings, no engine folders, no logs";
}
} // namespace qm::test
