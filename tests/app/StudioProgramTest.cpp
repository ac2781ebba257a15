#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "engine/core/XmlReader.h"
#include "fuzz/DamagedAudio.h"

#include "tests/app/RunningProgram.h"
#include "tests/app/StudioProgram.h"
#include "tests/app/TakeRounds.h"
#include "look/Theme.h"
#include "song/SongFolder.h"
#include "tests/support/BusyLoad.h"
#include "tests/support/ClipboardOwner.h"
#include "tests/support/ExportFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/JackToneClient.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XdndSource.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <vector>

namespace qm::test
{
namespace
{
/** The program started in its own home, with the start window's Studio card clicked open. */
struct StudioRun
{
    /** With largestFile, the program can write no file larger (as on a disk that fills), while the test can. */
    explicit StudioRun (const juce::File& home, rlim_t largestFile = 0)
        : disk (largestFile > 0 ? std::make_unique<FileSizeLimit> (largestFile) : nullptr),
          program (juce::File (QM_PROGRAM), {}, privateHome (home))
    {
        disk.reset();   // the child keeps the limit it started with

        if (program.started())
            studio = clickCardUntilWindow (program, { 233, 330 }, "Untitled - Quillmere", "Studio");
    }

    std::unique_ptr<FileSizeLimit> disk;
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

/** Asks the window to close, as its close button does, until the program ends; its exit code, or -1. */
int closeWithButton (RunningProgram& program, Window window)
{
    int code = -1;

    for (int attempt = 0; attempt < 12 && code == -1; ++attempt)
    {
        program.askToClose (window);
        code = program.waitForExit (5000);
    }

    return code;
}

/** Where Track 1's header shows, and its clips. */
const juce::Rectangle<int> firstHeader (0, 117, 240, 82), firstLane (250, 117, 780, 82);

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

/** Track 1 armed by a click on its R, on the input it has; true once its header shows it. */
bool armFirstTrack (StudioRun& run)
{
    const auto unarmed = run.program.windowImage (run.studio).getClippedImage (firstHeader);
    return clickKeysUntil (run.studio, { 139, 137 }, {}, [&]
    {
        return ! sameImage (run.program.windowImage (run.studio).getClippedImage (firstHeader), unarmed);
    });
}

/** Track 1 selected by a click on its name, then the name edited by a double-click there: everything
    selected, the clipboard pasted over it, Return; true once the header shows a new name. */
bool renameFirstTrackByPasting (StudioRun& run)
{
    const auto header = [&] { return run.program.windowImage (run.studio).getClippedImage (firstHeader); };

    if (! clickKeysUntil (run.studio, { 60, 137 }, {}, [] { return true; }, 1))
        return false;

    const auto selected = stillImage (header);

    if (! selected.isValid())
        return false;

    bool renamed = false;

    for (int attempt = 0; attempt < 8 && ! renamed; ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (run.studio), "60", "137", "click", "--repeat", "2", "--delay", "80", "1" });
        runXdotool ({ "key", "--window", windowId (run.studio), "ctrl+a", "ctrl+v", "Return" });
        renamed = pumpUntil ([&] { const auto shown = stillImage (header); return shown.isValid() && ! sameImage (shown, selected); }, 10000);
    }

    run.program.saveWindowShot (run.studio, "studio-program-pasted-name.png");
    return renamed;
}

/** Selects Track 1 by its name, finds the effect in the library's search and double-clicks it onto
    the track, until the rack below shows its card. (Lower down, the header's meter takes the click
    and selects nothing.) */
bool addFromLibrary (StudioRun& run, const juce::String& effect)
{
    auto& program = run.program;
    const auto studio = run.studio;

    if (! clickKeysUntil (studio, { 60, 137 }, {}, [] { return true; }, 1))
        return false;

    const juce::Rectangle<int> list (1041, 150, 239, 100), rack (0, 570, 1040, 200);
    const auto allEffects = program.windowImage (studio).getClippedImage (list);
    runXdotool ({ "mousemove", "--window", windowId (studio), "1159", "132", "click", "1", "type", "--window", windowId (studio), effect });

    if (! pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (list), allEffects); }, 10000))
        return false;

    const auto noEffects = program.windowImage (studio).getClippedImage (rack);
    runXdotool ({ "mousemove", "--window", windowId (studio), "1100", "205", "click", "--repeat", "2", "--delay", "80", "1" });
    return pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (rack), noEffects); }, 10000);
}

juce::File untitledSong (const juce::File& home)
{
    return home.getChildFile ("Music/Quillmere/Untitled.quillmere");
}

/** The program's log in the home: its device notices, and what libraries report. */
juce::String programLogOf (const juce::File& home)
{
    return home.getChildFile (".config/Quillmere/Quillmere.log").loadFileAsString();
}

bool savedWithTrack (const juce::File& home)
{
    return untitledSong (home).getChildFile ("Song.quillmereedit").loadFileAsString().contains ("Track 1");
}

/** The engine's count-in mode as its settings file in the home holds it; -1 when it holds none. */
int savedCountIn (const juce::File& home)
{
    if (const auto settings = juce::parseXML (home.getChildFile (".config/Quillmere/Settings.xml")))
        for (auto* value : settings->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "countInMode")
                return value->getIntAttribute ("val", -1);

    return -1;
}

/** The transport bar's Click toggle, under the menu bar, and the strip from it to the device readout:
    Hear yourself and the readout move over when the toggle's count-in badge changes width. */
const juce::Point<int> clickToggle { 870, 52 };
const juce::Rectangle<int> clickStrip (852, 37, 278, 30);

/** The program's open popup menu, a window of its own named "menu"; 0 when none is shown. */
Window shownMenu (RunningProgram& program)
{
    for (auto w : program.shownWindows())
        if (program.windowName (w) == "menu")
            return w;

    return 0;
}

/** Right-clicks the Click toggle and chooses the count-in on the row of its menu (0 "None", 1 "1 beat",
    2 "2 beats", 3 "1 bar", 4 "2 bars") until the engine's settings hold the mode, as a user tries again.
    The menu holds a header, the five count-ins, a header and three click volumes, 28 px an item,
    inside a 10 px border: the headers' height follows from the menu's. */
bool chooseCountIn (RunningProgram& program, Window studio, const juce::File& home, int row, int mode)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // A menu still open from the try before would be taken for the new one, and a click on its
        // toggle only closes it: a click elsewhere closes it first.
        if (shownMenu (program) != 0)
        {
            runXdotool ({ "mousemove", "--window", windowId (studio), "60", "97", "click", "1" });
            pumpUntil ([&] { return shownMenu (program) == 0; }, 5000);
            continue;
        }

        runXdotool ({ "mousemove", "--window", windowId (studio), juce::String (clickToggle.x), juce::String (clickToggle.y), "click", "3" });
        Window menu = 0;

        if (! pumpUntil ([&] { return (menu = shownMenu (program)) != 0; }, 5000))
            continue;

        const auto header = (program.windowSize (menu).getHeight() - 2 * 10 - 8 * 28) / 2;

        // The menu takes no click in its first 250 ms, and chooses the item the pointer last moved onto.
        juce::Thread::sleep (400);
        program.saveWindowShot (menu, "studio-program-click-menu.png");
        runXdotool ({ "mousemove", "--window", windowId (menu), "60", juce::String (10 + header + row * 28 + 14) });
        juce::Thread::sleep (200);
        runXdotool ({ "click", "1" });

        if (pumpUntil ([&] { return savedCountIn (home) == mode && shownMenu (program) == 0; }, 5000))
            return true;

        std::cout << "[ retry ] count-in " << mode << ": menu " << (shownMenu (program) != 0 ? "open" : "closed")
                  << ", saved " << savedCountIn (home) << ", header " << header << "\n";
    }

    return false;
}

/** The centre of the studio menu bar's title of that index (0 "File" ... 5 "Audio", 6 "Window"): JUCE
    lays the titles out from the left, each as wide as its name in the look's menu-bar font plus the
    bar's height, and the font's typeface comes from the default look. */
juce::Point<int> menuBarTitle (int index)
{
    const juce::StringArray names { "File", "Edit", "Track", "Transport", "View", "Audio", "Window" };
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    int x = 0, centre = 0, height = 0;

    {
        juce::MenuBarComponent bar;
        bar.setLookAndFeel (&theme);
        height = theme.getDefaultMenuBarHeight();
        bar.setSize (1000, height);

        for (int i = 0; i <= index; ++i)
        {
            const auto width = theme.getMenuBarItemWidth (bar, i, names[i]);
            centre = x + width / 2;
            x += width;
        }

        bar.setLookAndFeel (nullptr);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return { centre, height / 2 };
}

/** A tone of the frequency at 0.5 for the given time, at the rate. */
juce::AudioBuffer<float> toneAt (double hz, double seconds, double rate)
{
    juce::AudioBuffer<float> tone (1, (int) (seconds * rate));

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    return tone;
}

juce::AudioBuffer<float> kiloHertzTone (double seconds, double rate)    { return toneAt (1000.0, seconds, rate); }

/** The longest stretch of channel 0, in whole 10 ms pieces, whose every piece peaks above a fifth
    of the whole buffer's peak: where the tone sounds. */
juce::Range<int> toneStretch (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto piece = (int) (rate * 0.01);
    const auto floor = 0.2f * audio.getMagnitude (0, 0, audio.getNumSamples());
    juce::Range<int> longest, current;

    for (int start = 0; floor > 0.0f && start + piece <= audio.getNumSamples(); start += piece)
    {
        current = audio.getMagnitude (0, start, piece) > floor ? current.withEnd (start + piece) : juce::Range<int> (start + piece, start + piece);
        longest = current.getLength() > longest.getLength() ? current : longest;
    }

    return longest;
}

/** The frequency of channel 0 over the stretch, from its upward zero crossings. */
double frequencyOver (const juce::AudioBuffer<float>& audio, juce::Range<int> stretch, double rate)
{
    int crossings = 0;

    for (int i = stretch.getStart() + 1; i < stretch.getEnd(); ++i)
        crossings += audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f ? 1 : 0;

    return crossings * rate / juce::jmax (1, stretch.getLength());
}

/** How often a second channel 0's level rises through the middle of its range over the stretch,
    100 ms in from each end, measured over 10 ms pieces: a tremolo's pulses a second. */
double pulsesPerSecond (const juce::AudioBuffer<float>& audio, juce::Range<int> stretch, double rate)
{
    const auto piece = (int) (rate * 0.01), trim = (int) (rate * 0.1);
    std::vector<float> levels;

    for (int start = stretch.getStart() + trim; start + piece <= stretch.getEnd() - trim; start += piece)
        levels.push_back (audio.getRMSLevel (0, start, piece));

    if (levels.size() < 2)
        return 0.0;

    const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
    const auto middle = (*low + *high) / 2.0f;
    int rises = 0;

    for (size_t i = 1; i < levels.size(); ++i)
        rises += levels[i - 1] < middle && levels[i] >= middle ? 1 : 0;

    return rises / (levels.size() * 0.01);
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

// A new window takes the keyboard: Ctrl+T as the very first key, with no click before it, adds a track.
TEST_F (StudioProgram, CtrlTAsTheFirstKeyOfANewWindowAddsATrack)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);

    ASSERT_TRUE (runXdotool ({ "key", "ctrl+t" }));
    EXPECT_TRUE (pumpUntil ([&]
    {
        const auto shown = run.program.windowImage (run.studio);
        return ! sameImage (shown.getClippedImage (firstHeader), shown.getClippedImage (firstHeader.translated (0, 120)));
    }, 20000)) << "no track after the first Ctrl+T";

    EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
    EXPECT_TRUE (savedWithTrack (home));
}

// The count-in is chosen from the Click toggle's menu, opened by a right-click. A new song counts in
// nothing, so "1 bar" comes first: each choice shows in the engine's settings and in the toggle's
// badge, and "None" draws the bar as it was.
TEST_F (StudioProgram, TheClickTogglesMenuSetsTheCountInAndBackToNone)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;
    EXPECT_LE (savedCountIn (home), 0) << "a new song counts in nothing";

    // The device readout settles once the device is open: the picture to come back to is a still one.
    const auto strip = [&] { return program.windowImage (studio).getClippedImage (clickStrip); };
    auto noCount = strip();
    ASSERT_TRUE (pumpUntil ([&]
    {
        juce::Thread::sleep (500);
        const auto now = strip();
        const auto still = sameImage (now, noCount);
        noCount = now;
        return still;
    }, 15000));

    ASSERT_TRUE (chooseCountIn (program, studio, home, 3, 1)) << "1 bar";
    EXPECT_TRUE (pumpUntil ([&] { return ! sameImage (strip(), noCount); }, 10000)) << "the badge reads 1 bar";
    program.saveWindowShot (studio, "studio-program-count-in-bar.png");

    ASSERT_TRUE (chooseCountIn (program, studio, home, 0, 0)) << "None";
    EXPECT_TRUE (pumpUntil ([&] { return sameImage (strip(), noCount); }, 10000))
        << "the badge reads no count again, and the bar is drawn as it was";

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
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

// A track named by pasting text that holds a vertical tab (what word processors put for a line
// break inside a paragraph): the name comes in with a space there, the song saves, and the next
// start opens it with its name instead of "Couldn't open song".
TEST_F (StudioProgram, ATrackNamedByPastingAVerticalTabSavesAndTheSongOpensAgain)
{
    const auto editFile = untitledSong (home).getChildFile ("Song.quillmereedit");
    const auto hasTrackNamed = [&] (const juce::String& name)
    {
        const auto saved = eng::XmlReader::parseFile (editFile);
        return saved.wasOk() && trackIn (*saved.element, name).hasTagName ("TRACK");
    };

    {
        StudioRun run (home);
        ASSERT_NE (run.studio, 0u);
        ASSERT_TRUE (addTrackWithCtrlT (run));

        const ClipboardOwner clipboard ("Verse" + juce::String::charToString (0x0b) + "Chorus");
        ASSERT_TRUE (clipboard.ownsClipboard());
        ASSERT_TRUE (renameFirstTrackByPasting (run));
        EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
    }

    EXPECT_TRUE (hasTrackNamed ("Verse Chorus")) << editFile.loadFileAsString();

    StudioRun again (home);
    ASSERT_NE (again.studio, 0u) << "the song opens again under its name";
    EXPECT_EQ (closeWithCtrlW (again.program, again.studio), 0);
    EXPECT_TRUE (hasTrackNamed ("Verse Chorus")) << editFile.loadFileAsString();
}

// Bytes that are not UTF-8 pasted into a track's name (as a careless program offers them): each bad
// byte becomes U+FFFD and every valid letter stays, the ones after the first bad byte included.
TEST_F (StudioProgram, InvalidUtf8PastedIntoATrackNameKeepsEveryValidLetter)
{
    const auto editFile = untitledSong (home).getChildFile ("Song.quillmereedit");
    const auto replacement = juce::String::charToString (0xfffd);
    const auto expected = "ab" + juce::String::repeatedString (replacement, 4) + "cd";

    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (addTrackWithCtrlT (run));

    const ClipboardOwner clipboard (juce::MemoryBlock ("ab\xff\xfe\xc0\x80" "cd", 8));
    ASSERT_TRUE (clipboard.ownsClipboard());
    ASSERT_TRUE (renameFirstTrackByPasting (run));
    EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);

    const auto saved = eng::XmlReader::parseFile (editFile);
    ASSERT_TRUE (saved.wasOk()) << editFile.loadFileAsString();
    EXPECT_TRUE (trackIn (*saved.element, expected).hasTagName ("TRACK")) << editFile.loadFileAsString();
}

// A disk that fills while a dropped file is copied in (the program may write no file past 8 MB):
// nothing of the copy stays, and the notice says the disk is full, not that the file can't be read.
TEST_F (StudioProgram, AnImportOntoADiskThatFillsSaysTheDiskIsFull)
{
    const auto wav = temp.getChildFile ("big.wav");
    juce::AudioBuffer<float> tone (2, 3 << 20);   // 12 MB at 16 bits

    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.25f * std::sin ((float) i * 0.05f));

    ASSERT_TRUE (writeWav (wav, tone, 44100.0, 16));

    StudioRun run (home, 8 << 20);
    ASSERT_NE (run.studio, 0u);
    const juce::String said ("Couldn't import big.wav. The disk is full. Free some disk space, then try again.");
    const auto told = [&] { return programLogOf (home).contains (said); };
    XdndSource drag;

    for (int attempt = 0; attempt < 12 && ! told(); ++attempt)
    {
        drag.dropFiles (run.studio, { 600, 300 }, { wav.getFullPathName() }, 5000);
        pumpUntil (told, 10000);
    }

    EXPECT_TRUE (told()) << programLogOf (home);
    EXPECT_FALSE (programLogOf (home).contains ("Quillmere reads")) << "the format is not blamed";
    EXPECT_EQ (fileNamesIn (untitledSong (home).getChildFile ("Audio")), juce::StringArray()) << "no copy, no temporary";
    EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
}

// A song name of 2,000 characters pasted into Save's name box: the name is refused with its cause
// before anything is tried, no folder is made and the song stays "Untitled", saved as it was.
TEST_F (StudioProgram, ASongNameTooLongForTheDiskIsRefusedWithItsCause)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (addTrackWithCtrlT (run));

    const ClipboardOwner clipboard (juce::String::repeatedString ("A long name ", 200).substring (0, 2000));
    ASSERT_TRUE (clipboard.ownsClipboard());
    const juce::String said ("Couldn't use that name. The name is too long for the disk. Choose a shorter name.");
    const auto told = [&] { return programLogOf (home).contains (said); };

    for (int attempt = 0; attempt < 6 && ! told(); ++attempt)
    {
        const auto before = run.program.shownWindows();
        Window dialog = 0;

        if (! clickKeysUntil (run.studio, { 600, 200 }, "ctrl+shift+s", [&] { return (dialog = run.program.waitForWindowOtherThan (before, 200)) != 0; }, 3))
            continue;

        // The chooser's name box lies above its buttons, across the dialog.
        const auto nameBoxY = run.program.windowSize (dialog).getHeight() - 65;
        runXdotool ({ "mousemove", "--window", windowId (dialog), "300", juce::String (nameBoxY), "click", "1",
                      "key", "--window", windowId (dialog), "ctrl+a", "ctrl+v", "Return" });

        if (! pumpUntil (told, 10000))
        {
            run.program.saveWindowShot (dialog, "studio-program-long-name-dialog.png");
            runXdotool ({ "key", "--window", windowId (dialog), "Escape" });
        }
    }

    EXPECT_TRUE (told()) << programLogOf (home);
    EXPECT_EQ (untitledSong (home).getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no folder beside the untitled song";
    EXPECT_TRUE (untitledSong (home).isDirectory());
    EXPECT_EQ (closeWithCtrlW (run.program, run.studio), 0);
    EXPECT_TRUE (savedWithTrack (home));
}

// The studio window's title is the song's name as stored: a combining accent, a zero-width joiner
// and a letter of another script all reach WM_NAME and _NET_WM_NAME, as UTF-8.
TEST_F (StudioProgram, TheWindowTitleKeepsCombiningMarksAndJoiners)
{
    const auto name = juce::String::fromUTF8 ("Cafe\xcc\x81\xe2\x80\x8d\xe6\xad\x8c");   // e + U+0301, U+200D, a CJK letter
    ProjectFolder song;
    ASSERT_TRUE (songFolder::create (home.getChildFile ("Music/Quillmere"), name, song).wasOk());
    ASSERT_EQ (songFolder::displayName (song.folder), name);

    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    RunningProgram later (juce::File (QM_PROGRAM), { song.folder.getFullPathName() }, privateHome (home));
    EXPECT_EQ (later.waitForExit (60000), 0) << "the later start hands the song over";

    const auto title = name + " - Quillmere";
    const auto window = run.program.waitForWindowNamed (title, 30000);
    ASSERT_NE (window, 0u) << "WM_NAME holds the name as stored";

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String netName;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType,
                            &type, &format, &items, &after, &data) == Success && data != nullptr)
    {
        EXPECT_EQ (type, XInternAtom (display, "UTF8_STRING", False));
        netName = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
        XFree (data);
    }

    XCloseDisplay (display);
    EXPECT_EQ (netName, title);
    run.program.signal (SIGTERM);
    EXPECT_EQ (run.program.waitForExit (60000), 0);
}

// The road with sound, through the test run's JACK server: a take recorded from a client of the
// test, heard back by it, a tremolo added from the library, an export measured with libebur128,
// and the song as it was at the next start.
TEST_F (StudioProgram, RecordHearAddATremoloExportAndReopen)
{
    JackToneClient singer { "qm-studio-singer" };

    if (! singer.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    ASSERT_TRUE (chooseJack (home));
    const auto edit = untitledSong (home).getChildFile ("Song.quillmereedit");
    const auto take = untitledSong (home).getChildFile ("Audio/Track 1_Take_1.wav");
    const auto exported = home.getChildFile ("Music/Quillmere Exports/Untitled.wav");
    const auto savedTrack = [&edit]
    {
        const auto saved = juce::parseXML (edit);
        return saved != nullptr ? trackIn (*saved, "Track 1").toString() : juce::String();
    };

    const auto inputsBefore = singer.portsMatching ("^Quillmere.*:in_1$", 0);
    const auto outputsBefore = singer.portsMatching ("^Quillmere.*:out_1$", 0);
    singer.play ({});
    juce::Image emptyLane;

    {
        StudioRun run (home);
        ASSERT_NE (run.studio, 0u);
        auto& program = run.program;
        const auto studio = run.studio;

        juce::String programInput, programOutput;
        ASSERT_TRUE (pumpUntil ([&]
        {
            for (const auto& port : singer.portsMatching ("^Quillmere.*:in_1$", 0))
                if (! inputsBefore.contains (port))
                    programInput = port;

            for (const auto& port : singer.portsMatching ("^Quillmere.*:out_1$", 0))
                if (! outputsBefore.contains (port))
                    programOutput = port;

            return programInput.isNotEmpty() && programOutput.isNotEmpty();
        }, 30000));
        ASSERT_TRUE (singer.connect (singer.port ("tone"), programInput));
        ASSERT_TRUE (singer.connect (programOutput, singer.port ("heard_1")));

        // Track 1 on the first input, armed by its R. A new song counts in nothing.
        ASSERT_TRUE (addTrackWithCtrlT (run));
        ASSERT_TRUE (armFirstTrack (run));
        emptyLane = program.windowImage (studio).getClippedImage (firstLane);

        // 1 kHz into the input from the start of the song, for 2.5 s, between two presses of R. A
        // click on the corner leaves the playhead where Home put it.
        const juce::Point<int> corner { 60, 97 };
        const auto recording = clickKeysUntil (studio, corner, "Home r", [&] { return take.existsAsFile(); }, 3, 30000);
        program.saveWindowShot (studio, "studio-program-recording.png");
        ASSERT_TRUE (recording) << take.getParentDirectory().findChildFiles (juce::File::findFiles, true).size();
        singer.play (kiloHertzTone (2.5, singer.getSampleRate()));
        ASSERT_TRUE (pumpUntil ([&] { return ! singer.isPlayingBuffer(); }, 30000));
        ASSERT_TRUE (clickKeysUntil (studio, corner, "r", [&] { return savedTrack().contains (take.getFileName()); }, 3, 30000))
            << "the finished take is saved";

        double takeRate = 0.0;
        const auto recorded = readAudio (take, &takeRate);
        const auto stretch = toneStretch (recorded, takeRate);
        EXPECT_GE (stretch.getLength(), (int) (1.5 * takeRate));
        EXPECT_NEAR (frequencyOver (recorded, stretch, takeRate), 1000.0, 10.0);
        EXPECT_TRUE (pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (firstLane), emptyLane); }, 10000))
            << "its clip is drawn";
        program.saveWindowShot (studio, "studio-program-take.png");

        // Home and Space play it back; the client hears it; Space stops.
        singer.takeHeardPeak (0);
        ASSERT_TRUE (clickKeysUntil (studio, corner, "Home space", [&] { return singer.takeHeardPeak (0) > 0.1f; }, 3, 30000))
            << "the take was heard";
        runXdotool ({ "key", "--window", windowId (studio), "space" });

        // The library's search finds the tremolo; a double click puts it on the selected track,
        // Track 1 once its name is clicked. (Lower down, the header's meter takes the click and
        // selects nothing.)
        ASSERT_TRUE (clickKeysUntil (studio, { 60, 137 }, {}, [] { return true; }, 1));
        const juce::Rectangle<int> list (1041, 150, 239, 100), rack (0, 570, 1040, 200);
        const auto allEffects = program.windowImage (studio).getClippedImage (list);
        runXdotool ({ "mousemove", "--window", windowId (studio), "1159", "132", "click", "1", "type", "--window", windowId (studio), "Tremolo" });
        ASSERT_TRUE (pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (list), allEffects); }, 10000));
        program.saveWindowShot (studio, "studio-program-search.png");
        const auto noEffects = program.windowImage (studio).getClippedImage (rack);
        runXdotool ({ "mousemove", "--window", windowId (studio), "1100", "205", "click", "--repeat", "2", "--delay", "80", "1" });
        ASSERT_TRUE (pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (rack), noEffects); }, 10000))
            << "a card shows";
        program.saveWindowShot (studio, "studio-program-tremolo.png");

        // Ctrl+E and "Export": the song's WAV in the exports folder.
        Window dialog = 0;
        ASSERT_TRUE (clickKeysUntil (studio, corner, "ctrl+e", [&] { return (dialog = program.waitForWindowNamed ("Export", 200)) != 0; }));
        // Without a window manager the window is its 520 x 420 content, from its first showing: shown
        // larger and shrunk after, it moved, and an early click landed beside the button.
        EXPECT_EQ (program.windowSize (dialog), juce::Rectangle<int> (520, 420));
        ASSERT_EQ (program.waitForSize (dialog, { 520, 420 }, 10000), juce::Rectangle<int> (520, 420));
        // Export, clicked again while nothing of an export shows (its worker, its part file, the file):
        // on a loaded machine a click can come before the new window takes clicks. A click while it
        // exports does nothing. (The dialog's picture is no answer: a tooltip over it changes it too.)
        const auto exporting = [&]
        {
            return exported.existsAsFile() || ! home.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty()
                || program.threadNames().contains ("Export");
        };
        ASSERT_TRUE (clickKeysUntil (dialog, { 346, 387 }, {}, exporting, 3, 60000)) << program.describe();
        // The export runs below the windows' priority: on a run with other tests busy beside this one
        // it took over two minutes.
        ASSERT_TRUE (pumpUntil ([&] { return exported.existsAsFile() && home.findChildFiles (juce::File::findFiles, true, "*.part").isEmpty(); }, 300000))
            << program.describe();
        program.saveWindowShot (dialog, "studio-program-export.png");

        for (int attempt = 0; attempt < 12 && program.waitForWindowNamed ("Export", 100) != 0; ++attempt)
        {
            program.click (dialog, { 454, 387 });
            pumpUntil ([&] { return program.waitForWindowNamed ("Export", 100) == 0; }, 5000);
        }

        // Closed by its close button: the keyboard focus went with the dialog, and without a
        // window manager nothing gives it back.
        EXPECT_EQ (closeWithButton (program, studio), 0);
    }

    // The export: 48 kHz, 24-bit, the tone pulsing five times a second, at -14 LUFS under -1 dBTP.
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (exported));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
    }

    double rate = 0.0;
    const auto mix = readAudio (exported, &rate);
    ASSERT_GT (mix.getNumSamples(), 0);
    const auto stretch = toneStretch (mix, rate);
    EXPECT_GE (stretch.getLength(), (int) (1.5 * rate));
    EXPECT_NEAR (pulsesPerSecond (mix, stretch, rate), 5.0, 1.0);
    const auto loudness = referenceLoudness (mix, rate);
    EXPECT_NEAR (loudness.integrated, -14.0, 0.5);
    EXPECT_LE (loudness.truePeakDb, -1.0);

    // Saved with its take and its tremolo, and so reopened by the next start's Studio.
    EXPECT_TRUE (savedTrack().contains (take.getFileName()));
    EXPECT_TRUE (savedTrack().containsIgnoreCase ("tremolo")) << savedTrack();

    StudioRun again (home);
    ASSERT_NE (again.studio, 0u);
    const juce::Image unpainted (juce::Image::RGB, firstLane.getWidth(), firstLane.getHeight(), true);
    EXPECT_TRUE (pumpUntil ([&]
    {
        const auto lane = again.program.windowImage (again.studio).getClippedImage (firstLane);
        return ! sameImage (lane, unpainted) && ! sameImage (lane, emptyLane);
    }, 10000)) << "the take's clip is drawn";
    again.program.saveWindowShot (again.studio, "studio-program-reopened.png");
    EXPECT_EQ (closeWithCtrlW (again.program, again.studio), 0);
    EXPECT_TRUE (savedTrack().contains (take.getFileName()));
    EXPECT_TRUE (savedTrack().containsIgnoreCase ("tremolo"));
}

// A take's file deleted outside the program while the song is open: its clip shows as missing, and
// the next take gets a file of its own, so the saved song keeps the two clips apart instead of two
// clips on one file that both play the new take.
TEST_F (StudioProgram, ATakeAfterAClipsFileWasDeletedGetsAFileOfItsOwn)
{
    JackToneClient singer { "qm-studio-deleted" };

    if (! singer.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    ASSERT_TRUE (chooseJack (home));
    const auto edit = untitledSong (home).getChildFile ("Song.quillmereedit");
    const auto first = untitledSong (home).getChildFile ("Audio/Track 1_Take_1.wav");
    const auto second = untitledSong (home).getChildFile ("Audio/Track 1_Take_2.wav");
    const auto savedTrack = [&edit]
    {
        const auto saved = juce::parseXML (edit);
        return saved != nullptr ? trackIn (*saved, "Track 1").toString() : juce::String();
    };

    const auto inputsBefore = singer.portsMatching ("^Quillmere.*:in_1$", 0);
    singer.play ({});

    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;

    juce::String programInput;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (const auto& port : singer.portsMatching ("^Quillmere.*:in_1$", 0))
            if (! inputsBefore.contains (port))
                programInput = port;

        return programInput.isNotEmpty();
    }, 30000));
    ASSERT_TRUE (singer.connect (singer.port ("tone"), programInput));

    ASSERT_TRUE (addTrackWithCtrlT (run));
    ASSERT_TRUE (armFirstTrack (run));

    // Each take: R from the start of the song, the tone, R again, until the saved song names the file.
    const juce::Point<int> corner { 60, 97 };
    const auto recordTake = [&] (const juce::File& take, double hz)
    {
        ASSERT_TRUE (clickKeysUntil (studio, corner, "Home r", [&] { return take.existsAsFile(); }, 3, 30000)) << take.getFileName();
        singer.play (toneAt (hz, 2.0, singer.getSampleRate()));
        ASSERT_TRUE (pumpUntil ([&] { return ! singer.isPlayingBuffer(); }, 30000));
        ASSERT_TRUE (clickKeysUntil (studio, corner, "r", [&] { return savedTrack().contains (take.getFileName()); }, 3, 30000))
            << "the finished take is saved";
    };

    recordTake (first, 440.0);
    ASSERT_FALSE (HasFatalFailure());
    const auto drawn = stillImage ([&] { return program.windowImage (studio).getClippedImage (firstLane); });
    ASSERT_TRUE (drawn.isValid());

    // Deleted outside: the clip is drawn again, without its waveform.
    ASSERT_TRUE (first.deleteFile());
    EXPECT_TRUE (pumpUntil ([&] { return ! sameImage (program.windowImage (studio).getClippedImage (firstLane), drawn); }, 15000))
        << "the clip shows its file as missing";
    program.saveWindowShot (studio, "studio-program-missing-take.png");

    recordTake (second, 660.0);
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_EQ (closeWithCtrlW (program, studio), 0);

    // Two clips, each on its own file: the first one's is still missing, the second holds 660 Hz.
    const auto saved = savedTrack();
    EXPECT_EQ (saved.indexOf ("Track 1_Take_1.wav"), saved.lastIndexOf ("Track 1_Take_1.wav")) << saved;
    EXPECT_TRUE (saved.contains ("Track 1_Take_2.wav")) << saved;
    EXPECT_FALSE (first.exists());
    double rate = 0.0;
    const auto take = readAudio (second, &rate);
    const auto stretch = toneStretch (take, rate);
    EXPECT_GE (stretch.getLength(), (int) (1.0 * rate));
    EXPECT_NEAR (frequencyOver (take, stretch, rate), 660.0, 10.0);
}

// R on an armed track of a song whose Audio folder can't be written: the alert where a take the disk
// stops is said names the system's cause, and no take file is made.
TEST_F (StudioProgram, ATakeIntoAFolderThatCantBeWrittenSaysWhyAndMakesNoFile)
{
    JackToneClient singer { "qm-studio-locked" };

    if (! singer.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    ASSERT_TRUE (chooseJack (home));
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;

    ASSERT_TRUE (addTrackWithCtrlT (run));
    ASSERT_TRUE (armFirstTrack (run));

    const auto audio = untitledSong (home).getChildFile ("Audio");
    ASSERT_TRUE (audio.isDirectory());
    const ReadOnlyFolder locked (audio);
    ASSERT_TRUE (locked.isActive()) << "root without the right to mount";

    const auto said = "Couldn't start recording \"Track 1\". " + locked.expectedError().describe();
    EXPECT_TRUE (clickKeysUntil (studio, { 60, 97 }, "End r", [&] { return programLogOf (home).contains (said); }, 3, 30000))
        << programLogOf (home);
    const auto alert = program.waitForWindowNamed ("Recording didn't start", 10000 * childTimeScale);
    EXPECT_NE (alert, 0u);
    EXPECT_TRUE (audio.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

    if (alert != 0)
        runXdotool ({ "key", "--window", windowId (alert), "Return" });

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    EXPECT_TRUE (audio.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// An hour of FLAC dropped into the studio is copied and opened without holding the window: K, which
// lights and darkens the Click toggle, is answered within a second all the while, from the drop
// until the clip is in; and the song keeps the clip, an hour long.
TEST_F (StudioProgram, AnHourLongFlacComesInWhileEveryKeyIsAnsweredWithinASecond)
{
    const auto flac = temp.getChildFile ("Long Tone.flac");
    ASSERT_TRUE (writeLongTone (flac, 3600.0, 44100.0, { "-c:a", "flac" }));
    const auto copy = untitledSong (home).getChildFile ("Audio/Long Tone.flac");

    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;

    // The Click toggle's icon and name, clear of the notice banner under the transport bar; the
    // keyboard goes to the window with a click into the timeline.
    const juce::Rectangle<int> toggle (856, 40, 60, 24);
    const auto shownToggle = [&] { return program.windowImage (studio).getClippedImage (toggle); };
    const auto clickOff = stillImage (shownToggle);
    ASSERT_TRUE (clickOff.isValid());
    ASSERT_TRUE (clickKeysUntil (studio, { 600, 300 }, "k", [&] { return ! sameImage (shownToggle(), clickOff); }));
    const auto clickOn = stillImage (shownToggle);
    ASSERT_TRUE (clickOn.isValid());

    XdndSource drag;

    for (int attempt = 0; attempt < 12 && ! copy.exists(); ++attempt)
        drag.dropFiles (studio, { 600, 300 }, { flac.getFullPathName() }, 5000);

    ASSERT_TRUE (copy.exists()) << "the drop was taken";

    // Each press flips the toggle; the time runs from the key's sending to the flip on screen.
    const auto answerLimit = 1000 * childTimeScale;
    bool on = true;
    int presses = 0, slowest = 0, afterTheClip = 0;
    // The copy is whole once its size is the file's; the clip follows at the window's next tick.
    const auto clipIn = [&] { return copy.getSize() == flac.getSize(); };

    // On until a few presses after the copy is whole, while the clip goes in and its waveform is read.
    while ((afterTheClip < 3 || presses < 10) && presses < 200)
    {
        ASSERT_TRUE (runXdotool ({ "key", "k" }));
        const auto sent = juce::Time::getMillisecondCounter();
        const auto& expected = on ? clickOff : clickOn;
        const auto answered = pumpUntil ([&] { return sameImage (shownToggle(), expected); }, answerLimit + 1000);
        const auto took = (int) (juce::Time::getMillisecondCounter() - sent);
        ASSERT_TRUE (answered) << "press " << presses << " unanswered after " << took << " ms";
        EXPECT_LE (took, answerLimit) << "press " << presses;
        slowest = juce::jmax (slowest, took);
        on = ! on;
        ++presses;

        if (clipIn())
            ++afterTheClip;
    }

    std::cout << "[ timing ] " << presses << " presses, the slowest answered in " << slowest << " ms\n";
    program.saveWindowShot (studio, "studio-program-hour-long-flac.png");

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    EXPECT_EQ (bytesOf (copy), bytesOf (flac));
    const auto saved = juce::parseXML (untitledSong (home).getChildFile ("Song.quillmereedit"));
    ASSERT_NE (saved, nullptr);
    const auto track = trackIn (*saved, "Long Tone");
    ASSERT_TRUE (track.hasTagName ("TRACK")) << "the drop's own track";
    const auto* clip = track.getChildByName ("AUDIOCLIP");
    ASSERT_NE (clip, nullptr);
    EXPECT_NEAR (clip->getDoubleAttribute ("length"), 3600.0, 0.1);
}

// Files that claim more than they hold, dropped into the studio: a WAV cut short (an interrupted
// copy, its header still saying three seconds) and a Vorbis file whose last page claims five hours
// come in as clips as long as their sound, and the song keeps them so.
TEST_F (StudioProgram, DroppedFilesClaimingMoreThanTheyHoldComeInAsLongAsTheirSound)
{
    const auto source = temp.getChildFile ("source.wav");
    ASSERT_TRUE (writeWav (source, toneAt (440.0, 3.0, 48000.0), 48000.0, 16));
    const auto cut = temp.getChildFile ("Cut Short.wav");
    auto cutBytes = bytesOf (source);
    cutBytes.setSize (cutBytes.getSize() * 2 / 5);
    ASSERT_TRUE (cut.replaceWithData (cutBytes.getData(), cutBytes.getSize()));
    const auto lying = temp.getChildFile ("Claims Hours.ogg");
    ASSERT_TRUE (encodeWithFFmpeg (source, lying, { "-c:a", "libvorbis", "-q:a", "4" }));
    const auto lyingBytes = damaged::oggWithLastGranule (bytesOf (lying), (juce::int64) 5 * 3600 * 48000);
    ASSERT_TRUE (lying.replaceWithData (lyingBytes.getData(), lyingBytes.getSize()));

    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;
    const auto audio = untitledSong (home).getChildFile ("Audio");
    const auto copiesIn = [&] { return audio.getChildFile (cut.getFileName()).getSize() == cut.getSize()
                                        && audio.getChildFile (lying.getFileName()).getSize() == lying.getSize(); };

    XdndSource drag;

    for (int attempt = 0; attempt < 12 && ! audio.getChildFile (cut.getFileName()).exists(); ++attempt)
        drag.dropFiles (studio, { 600, 300 }, { cut.getFullPathName(), lying.getFullPathName() }, 5000);

    ASSERT_TRUE (pumpUntil (copiesIn, 60000)) << "the drop was taken and copied";

    // The clips follow the copies at the window's next tick: the Click toggle, flipped by K, is
    // answered twice after that, so the window has gone round more than once.
    const juce::Rectangle<int> toggle (856, 40, 60, 24);
    const auto shownToggle = [&] { return program.windowImage (studio).getClippedImage (toggle); };

    for (int flip = 0; flip < 2; ++flip)
    {
        const auto before = stillImage (shownToggle);
        ASSERT_TRUE (clickKeysUntil (studio, { 600, 300 }, "k", [&] { return ! sameImage (shownToggle(), before); }));
    }

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    const auto saved = juce::parseXML (untitledSong (home).getChildFile ("Song.quillmereedit"));
    ASSERT_NE (saved, nullptr);

    for (const auto& [name, seconds] : { std::pair { "Cut Short", 1.2 }, std::pair { "Claims Hours", 3.0 } })
    {
        SCOPED_TRACE (name);
        const auto track = trackIn (*saved, name);
        ASSERT_TRUE (track.hasTagName ("TRACK")) << "the drop's own track";
        const auto* clip = track.getChildByName ("AUDIOCLIP");
        ASSERT_NE (clip, nullptr);
        EXPECT_NEAR (clip->getDoubleAttribute ("length"), seconds, 0.05);
    }
}

// A busy machine (three busy processes a core) and every way of starting and ending a take: each
// press acts once, so every round leaves exactly one kept take (its length against the time between
// the presses is reported), and a held R, which the keyboard repeats, starts one take and a second
// hold ends it.
TEST_F (StudioProgram, EveryPressStartsOrEndsOneTakeOnABusyMachine)
{
    JackToneClient server { "qm-studio-rounds" };

    if (! server.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    ASSERT_TRUE (chooseJack (home));
    const auto edit = untitledSong (home).getChildFile ("Song.quillmereedit");
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;

    ASSERT_TRUE (addTrackWithCtrlT (run));
    ASSERT_TRUE (armFirstTrack (run));

    // Keys go to the window while it has the keyboard focus, as they come from the keyboard: a click
    // on the corner gives it the focus and leaves the playhead alone.
    const juce::Point<int> corner { 60, 97 }, stopButton { 254, 52 }, recordButton { 326, 52 };
    runXdotool ({ "mousemove", "--window", windowId (studio), juce::String (corner.x), juce::String (corner.y), "click", "1" });
    const auto key = [studio] (const char* name) -> std::function<void()>
    {
        return [studio, name] { runXdotool ({ "key", "--window", windowId (studio), name }); };
    };
    const auto clickAt = [&program, studio] (juce::Point<int> at) -> std::function<void()>
    {
        return [&program, studio, at] { program.click (studio, at); };
    };

    const TakeRounds::Press starts[] { { "R", key ("r") }, { "the record button", clickAt (recordButton) } };
    const TakeRounds::Press ends[] { { "R", key ("r") }, { "the record button", clickAt (recordButton) },
                                     { "Stop", clickAt (stopButton) }, { "Space", key ("space") } };

    TakeRounds rounds;
    rounds.folder = untitledSong (home).getChildFile ("Audio");
    rounds.pattern = "*_Take_*.wav";
    rounds.kept = [&edit] (const juce::File& take) { return edit.loadFileAsString().contains (take.getFileName()); };
    rounds.secondsMissed = [&server] { return server.getSecondsMissed(); };

    {
        BusyLoad load;
        const auto xrunsBefore = server.getXruns();

        for (int i = 0; i < 20; ++i)
            rounds.run (starts[i % 2], ends[i % 4]);

        std::cout << "[ rounds ] " << rounds.summary() << "; the server missed " << server.getXruns() - xrunsBefore << " cycles" << std::endl;
        EXPECT_TRUE (rounds.allGood()) << rounds.summary();

        rounds.holdTwice (studio, "r");
    }

    // Ctrl+W is refused while a take runs.
    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
}

// A track with an effect, on an input whose name is long ("Input 1 (In 1 - capture_1)" on the test
// run's JACK server): a click on the header's tuner fork opens the tuner, not the effects.
TEST_F (StudioProgram, TheForkOfATrackWithEffectsAndALongInputNameOpensTheTuner)
{
    JackToneClient server { "qm-studio-fork" };

    if (! server.isRunning())
        GTEST_SKIP() << "libjack is not installed, or no JACK server is running (the test command starts a dummy one)";

    ASSERT_TRUE (chooseJack (home));
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    ASSERT_TRUE (addTrackWithCtrlT (run));
    ASSERT_TRUE (addFromLibrary (run, "Tremolo"));

    // The fork sits at the right of the header's second row, just left of the volume text.
    auto known = program.shownWindows();
    Window tuner = 0;
    const auto opened = clickKeysUntil (run.studio, { 161, 170 }, {}, [&]
    {
        if (auto w = program.waitForWindowOtherThan (known, 200))
        {
            if (program.windowSize (w).getHeight() > 100)
                tuner = w;
            else
                known.push_back (w);    // a tooltip
        }

        return tuner != 0;
    }, 4);
    program.saveWindowShot (run.studio, "studio-program-fork.png");
    EXPECT_TRUE (opened) << "the fork opened no tuner";

    EXPECT_EQ (closeWithCtrlW (program, run.studio), 0);
}

// Stop after the view was scrolled far to the right, past a playhead near its right edge: the
// playhead goes back to the start, and the view comes along, just as it was when the song opened.
TEST_F (StudioProgram, StopAfterTheViewScrolledFarRightBringsThePlayheadIntoView)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;

    // The ruler over the clip area; the pointer rests on the corner beside it, where no tooltip
    // shows over the ruler (Stop's does).
    const juce::Point<int> stopButton { 254, 52 }, corner { 60, 97 };
    const juce::Rectangle<int> ruler (240, 80, 800, 36);
    const auto shownRuler = [&] { return program.windowImage (studio).getClippedImage (ruler); };
    const auto id = windowId (studio);
    runXdotool ({ "mousemove", "--window", id, juce::String (corner.x), juce::String (corner.y) });
    const auto opened = stillImage (shownRuler);
    ASSERT_TRUE (opened.isValid());

    // The playhead near the ruler's right end, then twenty notches of Shift and the wheel.
    ASSERT_TRUE (clickKeysUntil (studio, { 1000, 100 }, {}, [&] { return ! sameImage (shownRuler(), opened); }));
    const auto playheadRight = shownRuler();
    runXdotool ({ "mousemove", "--window", id, "640", "300", "keydown", "shift",
                  "click", "--repeat", "20", "--delay", "30", "5", "keyup", "shift" });
    ASSERT_TRUE (pumpUntil ([&] { return ! sameImage (shownRuler(), playheadRight); }, 10000)) << "the view scrolled";
    program.saveWindowShot (studio, "studio-program-scrolled.png");

    runXdotool ({ "mousemove", "--window", id, juce::String (stopButton.x), juce::String (stopButton.y), "click", "1",
                  "mousemove", "--window", id, juce::String (corner.x), juce::String (corner.y) });
    EXPECT_TRUE (pumpUntil ([&] { return sameImage (shownRuler(), opened); }, 10000))
        << "the view stayed where it was scrolled to";
    program.saveWindowShot (studio, "studio-program-stopped.png");

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
}

// An effect added with a preset from the rack's add menu (Space, Reverb, Hall, chosen by the
// keyboard) is one step: one Ctrl+Z takes the effect away, and one redo brings it back with its
// preset, as the saved song shows.
TEST_F (StudioProgram, OneUndoTakesAwayAnEffectAddedWithAPreset)
{
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;
    ASSERT_TRUE (addTrackWithCtrlT (run));

    // The bottom panel's tab strip, then the rack under it with "+ Add effect" as its first card.
    const auto bottomTop = program.windowSize (studio).getHeight() - 258;
    const juce::Rectangle<int> rack (0, bottomTop + 30, 1040, 228);
    const auto shownRack = [&] { return program.windowImage (studio).getClippedImage (rack); };
    const auto mixer = shownRack();
    ASSERT_TRUE (clickKeysUntil (studio, { 128, bottomTop + 15 }, {}, [&] { return ! sameImage (shownRack(), mixer); }));
    const auto empty = stillImage (shownRack);
    ASSERT_TRUE (empty.isValid());

    ASSERT_TRUE (clickKeysUntil (studio, { 72, bottomTop + 30 + 51 }, {}, [&] { return shownMenu (program) != 0; }));
    juce::Thread::sleep (400);   // the menu takes nothing in its first 250 ms
    runXdotool ({ "key", "--window", windowId (studio), "Down", "Down", "Right", "Right", "Down", "Down", "Down", "Down", "Return" });
    ASSERT_TRUE (pumpUntil ([&] { return ! sameImage (shownRack(), empty) && shownMenu (program) == 0; }, 10000)) << "a card shows";
    program.saveWindowShot (studio, "studio-program-hall.png");

    const auto added = stillImage (shownRack);
    ASSERT_TRUE (added.isValid());

    // One press: it is pressed again only while nothing at all changed.
    for (int attempt = 0; attempt < 6 && sameImage (shownRack(), added); ++attempt)
    {
        runXdotool ({ "key", "--window", windowId (studio), "ctrl+z" });
        pumpUntil ([&] { return ! sameImage (shownRack(), added); }, 5000);
    }

    EXPECT_TRUE (pumpUntil ([&] { return sameImage (shownRack(), empty); }, 5000)) << "one undo left a card";
    program.saveWindowShot (studio, "studio-program-undone.png");

    // One redo brings the effect back with its preset, as the saved song shows.
    runXdotool ({ "key", "--window", windowId (studio), "ctrl+shift+z" });
    EXPECT_TRUE (pumpUntil ([&] { return ! sameImage (shownRack(), empty); }, 10000)) << "the redo brought back no card";

    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
    const auto saved = untitledSong (home).getChildFile ("Song.quillmereedit").loadFileAsString();
    EXPECT_TRUE (saved.contains ("quillmerePreset=\"Hall\"")) << saved;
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
// Each test process has an X server of its own, so no later test meets what this one leaves there.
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

/** The studio on a JACK server of the test's own, Track 1 on the first input and armed, and a client
    of the test's that plays into the program's first input and hears its first output. The test
    stops the server as a JACK control program's Stop does and starts it again; the client goes with
    each server and a new one joins the next. The program's notices are read in its log, which holds
    each as the studio's banner shows it. What goes wrong is counted, not stopped at. */
struct ServerStops
{
    ServerStops (PrivateJackServer& s, const juce::File& h) : server (s), home (h) {}

    PrivateJackServer& server;
    const juce::File home;
    std::unique_ptr<StudioRun> run;
    std::unique_ptr<JackToneClient> singer;
    const juce::Point<int> corner { 60, 97 };
    int rounds = 0, ended = 0, notJoined = 0, takesLost = 0, noticesMissed = 0;
    /** True when the test's server did not start again: the rounds end there. */
    bool serverDown = false;
    /** Per round, the seconds from the server's start to the program's ports on it. */
    juce::StringArray joinTimes;

    static constexpr const char* lossNotice = "system was disconnected. No audio device is available. Plug it back in and Quillmere will switch back.";
    static constexpr const char* backNotice = "Switched back to system.";

    juce::File edit() const     { return untitledSong (home).getChildFile ("Song.quillmereedit"); }

    juce::Array<juce::File> takes() const
    {
        return untitledSong (home).getChildFile ("Audio").findChildFiles (juce::File::findFiles, false, "*_Take_*.wav");
    }

    bool kept (const juce::File& take) const    { return edit().loadFileAsString().contains (take.getFileName()); }

    bool hasEnded()                             { return run->program.waitForExit (0) != -1; }

    juce::String programLog() const             { return programLogOf (home); }

    /** How many lines of the program's log are that sentence. */
    int logged (const juce::String& sentence) const
    {
        int count = 0;

        for (const auto& line : juce::StringArray::fromLines (programLog()))
            count += line == sentence ? 1 : 0;

        return count;
    }

    /** A new client of the test's on the server, wired to the program's ports once they show; what
        went wrong, or nothing. */
    juce::String joinSinger()
    {
        singer = std::make_unique<JackToneClient> ("qm-server-singer");

        if (! singer->isRunning())
            return "the test's client couldn't join the server";

        singer->play ({});
        const auto programPorts = [this]
        {
            return singer->portsMatching ("^Quillmere:in_1$", 0).size() == 1 && singer->portsMatching ("^Quillmere:out_1$", 0).size() == 1;
        };

        if (! pumpUntil (programPorts, 30000))
            return "the program did not join the server again";

        // A client's ports show before it is activated, and take no connection until then.
        bool toProgram = false, fromProgram = false;

        if (! pumpUntil ([&]
            {
                toProgram = toProgram || singer->connect (singer->port ("tone"), "Quillmere:in_1");
                fromProgram = fromProgram || singer->connect ("Quillmere:out_1", singer->port ("heard_1"));
                return toProgram && fromProgram;
            }, 10000))
            return "the test's client couldn't be wired to the program";

        return {};
    }

    /** The program started on the server, Track 1 armed, the singer wired. */
    bool start()
    {
        if (! chooseJack (home))
            return false;

        run = std::make_unique<StudioRun> (home);

        if (run->studio == 0 || joinSinger().isNotEmpty() || ! addTrackWithCtrlT (*run))
            return false;

        return armFirstTrack (*run);
    }

    /** A take of the 1 kHz tone, from the song's start, between two presses of R; the take, or none. */
    juce::File recordTone (double seconds)
    {
        const auto before = takes();
        juce::File take;

        if (! clickKeysUntil (run->studio, corner, "Home r", [&] { return (take = newFileIn (takes(), before)) != juce::File(); }, 3, 30000))
            return {};

        singer->play (kiloHertzTone (seconds, singer->getSampleRate()));

        if (! pumpUntil ([&] { return ! singer->isPlayingBuffer(); }, 30000)
            || ! clickKeysUntil (run->studio, corner, "r", [&] { return kept (take); }, 3, 30000))
            return {};

        return take;
    }

    static juce::File newFileIn (const juce::Array<juce::File>& now, const juce::Array<juce::File>& before)
    {
        for (const auto& f : now)
            if (! before.contains (f))
                return f;

        return {};
    }

    /** Closes the program's alert of that title with Return, as a user does; false when none showed. */
    bool closeAlert (const juce::String& title)
    {
        auto& program = run->program;
        const auto alert = program.waitForWindowNamed (title, 10000);

        if (alert == 0)
            return false;

        for (int attempt = 0; attempt < 6 && program.waitForWindowNamed (title, 100) != 0; ++attempt)
        {
            runXdotool ({ "key", "--window", windowId (alert), "Return" });
            pumpUntil ([&] { return program.waitForWindowNamed (title, 100) == 0; }, 5000);
        }

        return program.waitForWindowNamed (title, 100) == 0;
    }

    /** Stops the server with SIGTERM and waits until the program says it lost it (or has ended), then
        starts the server again and waits until the program has joined it and said so. False, counted,
        when the program ended or did not come back. */
    bool stopAndStartAgain (const juce::String& label)
    {
        ++rounds;
        const auto losses = logged (lossNotice), backs = logged (backNotice);

        if (! server.stopWith (SIGTERM))
            return false;

        singer->serverWent();   // libjack closes its client at the test's next client open
        singer.reset();

        if (! pumpUntil ([&] { return hasEnded() || logged (lossNotice) > losses; }, 20000))
        {
            std::cout << "[ round ] " << label << ": no notice of the loss" << std::endl;
            ++noticesMissed;
        }

        if (hasEnded())
        {
            std::cout << "[ round ] " << label << ": the program ended (" << run->program.waitForExit (0) << ")" << std::endl;
            ++ended;
            return false;
        }

        const auto restarted = juce::Time::getMillisecondCounterHiRes();
        serverDown = ! server.restart();
        const auto problem = serverDown ? juce::String ("the server didn't start again") : joinSinger();
        joinTimes.add (juce::String ((juce::Time::getMillisecondCounterHiRes() - restarted) / 1000.0, 1));

        if (problem.isNotEmpty())
        {
            const auto endedNow = hasEnded();
            std::cout << "[ round ] " << label << ": " << (endedNow ? juce::String ("the program ended") : problem) << std::endl;
            ++(endedNow ? ended : notJoined);

            if (! endedNow)
                std::cout << "[ log ] " << programLog().getLastCharacters (3000) << std::endl;

            return false;
        }

        if (! pumpUntil ([&] { return logged (backNotice) > backs; }, 10000))
        {
            std::cout << "[ round ] " << label << ": no notice of the switch back" << std::endl;
            ++noticesMissed;
        }

        return true;
    }

    /** Whether the rounds go on after this one: not once the program or the server has ended. */
    bool goesOn (bool survived) const   { return survived || (ended == 0 && ! serverDown); }

    /** Prints how the rounds went and expects none to have gone wrong; true when the program and the
        server are still there to go on with. */
    bool reportRounds() const
    {
        std::cout << "[ rounds ] " << summary() << std::endl;
        EXPECT_FALSE (serverDown) << "the test's server did not start again";
        EXPECT_EQ (ended + notJoined + takesLost + noticesMissed, 0) << summary();
        return ended == 0 && ! serverDown;
    }

    juce::String summary() const
    {
        return juce::String (rounds) + " rounds: the program ended in " + juce::String (ended) + ", did not join the server again in "
             + juce::String (notJoined) + ", lost " + juce::String (takesLost) + " takes, left " + juce::String (noticesMissed)
             + " notices unsaid (from the server's start to the program on it, s: " + joinTimes.joinIntoString (" ") + ")";
    }
};

// The server stopped twenty times while nothing plays: the program lives on and joins it again each time.
TEST_F (StudioProgram, AServerStoppedWhileIdleIsSurvivedAndJoinedAgain)
{
    ServerStops stops (locks.jackServer, home);

    if (locks.jackServer.getName().isEmpty())
        GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

    ASSERT_TRUE (stops.start());

    for (int round = 1; round <= 20; ++round)
        if (! stops.goesOn (stops.stopAndStartAgain ("idle " + juce::String (round))))
            break;

    if (stops.reportRounds())
        EXPECT_EQ (closeWithCtrlW (stops.run->program, stops.run->studio), 0);
}

// Twenty times while a take plays back: the program lives on and joins the server again.
TEST_F (StudioProgram, AServerStoppedWhilePlayingIsSurvivedAndJoinedAgain)
{
    ServerStops stops (locks.jackServer, home);

    if (locks.jackServer.getName().isEmpty())
        GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

    ASSERT_TRUE (stops.start());
    ASSERT_NE (stops.recordTone (2.5), juce::File()) << "a take to play";

    for (int round = 1; round <= 20; ++round)
    {
        // Played from the start until the singer hears it.
        stops.singer->takeHeardPeak (0);
        const auto label = "playing " + juce::String (round);

        if (! clickKeysUntil (stops.run->studio, stops.corner, "Home space", [&] { return stops.singer->takeHeardPeak (0) > 0.1f; }, 3, 10000))
            std::cout << "[ round ] " << label << ": the take was not heard" << std::endl;

        if (! stops.goesOn (stops.stopAndStartAgain (label)))
            break;
    }

    if (stops.reportRounds())
        EXPECT_EQ (closeWithCtrlW (stops.run->program, stops.run->studio), 0);
}

// Twenty times while a take records: the program lives on, every take is kept whole, and after the
// last the program is back with Track 1's input and arm, as a take of the tone recorded then shows.
TEST_F (StudioProgram, AServerStoppedWhileRecordingKeepsEveryTakeAndIsJoinedAgain)
{
    ServerStops stops (locks.jackServer, home);

    if (locks.jackServer.getName().isEmpty())
        GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

    ASSERT_TRUE (stops.start());

    for (int round = 1; round <= 20; ++round)
    {
        const auto label = "recording " + juce::String (round);
        const auto before = stops.takes();
        juce::File take;

        if (! clickKeysUntil (stops.run->studio, stops.corner, "r", [&] { return (take = ServerStops::newFileIn (stops.takes(), before)) != juce::File(); }, 3, 10000))
        {
            std::cout << "[ round ] " << label << ": no take began" << std::endl;
            ++stops.takesLost;
        }

        // The server goes once the take holds sound on disk (64 kB, under a second): a take that no
        // sample reached is rightly not kept, and on a loaded machine the first block can come late.
        if (take != juce::File() && ! pumpUntil ([&] { return take.getSize() > 64 * 1024; }, 10000))
            std::cout << "[ round ] " << label << ": " << take.getFileName() << " held no sound before the server went" << std::endl;

        const auto survived = stops.stopAndStartAgain (label);

        // The loss ended the take: the song keeps it, its file reads whole, and the program says so in
        // an alert, which the singer closes before recording again.
        if (take != juce::File() && ! (pumpUntil ([&] { return stops.kept (take); }, 20000) && readAudio (take).getNumSamples() > 0))
        {
            std::cout << "[ round ] " << label << ": " << take.getFileName() << " was not kept" << std::endl;
            ++stops.takesLost;
        }

        if (take != juce::File() && ! stops.hasEnded() && ! stops.closeAlert ("Recording stopped"))
            std::cout << "[ round ] " << label << ": no alert said the recording stopped" << std::endl;

        if (! stops.goesOn (survived))
            break;
    }

    if (! stops.reportRounds())
        return;

    // Back with the input and the arm: a take recorded now holds the tone.
    const auto take = stops.recordTone (2.5);
    ASSERT_NE (take, juce::File());
    double rate = 0.0;
    const auto recorded = readAudio (take, &rate);
    const auto stretch = toneStretch (recorded, rate);
    EXPECT_GE (stretch.getLength(), (int) (1.5 * rate));
    EXPECT_NEAR (frequencyOver (recorded, stretch, rate), 1000.0, 10.0);

    EXPECT_EQ (closeWithCtrlW (stops.run->program, stops.run->studio), 0);
}

// Audio > Restart Audio with the server stopped says what failed, not "Audio restarted.".
TEST_F (StudioProgram, RestartAudioWithNoServerSaysItFailed)
{
    if (locks.jackServer.getName().isEmpty())
        GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

    ASSERT_TRUE (chooseJack (home));
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    auto& program = run.program;
    const auto studio = run.studio;
    const juce::String failed ("Couldn't restart audio: the JACK server isn't running. Start it, then try again.");
    const auto said = [&] (const juce::String& sentence) { return juce::StringArray::fromLines (programLogOf (home)).contains (sentence); };

    ASSERT_TRUE (locks.jackServer.stopWith (SIGTERM));
    ASSERT_TRUE (pumpUntil ([&] { return said (ServerStops::lossNotice); }, 20000)) << programLogOf (home);

    const auto title = menuBarTitle (5);

    for (int attempt = 0; attempt < 6 && ! said (failed); ++attempt)
    {
        runXdotool ({ "mousemove", "--window", windowId (studio), juce::String (title.x), juce::String (title.y), "click", "1" });

        if (! pumpUntil ([&] { return shownMenu (program) != 0; }, 5000))
            continue;

        // The menu takes nothing in its first 250 ms; Restart Audio is its fourth item.
        juce::Thread::sleep (400);
        program.saveWindowShot (shownMenu (program), "studio-program-audio-menu.png");
        runXdotool ({ "key", "--window", windowId (studio), "Down", "Down", "Down", "Down", "Return" });
        pumpUntil ([&] { return shownMenu (program) == 0 && said (failed); }, 10000);
    }

    program.saveWindowShot (studio, "studio-program-restart-failed.png");
    EXPECT_TRUE (said (failed)) << programLogOf (home).getLastCharacters (2000);
    EXPECT_FALSE (said ("Audio restarted."));
    EXPECT_EQ (closeWithCtrlW (program, studio), 0);
}

// The server stops while the program quits: libjack's threads report while the log is let go of, and
// the program still ends cleanly (a sanitized build ends at its first report).
TEST_F (StudioProgram, QuittingWhileTheServerStopsEndsCleanly)
{
    if (locks.jackServer.getName().isEmpty())
        GTEST_SKIP() << "no JACK server of the test's own could start (the test command lets each test start one)";

    ASSERT_TRUE (chooseJack (home));
    StudioRun run (home);
    ASSERT_NE (run.studio, 0u);
    ASSERT_TRUE (pumpUntil ([&] { return programLogOf (home).contains ("Quillmere"); }, 10000));

    run.program.signal (SIGTERM);
    ASSERT_TRUE (locks.jackServer.stopWith (SIGTERM));
    EXPECT_EQ (run.program.waitForExit (60000), 0) << programLogOf (home).getLastCharacters (2000);
}

} // namespace qm::test
