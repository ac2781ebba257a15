/*
 * Finds the yt-dlp program, runs it on a link and turns its printed output into progress, a file
 * path or an error sentence. fetch() drives the rest: find() picks the program, arguments() makes
 * the command line, and a loop reads raw bytes that takeLine() cuts into lines for
 * parseProgressLine() and fileFromLine(). The path the tool reports counts only once
 * isFileInside() has accepted it. toolsFolder() and recentAudioFiles() stand apart from that loop.
 */
#include "prep/YtDlp.h"

#include "engine/core/Utf8Text.h"

#include "prep/KnownFolders.h"
#include "prep/PipedProcess.h"
#include "prep/SongLink.h"

#include <filesystem>
#include <utility>

namespace qm
{

namespace
{
    // arguments() has the tool print this before the path and fileFromLine() looks for it, so both
    // must go on using the same text.
    constexpr const char* fileMarker = "QUILLMERE_FILE:";

    FetchResult failure (const juce::String& error)
    {
        return { juce::File(), error };
    }

    // Splits whole lines off the front of the raw output. Lines are decoded only when whole, so a
    // character split between two reads arrives intact.
    std::optional<juce::String> takeLine (juce::MemoryBlock& pending)
    {
        // An empty block has no data at all, which memchr must not be handed.
        if (pending.isEmpty())
            return std::nullopt;

        const auto* bytes = static_cast<const char*> (pending.getData());
        const auto* newline = static_cast<const char*> (std::memchr (bytes, '\n', pending.getSize()));

        if (newline == nullptr)
            return std::nullopt;

        // The length leaves the newline out, and the removal takes one byte more to drop it:
        // "ab\ncd" gives "ab", removes 3 bytes and leaves "cd" pending.
        const auto length = (size_t) (newline - bytes);
        auto line = eng::utf8Text::decode (bytes, length);
        pending.removeSection (0, length + 1);
        return line;
    }

    // The tool names its file, but only a regular file inside the folder it was given is taken:
    // whatever it prints, nothing elsewhere on the disk becomes the song.
    bool isFileInside (const juce::String& path, const juce::File& folder)
    {
        if (! juce::File::isAbsolutePath (path))
            return false;

        std::error_code error;
        // canonical() resolves symbolic links and ".." and fails for a missing file, so a link
        // inside the folder is judged by where its target lies.
        const auto file = std::filesystem::canonical (path.toStdString(), error);

        if (error || ! std::filesystem::is_regular_file (file, error))
            return false;

        const auto inside = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);

        if (error)
            return false;

        // Against /a/song, /a/song/x.m4a gives "x.m4a" and passes, while /a/b.m4a gives "../b.m4a"
        // and is refused. Both paths must be canonical for this purely textual comparison to hold.
        const auto relative = file.lexically_relative (inside);
        return ! relative.empty() && *relative.begin() != "..";
    }
}

juce::File toolsFolder()
{
    return knownFolders::localAppData().getChildFile ("Tools");
}

juce::Array<juce::File> recentAudioFiles (const juce::File& folder, juce::Time now, juce::RelativeTime maxAge)
{
    juce::Array<juce::File> files;

    // A file dated later than now has a negative age, so it passes the age test too.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        if (! file.getFileName().startsWithChar ('.')
            && file.hasFileExtension ("mp3;m4a;aac;wav;aif;aiff;flac;caf;ogg")
            && now - file.getLastModificationTime() <= maxAge)
            files.add (file);

    std::sort (files.begin(), files.end(), [] (const auto& a, const auto& b)
               { return a.getLastModificationTime() > b.getLastModificationTime(); });
    return files;
}

} // namespace qm

namespace qm::ytdlp
{

juce::File toolsExe()
{
    return toolsFolder().getChildFile ("yt-dlp");
}

juce::Array<juce::File> candidates()
{
    return { knownFolders::home().getChildFile (".local/bin/yt-dlp"), toolsExe() };
}

std::optional<juce::File> find()
{
    for (const auto& candidate : candidates())
        if (candidate.existsAsFile() && candidate.hasReadAccess())
            return candidate;

    return std::nullopt;
}

juce::StringArray arguments (const juce::String& link, const juce::File& outputFolder)
{
    auto url = link.trim();

    if (! url.startsWithIgnoreCase ("http://") && ! url.startsWithIgnoreCase ("https://"))
        url = "https://" + url;

    // --print makes the tool quiet, so --progress is needed to keep the progress lines, and
    // --newline ends each with the newline takeLine() waits for. The "--" stops the link from
    // being read as an option.
    return { "-f", "bestaudio[ext=m4a]/bestaudio[ext=mp4]/bestaudio", "--no-playlist", "--newline", "--progress",
             "-o", outputFolder.getFullPathName() + "/%(title)s.%(ext)s",
             "--print", "after_move:" + juce::String (fileMarker) + "%(filepath)s",
             "--", url };
}

std::optional<float> parseProgressLine (const juce::String& line)
{
    const auto trimmed = line.trim();

    if (! trimmed.startsWith ("[download]") || ! trimmed.containsChar ('%'))
        return std::nullopt;

    const auto value = trimmed.fromFirstOccurrenceOf ("[download]", false, false)
                           .upToFirstOccurrenceOf ("%", false, false).trim();

    // "[download]  42.3% of 3MiB" leaves "42.3" and gives 0.423. A line with other words before
    // its percent sign, such as a file title, is refused here.
    if (value.isEmpty() || ! value.containsOnly ("0123456789."))
        return std::nullopt;

    return juce::jlimit (0.0f, 1.0f, (float) (value.getDoubleValue() / 100.0));
}

juce::String fileFromLine (const juce::String& line)
{
    const auto trimmed = line.trim();
    return trimmed.startsWith (fileMarker) ? trimmed.fromFirstOccurrenceOf (fileMarker, false, false) : juce::String();
}

FetchResult fetch (const juce::String& text, const juce::File& outputFolder, const std::function<bool (float)>& progress)
{
    const auto tool = find();

    if (! tool)
        return failure ("yt-dlp isn't installed. Open Quillmere > Setup to install it.");

    const auto link = songlink::parse (text);

    if (! link)
        return failure ("That isn't a link Quillmere can get a song from.");

    outputFolder.createDirectory();

    auto commandLine = arguments (link->url, outputFolder);
    commandLine.insert (0, tool->getFullPathName());
    PipedProcess process;

    if (! process.start (commandLine))
        return failure ("yt-dlp couldn't be started.");

    // Output with no newline is no line of the tool's: past this it is dropped up to its newline,
    // so it can't grow memory without end.
    constexpr size_t maximumLineBytes = 1 << 16;
    // True while the rest of an overlong line is still to come; the next piece that ends in a
    // newline is then skipped.
    bool droppingLine = false;

    juce::MemoryBlock pending;
    juce::String filePath, lastLine;
    float lastFraction = 0.0f;

    const auto stopped = [&]
    {
        process.kill();
        return failure ("Stopped.");
    };

    // The stop question is asked on every line and after every read or wait, whatever the tool prints.
    for (;;)
    {
        auto got = process.readOutput (pending, 1024, 100);

        // The tool may write and exit between the read and the check, so this reads once more
        // without waiting. If that finds bytes, the loop goes round again until nothing is left.
        if (got == 0 && ! process.isRunning())
            got = process.readOutput (pending, 1024, 0);   // what was left when it ended

        const auto finished = got < 0 || (got == 0 && ! process.isRunning());

        // A last line without a newline would never leave takeLine(), so one is added.
        if (finished && pending.getSize() > 0)
            pending.append ("\n", 1);

        while (const auto line = takeLine (pending))
        {
            if (std::exchange (droppingLine, false))
                continue;

            // Progress and path lines are kept out of lastLine, which may become the error
            // message.
            if (const auto fraction = parseProgressLine (*line))
                lastFraction = *fraction;
            else if (const auto path = fileFromLine (*line); path.isNotEmpty())
                filePath = path;
            else if (line->trim().isNotEmpty())
                lastLine = line->trim();

            if (! progress (lastFraction))
                return stopped();
        }

        // Whole lines have been taken by now, so only an unfinished one is measured, against 65536
        // bytes.
        if (pending.getSize() > maximumLineBytes)
        {
            pending.reset();
            droppingLine = true;
        }

        if (finished)
            break;

        if (! progress (lastFraction))
            return stopped();
    }

    // Success rests on the reported file alone. If no path was printed, filePath is empty and is
    // refused as not absolute.
    if (isFileInside (filePath, outputFolder))
        return { juce::File (filePath), {} };

    // "ERROR: Video unavailable" becomes "Video unavailable"; any other last line gives the
    // general sentence below.
    const auto message = lastLine.startsWith ("ERROR:") ? lastLine.fromFirstOccurrenceOf ("ERROR:", false, false).trim()
                                                        : juce::String();
    return failure (message.isNotEmpty() ? message : "The download didn't finish.");
}

} // namespace qm::ytdlp
