/*
 * Tests the song download by putting a small script where yt-dlp is looked for, so no network is
 * needed. Most tests give a FakeTool its output or shell body, call ytdlp::fetch with a link, a
 * folder and a callback, and check the returned file and error, and in places the arguments,
 * processes or memory. The callback receives the progress and stops the tool by returning false.
 * The scripts sit at the real lookup paths, so one left behind would be found by a later test. The
 * remaining tests cover line parsing and the list of recent files.
 */
#include <gtest/gtest.h>

#include "engine/core/FFmpegAudioFormat.h"
#include "prep/YtDlp.h"
#include "tests/support/FakeTool.h"
#include "tests/support/TestSupport.h"

#include <malloc.h>
#include <sys/stat.h>

// The sanitizers' allocators count what is in use; without one, malloc's own count serves.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__ ((weak));

namespace ytdlp = qm::ytdlp;
using qm::test::FakeTool;

namespace
{
    // The tool must be given the canonical link below: the same video id, with the share parameter
    // dropped.
    const juce::String songLink = "https://youtu.be/dQw4w9WgXcQ?si=share";
    const juce::String canonical = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";

    bool hasEnded (int pid)
    {
        // The process name stands in parentheses and may itself hold spaces or a closing one, so
        // the state is the first letter after the last. Z means dead but not yet reaped; no file
        // at all means the process is gone.
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z');
    }

    struct ProgressLog
    {
        std::vector<float> fractions;

        std::function<bool (float)> recorder()
        {
            // Equal neighbours are dropped, because how often 0 is reported while the tool is
            // silent depends on timing: 0, 0, 0.505, 1 is kept as 0, 0.505, 1. The function holds
            // this, so the log must outlive the fetch.
            return [this] (float f) { if (fractions.empty() || fractions.back() != f) fractions.push_back (f); return true; };
        }
    };
}

TEST (YtDlp, ToolPlaces)
{
    EXPECT_EQ (qm::toolsFolder().getFileName(), "Tools");
    EXPECT_EQ (qm::toolsFolder().getParentDirectory().getFileName(), "Quillmere");
    EXPECT_TRUE (qm::toolsFolder().isAChildOf (qm::test::testHome()));
    EXPECT_EQ (ytdlp::toolsExe(), qm::toolsFolder().getChildFile ("yt-dlp"));

    const auto candidates = ytdlp::candidates();
    ASSERT_EQ (candidates.size(), 2);
    EXPECT_EQ (candidates[0], qm::test::testHome().getChildFile (".local/bin/yt-dlp"));
    EXPECT_EQ (candidates[1], ytdlp::toolsExe());

    // A tool left over from another test would make the finds below meaningless.
    EXPECT_FALSE (ytdlp::find().has_value());

    {
        FakeTool installed;
        EXPECT_EQ (ytdlp::find(), installed.exe);

        // The other tool still exists at this point, so the order of the candidates decides which
        // one is found.
        FakeTool perUser (candidates[0]);
        EXPECT_EQ (ytdlp::find(), perUser.exe);

        // The first candidate is the one that runs.
        qm::test::TempFolder out;
        ytdlp::fetch (songLink, out.getFolder(), [] (float) { return true; });
        EXPECT_TRUE (perUser.ran());
        EXPECT_FALSE (installed.ran());
    }

    EXPECT_FALSE (ytdlp::find().has_value());
}

TEST (YtDlp, ReadsItsLines)
{
    // The percentage becomes a fraction of at most 1: 42.3 gives 0.423 and 250 gives 1. Spaces
    // around the line are fine, but another tag, a missing number, a minus or a decimal comma
    // means it is no progress line.
    const std::pair<const char*, std::optional<float>> progress[] {
        { "[download]  42.3% of 3.45MiB at 1.2MiB/s ETA 00:02", 0.423f },
        { "  [download] 100% of 3.45MiB in 00:03  ", 1.0f },
        { "[download] 0.0% of ~2MiB", 0.0f },
        { "[download] 250% of x", 1.0f },
        { "[download] Destination: /music/Song.m4a", std::nullopt },
        { "[download] % done", std::nullopt },
        { "[download] -5% of x", std::nullopt },
        { "[download] 1,5% of x", std::nullopt },
        { "[youtube] 42% of x", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [line, fraction] : progress)
    {
        const auto parsed = ytdlp::parseProgressLine (line);
        // This has to end the test on a mismatch, since the comparison below reads both optionals.
        ASSERT_EQ (parsed.has_value(), fraction.has_value()) << line;

        if (parsed)
            EXPECT_NEAR (*parsed, *fraction, 1e-6f) << line;
    }

    // Blanks and the carriage return around the line go, while the colon and space inside the path
    // stay. The marker counts only at the start of the line.
    EXPECT_EQ (ytdlp::fileFromLine (" QUILLMERE_FILE:/music/A: B.m4a \r"), "/music/A: B.m4a");
    EXPECT_EQ (ytdlp::fileFromLine ("QUILLMERE_FILE:"), "");
    EXPECT_EQ (ytdlp::fileFromLine ("note QUILLMERE_FILE:/x"), "");
}

TEST (YtDlp, RunsTheToolWithItsArguments)
{
    FakeTool tool;
    qm::test::TempFolder temp;
    const auto out = temp.getChildFile ("new/Downloads");
    const auto song = out.getChildFile ("Song.m4a");
    tool.prints ("[youtube] Extracting\n[download]   0.0% of 3MiB\n[download]  50.5% of 3MiB\n"
                 "[download] 100% of 3MiB in 00:01\nQUILLMERE_FILE:" + song.getFullPathName() + "\n");

    // The tool is started only after the folder exists, so it can already hold the file.
    out.createDirectory();
    song.replaceWithText ("audio");

    ProgressLog log;
    const auto result = ytdlp::fetch ("  " + songLink + " ", out, log.recorder());

    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.file, song);
    EXPECT_EQ (log.fractions, (std::vector<float> { 0.0f, 0.505f, 1.0f }));

    // --print makes yt-dlp quiet, so --progress asks for the progress again and --newline puts
    // each report on its own line. after_move prints the path once the file has its final place.
    // What follows -- can't be read as an option.
    const juce::StringArray expected { "-f", "bestaudio[ext=m4a]/bestaudio[ext=mp4]/bestaudio", "--no-playlist",
                                       "--newline", "--progress", "-o", out.getFullPathName() + "/%(title)s.%(ext)s",
                                       "--print", "after_move:QUILLMERE_FILE:%(filepath)s", "--", canonical };
    EXPECT_EQ (tool.loggedArguments(), expected);
    EXPECT_EQ (ytdlp::arguments ("YOUTU.BE/x", out)[10], "https://YOUTU.BE/x");
    EXPECT_EQ (ytdlp::arguments (" HTTP://a ", out)[10], "HTTP://a");
}

TEST (YtDlp, ReportsHowTheDownloadEnded)
{
    qm::test::TempFolder temp;
    const auto first = temp.getChildFile ("First.m4a"), second = temp.getChildFile ("Second.webm");
    first.replaceWithText ("a");
    second.replaceWithText ("b");
    const auto marker = [] (const juce::File& f) { return "QUILLMERE_FILE:" + f.getFullPathName() + "\n"; };

    struct Case
    {
        const char* name;
        juce::String output;
        juce::File file;
        // The "ends on progress" row spells its message with the prefix, and the check in the loop
        // turns it into "earlier".
        juce::String error;
    };

    // The last marker gives the result if it names an existing file by its absolute path.
    // Otherwise the last line that is not progress decides: ERROR: followed by text gives that
    // text, and anything else gives the general message.
    const Case cases[] {
        { "last marker wins", marker (first) + marker (second) + "[download] 100% of 1MiB\n", second, {} },
        { "marker without line feed", "[download] 100%\n" + marker (first).trimEnd(), first, {} },
        { "error line", "[download]  10.0% of 1MiB\nERROR: [youtube] dQw4w9WgXcQ: Video unavailable\n", {},
          "[youtube] dQw4w9WgXcQ: Video unavailable" },
        { "error line without line feed", "ERROR:  Private video ", {}, "Private video" },
        { "error, then another line", "ERROR: Video unavailable\nCleaning up\n", {}, "The download didn't finish." },
        { "ends on progress", "ERROR: earlier\n[download] 100% of 1MiB\n[download]  20.0% of 1MiB\n", {}, "ERROR: earlier" },
        { "only progress", "[download]  20.0% of 1MiB\n[download] 100% of 1MiB\n", {}, "The download didn't finish." },
        { "marker of a missing file", marker (temp.getChildFile ("Gone.m4a")), {}, "The download didn't finish." },
        { "relative marker", "QUILLMERE_FILE:Song.m4a\n", {}, "The download didn't finish." },
        { "empty error", "ERROR:\n", {}, "The download didn't finish." },
        { "no output", "", {}, "The download didn't finish." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeTool tool;
        tool.prints (c.output);
        const auto result = ytdlp::fetch (songLink, temp.getFolder(), [] (float) { return true; });

        EXPECT_EQ (result.file, c.file);
        // A progress line never becomes the last line, so the earlier error still counts.
        EXPECT_EQ (result.error, juce::String (c.error) == "ERROR: earlier" ? "earlier" : c.error);
    }
}

TEST (YtDlp, CharacterSplitBetweenReadsStaysWhole)
{
    qm::test::TempFolder temp;
    const auto song = temp.getChildFile (juce::String::fromUTF8 ("歌 — Lied.m4a"));
    song.replaceWithText ("audio");

    // The first line is padded so that the title's first (three-byte) character spans bytes
    // 1023 to 1025 of the output, which the tool writes in one go.
    const auto markerStart = juce::String ("QUILLMERE_FILE:") + song.getParentDirectory().getFullPathName() + "/";
    // The x line, its line feed and the marker must fill bytes 0 to 1022. If the marker with the
    // folder takes 60 bytes, the padding is 1023 - 60 - 1 = 962, and the title starts at 962 + 1 +
    // 60 = 1023.
    const auto padding = 1023 - (int) markerStart.getNumBytesAsUTF8() - 1;
    // A very long temp path would leave no room for padding, and the character would miss the
    // boundary.
    ASSERT_GT (padding, 10);

    juce::MemoryOutputStream output;
    output << juce::String::repeatedString ("x", padding) << "\n" << markerStart << song.getFileName() << "\n";
    ASSERT_LT (output.getDataSize(), 4096u);   // one atomic write into the pipe

    FakeTool tool;
    tool.printsBytes (output.getMemoryBlock());
    const auto result = ytdlp::fetch (songLink, temp.getFolder(), [] (float) { return true; });

    EXPECT_EQ (result.error, "");
    // A character decoded in two halves would name a file that doesn't exist, so finding the song
    // proves it stayed whole.
    EXPECT_EQ (result.file, song);
}

TEST (YtDlp, ProgressArrivesAtOnceAndStopEndsTheTool)
{
    qm::test::TempFolder temp;
    // The sleep in the background is a process of the tool's own, with its id in child.txt; wait
    // keeps the tool alive as long as the sleep runs.
    FakeTool tool (ytdlp::toolsExe(), "sleep 30 &\necho $! > \"$here/child.txt\"\nwait");
    tool.prints ("[download]  12.5% of 3MiB\n");
    const auto childFile = tool.folder().getChildFile ("child.txt");
    // An old id in this file would let the stop come before this run's child exists.
    childFile.deleteFile();
    const auto childPid = [childFile] { return childFile.loadFileAsString().getIntValue(); };

    // The tool runs for 30 s unless stopped, so a ceiling well below that tells "at once" from "at the
    // end" however slowly a loaded machine starts it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    double firstProgressAt = -1.0, stoppedAt = -1.0;

    const auto result = ytdlp::fetch (songLink, temp.getFolder(), [&] (float fraction)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Until the line arrives, a tool slow to start gets the silent tool's calls (at 0).
        if (fraction != 0.0f)
        {
            EXPECT_FLOAT_EQ (fraction, 0.125f);

            if (firstProgressAt < 0.0)
                firstProgressAt = now;
        }

        // The user stops it once it has shown progress and started a process of its own.
        if ((firstProgressAt >= 0.0 && childPid() > 0) || now - start > 15000.0)
        {
            stoppedAt = now;
            return false;
        }

        return true;
    });
    const auto end = juce::Time::getMillisecondCounterHiRes();

    EXPECT_EQ (result.error, "Stopped.");
    EXPECT_EQ (result.file, juce::File());
    ASSERT_GE (firstProgressAt, 0.0);
    EXPECT_LT (firstProgressAt - start, 15000.0);   // not held back until the tool ends
    EXPECT_LT (end - stoppedAt, 15000.0);           // nor the stop

    // The tool and what it started are gone (or dead and waiting to be reaped).
    for (const auto* name : { "pid.txt", "child.txt" })
    {
        // Checking child.txt as well shows that the stop reaches the sleep; ending just the tool
        // would leave it running.
        const auto pid = tool.folder().getChildFile (name).loadFileAsString().getIntValue();
        ASSERT_GT (pid, 0) << name;
        EXPECT_TRUE (qm::test::pumpUntil ([pid] { return hasEnded (pid); }, 10000)) << name;
    }

    childFile.deleteFile();
}

TEST (YtDlp, RefusesBeforeStarting)
{
    qm::test::TempFolder temp;

    // Without the tool, that comes first, whatever the link.
    for (const auto& text : { songLink, juce::String ("no link") })
        EXPECT_EQ (ytdlp::fetch (text, temp.getFolder(), [] (float) { return true; }).error,
                   "yt-dlp isn't installed. Open Quillmere > Setup to install it.");

    {
        FakeTool tool;

        for (const auto* text : { "", "https://youtu.be/dQw4w9WgXcQ extra", "https://vimeo.com/12345678" })
        {
            const auto result = ytdlp::fetch (text, temp.getFolder(), [] (float) { return true; });
            EXPECT_EQ (result.error, "That isn't a link Quillmere can get a song from.") << text;
            EXPECT_EQ (result.file, juce::File());
        }

        // Bad links are turned down before a process is started, not by the tool itself.
        EXPECT_FALSE (tool.ran());
    }

    // Present but not runnable.
    for (const auto& contents : { juce::String ("#!/bin/sh\necho hi\n"), juce::String ("\x7f" "ELF garbage") })
    {
        // The line end is passed because JUCE would otherwise write CR LF.
        ytdlp::toolsExe().replaceWithText (contents, false, false, "\n");
        // The two files fail in different ways: the script lacks the permission to run, while the
        // garbage has it but is no valid program. Both must lead to the same message.
        ytdlp::toolsExe().setExecutePermission (contents.startsWith ("\x7f"));
        EXPECT_EQ (ytdlp::fetch (songLink, temp.getFolder(), [] (float) { return true; }).error, "yt-dlp couldn't be started.");
        // No FakeTool cleans up here, so the file has to be deleted by hand.
        ytdlp::toolsExe().deleteFile();
    }
}

TEST (YtDlp, RecentAudioFiles)
{
    qm::test::TempFolder temp;
    // Edge.ogg is exactly 3 days old. If the file system cut 700 ms off its time, it would fall
    // past the limit, so now is cut to whole seconds first.
    const juce::Time now (juce::Time::currentTimeMillis() / 1000 * 1000);   // file times may keep whole seconds only
    const auto days = [&] (double n) { return now - juce::RelativeTime::days (n); };

    // Left out are the file that is too old, the hidden one, the one that isn't audio and the one
    // in a subfolder. An upper-case extension counts, and so does a time in the future.
    const std::pair<const char*, juce::Time> files[] {
        { "old.mp3", days (4) },
        { ".hidden.wav", days (1) },
        { "notes.txt", days (1) },
        { "Yesterday.M4A", days (1) },
        { "TwoDays.wav", days (2) },
        { "Future.flac", now + juce::RelativeTime::hours (2) },
        { "Edge.ogg", days (3) },
        { "sub/Inner.mp3", days (1) },
    };

    for (const auto& [name, time] : files)
    {
        const auto file = temp.getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        ASSERT_TRUE (file.setLastModificationTime (time));
    }

    const auto recent = qm::recentAudioFiles (temp.getFolder(), now, juce::RelativeTime::days (3));
    juce::StringArray names;

    for (const auto& f : recent)
        names.add (f.getFileName());

    // The order is newest first, and an age of exactly the limit is still included.
    EXPECT_EQ (names.joinIntoString (" "), "Future.flac Yesterday.M4A TwoDays.wav Edge.ogg");
    EXPECT_TRUE (qm::recentAudioFiles (temp.getChildFile ("missing"), now, juce::RelativeTime::days (3)).isEmpty());
}

TEST (YtDlp, FetchedM4aOpensThroughTheMediaFormat)
{
    // Two seconds of a 440 Hz tone, encoded as the downloader would leave it.
    qm::test::TempFolder temp;
    juce::AudioBuffer<float> tone (2, 88200);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 440.0f * (float) i / 44100.0f));

    const auto wav = temp.getChildFile ("tone.wav");
    ASSERT_TRUE (qm::test::writeWav (wav, tone, 44100.0));

    // The seventh argument is the -o template; cutting it at its last slash leaves the output
    // folder. The script doesn't create that folder, so cp works only if fetch has done so.
    FakeTool tool (ytdlp::toolsExe(),
                   "out=\"${7%/*}\"\n"
                   "cp \"$here/source.m4a\" \"$out/Fetched Song.m4a\"\n"
                   "echo '[download] 100% of 31.2KiB in 00:00'\n"
                   "echo \"QUILLMERE_FILE:$out/Fetched Song.m4a\"");
    const auto source = tool.folder().getChildFile ("source.m4a");
    ASSERT_TRUE (qm::test::encodeWithFFmpeg (wav, source, { "-c:a", "aac", "-b:a", "192k" }));

    const auto out = temp.getChildFile ("Downloads");
    const auto result = ytdlp::fetch (songLink, out, [] (float) { return true; });
    source.deleteFile();

    ASSERT_EQ (result.error, "");
    EXPECT_EQ (result.file, out.getChildFile ("Fetched Song.m4a"));

    juce::AudioFormatManager formats;
    qm::eng::registerAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (result.file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // AAC encoding adds samples before and after the sound, which must not show up in the length:
    // 2 s at 44100 is exactly 88200.
    EXPECT_EQ (reader->lengthInSamples, 88200);

    juce::AudioBuffer<float> decoded (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
    // The RMS of a sine is its peak divided by the root of 2, here about 0.354. The first and last
    // 4410 samples, 0.1 s each, are left out because the codec can blur the tone's edges.
    EXPECT_NEAR (decoded.getRMSLevel (0, 4410, 79380), 0.5f / std::sqrt (2.0f), 0.02f);
}

TEST (YtDlp, StopEndsAChattyToolAtOnce)
{
    // A tool that prints lines that are no progress as fast as it can, for 30 s unless stopped.
    qm::test::TempFolder temp;
    // chatting.txt appears just before the flood of lines. exec puts timeout in the shell's place,
    // so the process id stays the same.
    FakeTool tool (ytdlp::toolsExe(), "echo > \"$here/chatting.txt\"\nexec timeout 30 yes '[youtube] still extracting'");
    const auto chatting = tool.folder().getChildFile ("chatting.txt");
    chatting.deleteFile();

    double stoppedAt = -1.0;
    const auto result = ytdlp::fetch (songLink, temp.getFolder(), [&] (float)
    {
        // Stopping before the flood starts would test nothing, so the tool runs on until the file
        // exists.
        if (! chatting.existsAsFile())
            return true;

        // Only the first refusal is timed; a later one would make the delay look shorter than it
        // was.
        if (stoppedAt < 0.0)
            stoppedAt = juce::Time::getMillisecondCounterHiRes();

        return false;
    });
    const auto end = juce::Time::getMillisecondCounterHiRes();
    chatting.deleteFile();

    EXPECT_EQ (result.error, "Stopped.");
    ASSERT_GE (stoppedAt, 0.0);
    EXPECT_LT (end - stoppedAt, 15000.0);   // at once, not when the tool gives up by itself

    const auto pid = tool.folder().getChildFile ("pid.txt").loadFileAsString().getIntValue();
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (qm::test::pumpUntil ([pid] { return hasEnded (pid); }, 10000));
}

TEST (YtDlp, TakesOnlyARegularFileInsideItsFolder)
{
    qm::test::TempFolder temp;
    const auto out = temp.getChildFile ("Downloads");
    const auto outside = temp.getChildFile ("Elsewhere/Secret.m4a");
    ASSERT_TRUE (out.createDirectory());
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    ASSERT_TRUE (outside.replaceWithText ("not the song"));

    const auto inner = out.getChildFile ("sub/Song.m4a");
    ASSERT_TRUE (inner.getParentDirectory().createDirectory());
    ASSERT_TRUE (inner.replaceWithText ("audio"));
    const auto link = out.getChildFile ("Link.m4a");
    // The link itself lies inside the folder but its target doesn't, so looking at the path alone
    // would accept it.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    const auto pipe = out.getChildFile ("Pipe.m4a");
    // Opening a pipe for reading blocks while nobody writes to it, so it has to be turned down by
    // its type.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto folder = out.getChildFile ("Folder.m4a");
    ASSERT_TRUE (folder.createDirectory());

    // Only the first row is accepted, which shows that subfolders count as inside. The row with ..
    // begins with the folder's path and still leads out of it, so comparing the start of the text
    // is not enough.
    const std::pair<juce::String, juce::File> cases[] {
        { inner.getFullPathName(), inner },
        { outside.getFullPathName(), {} },
        { out.getFullPathName() + "/../Elsewhere/Secret.m4a", {} },
        { link.getFullPathName(), {} },
        { pipe.getFullPathName(), {} },
        { folder.getFullPathName(), {} },
        { out.getFullPathName(), {} },
        { "/etc/passwd", {} },
    };

    for (const auto& [path, expected] : cases)
    {
        FakeTool tool;
        tool.prints ("QUILLMERE_FILE:" + path + "\n");
        const auto result = ytdlp::fetch (songLink, out, [] (float) { return true; });
        EXPECT_EQ (result.file, expected) << path;
        EXPECT_EQ (result.error, expected == juce::File() ? "The download didn't finish." : "") << path;
    }
}

TEST (YtDlp, OutputWithNoNewlineTakesNoMoreMemoryThanALine)
{
    // 64 MB in one line, then the file's line: the long line is dropped, the next one still read.
    qm::test::TempFolder temp;
    const auto song = temp.getChildFile ("Song.m4a");
    song.replaceWithText ("a");
    // The bare echo ends the long line, so that the marker starts a line of its own.
    FakeTool tool (ytdlp::toolsExe(), "head -c 67108864 /dev/zero | tr '\\0' x\necho\necho 'QUILLMERE_FILE:" + song.getFullPathName() + "'");

    // Bytes allocated, sampled after every read of the output (the sanitizers' count where they run).
    const auto allocated = []
    {
        // The weak symbol is null in a build without a sanitizer, so its address is tested before
        // the call.
        return __sanitizer_get_current_allocated_bytes != nullptr ? __sanitizer_get_current_allocated_bytes()
                                                                  : (size_t) mallinfo2().uordblks;
    };

    const auto before = allocated();
    // Starting from before keeps the unsigned subtraction at the end from wrapping round.
    size_t peak = before;
    const auto result = ytdlp::fetch (songLink, temp.getFolder(), [&] (float) { peak = std::max (peak, allocated()); return true; });

    EXPECT_EQ (result.file, song) << result.error;
    // The limit is 8 MB, an eighth of the long line, so holding the whole line in memory would go
    // far over it.
    EXPECT_LT (peak - before, (size_t) 8 << 20) << "bytes more at the peak";
}

TEST (YtDlp, MalformedUtf8InTheOutputBecomesReplacementCharacters)
{
    // An overlong sequence, a lone continuation byte and a NUL: kept as they came, JUCE's copies of
    // such text write past their buffers.
    qm::test::TempFolder temp;
    FakeTool tool;
    // In UTF-8, 88 may not follow E0, so these three bytes form no character together.
    const char output[] = "ERROR: bad \xe0\x88\x9a \x80 \0 name\n";
    // The size comes from the array, since a plain C string would end at the NUL inside. The 1
    // taken off is the literal's own terminator.
    tool.printsBytes (juce::MemoryBlock (output, sizeof (output) - 1));

    const auto result = ytdlp::fetch (songLink, temp.getFolder(), [] (float) { return true; });
    const auto replacement = juce::String::charToString (0xfffd);
    // That makes five replacements: one for each of the three overlong bytes, one for the lone 80
    // and one for the NUL. The text after the NUL survives.
    EXPECT_EQ (result.error, "bad " + replacement + replacement + replacement + " " + replacement + " " + replacement + " name");
}
