#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The work behind the Setup window's buttons: downloads into the per-user folders, each file
    checked before it replaces anything, and the shared progress record the window polls. */
namespace qm::setup
{
/** The shared state of one install: written by its worker thread, read by the window. */
struct Progress
{
    std::atomic<float> fraction { -1.0f };      /**< download progress 0..1; -1 until one is known */
    std::atomic<bool> done { false };
    std::atomic<bool> stopRequested { false };  /**< a quit: a download ends at its next block */

    juce::CriticalSection lock;
    juce::String status;                        /**< under lock */
    juce::String error;                         /**< under lock; empty while all is well */

    void setStatus (const juce::String& text)   { const juce::ScopedLock sl (lock); status = text; }
    void setError (const juce::String& text)    { const juce::ScopedLock sl (lock); error = text; }
    juce::String getStatus() const              { const juce::ScopedLock sl (lock); return status; }
    juce::String getError() const               { const juce::ScopedLock sl (lock); return error; }
};

/** Where the files come from and what they must be. One place for every address and digest. */
struct Sources
{
    juce::String vocalModelUrl, lyricsModelUrl;
    juce::String downloaderBaseUrl;             /**< the release folder; the list and the tool are inside it */
    juce::String downloaderAsset, checksumList;

    /** SHA-256 of the published model files, 64 lower-case hex digits; empty where none could be
        verified, and the file is then checked by what it must be instead. */
    juce::String vocalModelDigest, lyricsModelDigest;

    /** Without a digest, a lyrics model smaller than this is not the real one. */
    juce::int64 minimumLyricsModelBytes = 0;

    /** The SHA-1 the lyrics model's publisher gives (40 lower-case hex digits; it publishes no
        SHA-256); empty to skip. Checked with the size, the header and the recogniser's loader. */
    juce::String lyricsModelSha1;

    /** This long without a byte, whether connecting, waiting for the answer or receiving it, a
        download counts as not finished. */
    juce::RelativeTime stallLimit = juce::RelativeTime::seconds (60.0);
};

/** The real sources. */
Sources defaultSources();

/** The sources installs use now (the real ones unless a test changed them). */
Sources currentSources();

/** Test seam: makes installs use other sources (a local server); call before any install runs. */
void setSourcesForTesting (const Sources&);

/** Downloads url into target through a ".part" sibling: true when target holds the complete
    download. A failure, a stall of the sources' stallLimit included, sets progress's error and
    leaves target as it was. */
bool download (const juce::String& url, const juce::File& target, Progress& progress);

/** Lower-case hex SHA-256 of the file's whole content; empty when it does not exist. */
juce::String sha256Hex (const juce::File&);

/** Lower-case hex SHA-1 of the file's whole content; empty when it can't be read. */
juce::String sha1Hex (const juce::File&);

/** Starts work on a thread named name, with stop asking it to end early; false, with work not
    run, when no thread could start. The program's starts its shared workers. */
using StartWorker = std::function<bool (const juce::String& name, std::function<void()> work, std::function<void()> stop)>;

/** Runs work on a thread from start and returns at once; whatever happens, done is set at the end
    ("Something went wrong." when the work throws, "Couldn't start the install. Try again." when no
    thread could start). */
void runInstall (std::shared_ptr<Progress>, std::function<void (Progress&)> work, const juce::String& name,
                 const StartWorker& start);

void installVocalModel (Progress&);
void installLyricsModel (Progress&);
void installDownloader (Progress&);

/** The microphone request, on the calling thread: when access is still denied it opens the
    system's settings and sets the help text as the error. Sets done either way. */
void requestMicrophone (Progress&);

/** Where the vocal model is installed: the per-user "Models" folder, where the separation looks. */
juce::File vocalModelFile();

/** The expected digest from a checksum list for a file name ("<hex>  <name>" lines; the last
    matching line wins), lower case; empty when the list has no line for it. */
juce::String digestFromList (const juce::String& listText, const juce::String& fileName);

} // namespace qm::setup

namespace qm
{
/** How texts name the machine the program runs on. */
inline constexpr const char* thisComputer = "this computer";

/** True when microphone access is allowed, the vocal model is installed and the downloader is
    found, tested in that order. The lyrics model is not required. */
bool setupIsComplete();
} // namespace qm
