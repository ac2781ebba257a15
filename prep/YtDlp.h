#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace qm
{

/** The outcome of fetching a song from a link. */
struct FetchResult
{
    juce::File file;      /**< the downloaded audio; the empty File on failure */
    juce::String error;   /**< empty on success, otherwise a sentence for the user */
};

/** The program's folder for outside tools (not created here); models live in its sibling "Models". */
juce::File toolsFolder();

/** The audio files directly inside the folder (not hidden) modified at most maxAge before now,
    newest first. Empty for a missing folder. */
juce::Array<juce::File> recentAudioFiles (const juce::File& folder, juce::Time now, juce::RelativeTime maxAge);

} // namespace qm

/** Fetching songs from video links with the outside downloader yt-dlp. */
namespace qm::ytdlp
{

/** Where Setup installs the tool. */
juce::File toolsExe();

/** The places the tool is looked for, in order: the per-user one pip and pipx use, then toolsExe(). */
juce::Array<juce::File> candidates();

/** The first candidate that exists as a readable file. */
std::optional<juce::File> find();

/** The tool's 11 arguments (after its own path) for a link and the folder to download into. */
juce::StringArray arguments (const juce::String& link, const juce::File& outputFolder);

/** The fraction of a "[download]  42.3% of ..." line, or nothing for any other line. */
std::optional<float> parseProgressLine (const juce::String& line);

/** The path of a "QUILLMERE_FILE:<path>" line, or empty. */
juce::String fileFromLine (const juce::String& line);

/** Downloads the song of a supported link into the folder (created when missing). Blocking; a
    worker thread's job. progress gets fractions from 0 to 1 after every line the tool prints and at
    least every 100 ms; returning false kills the tool and gives "Stopped.". Only a regular file
    inside the folder counts as the download. Nothing the tool left behind is deleted. */
FetchResult fetch (const juce::String& text, const juce::File& outputFolder, const std::function<bool (float)>& progress);

} // namespace qm::ytdlp
