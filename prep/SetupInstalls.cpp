/*
 * Downloads the two model files and the yt-dlp tool, checks them and puts them in place, and also
 * asks for microphone access. runInstall() hands a piece of work to a worker, and the work reports
 * its status, fraction and error through a shared Progress. Data moves in stages: fetchInto()
 * streams into a ".part" file, download() renames that to a temporary name, and the installer
 * renames it to its final name once the check has passed. A stop request raises a flag that the
 * read loop polls, and a stalled connection is cancelled by a watching thread.
 */
#include "prep/SetupInstalls.h"

#include "audio/MicrophoneConsent.h"
#include "engine/core/Utf8Text.h"
#include "prep/LyricsListening.h"
#include "prep/VocalSeparator.h"
#include "prep/YtDlp.h"

#include <juce_cryptography/juce_cryptography.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace qm::setup
{

namespace
{
    // Guards testSources, which currentSources() may read on a worker while another thread
    // replaces it.
    std::mutex sourcesLock;
    std::unique_ptr<Sources> testSources;

    /** The URL's host: the text between the scheme and the first "/" or ":". */
    juce::String hostOf (const juce::String& url)
    {
        auto rest = url.fromFirstOccurrenceOf ("://", false, false);

        if (rest.isEmpty())
            rest = url;

        for (int i = 0; i < rest.length(); ++i)
            if (rest[i] == '/' || rest[i] == ':')
                return rest.substring (0, i);

        return rest;
    }

    /** One rename: the target is never missing or half-written, whatever happens. */
    bool renameOnto (const juce::File& source, const juce::File& target)
    {
        // rename() swaps the name in one step only within one file system, which is why the
        // temporary files are made as siblings of their targets.
        return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    /** Cancels a web stream that has gone this long without a byte, whichever phase it is in:
        connecting, waiting for the answer's head, or receiving the body. */
    class StallGuard
    {
    public:
        // With a limit of zero the first check would cancel the stream at once, so at least 1 ms
        // is used.
        StallGuard (juce::WebInputStream& streamToWatch, juce::RelativeTime limit)
            : stream (streamToWatch), limitMs (juce::jmax ((juce::int64) 1, limit.inMilliseconds()))
        {
            // Started in the body, when the members that watch() uses have all been constructed.
            watcher = std::thread ([this] { watch(); });
        }

        ~StallGuard()
        {
            {
                // Setting the flag under the lock means the watcher cannot miss it between testing
                // ended and going to sleep. The join then keeps the members and the stream alive
                // until watch() has returned.
                const std::scoped_lock sl (lock);
                ended = true;
            }

            wake.notify_all();
            watcher.join();
        }

        /** Bytes arrived. */
        void touch() noexcept                   { lastActivity = now(); }

        bool hasStalled() const noexcept        { return stalled; }

    private:
        static juce::int64 now() noexcept       { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }

        void watch()
        {
            std::unique_lock sl (lock);

            for (;;)
            {
                // With a limit of 30000 ms and the last byte 12000 ms ago, the wait below lasts
                // 18000 ms. If touch() ran in the meantime, the next round finds a shorter idle
                // time and waits again, so touch() needs neither the lock nor a wake-up.
                const auto idle = now() - lastActivity;

                if (idle >= limitMs)
                {
                    // Set before the cancel, so that the reading thread finds hasStalled() true as
                    // soon as its call returns.
                    stalled = true;
                    stream.cancel();   // the reading thread's connect() or read() returns
                    return;
                }

                if (wake.wait_for (sl, std::chrono::milliseconds (limitMs - idle), [this] { return ended; }))
                    return;
            }
        }

        juce::WebInputStream& stream;
        const juce::int64 limitMs;
        // Starts at construction, so the time spent connecting counts towards the limit.
        std::atomic<juce::int64> lastActivity { now() };
        std::atomic<bool> stalled { false };
        std::mutex lock;
        std::condition_variable wake;
        bool ended = false;   // under lock
        std::thread watcher;
    };

    // unreachable means that no answer came at all; unfinished covers the other failures,
    // including a stall, an error status, a disk error and a stop request. download() words its
    // message by this difference.
    enum class Fetched { complete, unreachable, unfinished };

    /** Streams url into file, setting the progress fraction as bytes arrive. */
    Fetched fetchInto (const juce::String& url, const juce::File& file, Progress& progress, juce::RelativeTime stallLimit)
    {
        juce::WebInputStream stream (juce::URL::createWithoutParsing (url), false);
        // Declared after the stream so that it is destroyed first: the watcher has been joined
        // before the stream it may cancel goes away.
        StallGuard guard (stream, stallLimit);

        // connect() returns with the answer's head and its first bytes, or when the request ended.
        const auto connected = stream.connect (nullptr);

        // Tested before the connection result, because a cancelled connect() fails too and would
        // otherwise be reported as a server that was not reached.
        if (guard.hasStalled())
            return Fetched::unfinished;

        // No answer of any kind: the server was not reached.
        if (! connected || stream.getStatusCode() == 0)
            return Fetched::unreachable;

        // An error page is not the file.
        if (stream.getStatusCode() >= 400)
            return Fetched::unfinished;

        constexpr juce::int64 bufferSize = 0x8000;
        juce::FileOutputStream out (file, (size_t) bufferSize);

        if (! out.openedOk())
            return Fetched::unfinished;

        const auto total = stream.getTotalLength();
        juce::HeapBlock<char> buffer ((size_t) bufferSize);
        juce::int64 received = 0;

        for (;;)
        {
            // The flag is seen between reads; a read that is waiting for bytes is bounded by the
            // stall guard.
            if (progress.stopRequested)
                return Fetched::unfinished;

            if (total > 0)
                progress.fraction = (float) received / (float) total;

            // With a known length no more than the rest is asked for: of 100000 bytes, after three
            // full buffers (98304), 1696 remain. At the end wanted is 0 and the loop stops without
            // another read. With no known length, reading goes on until the stream yields nothing.
            const auto wanted = total > 0 ? juce::jmin (bufferSize, total - received) : bufferSize;
            const auto got = wanted > 0 ? stream.read (buffer.get(), (int) wanted) : 0;

            if (got <= 0)
                break;

            guard.touch();

            if (! out.write (buffer.get(), (size_t) got))
                return Fetched::unfinished;

            received += got;
        }

        // Bytes still in the buffer are written before the status is read, so a disk that fills up
        // at the very end counts as a failure.
        out.flush();

        if (guard.hasStalled() || stream.isError() || out.getStatus().failed() || (total > 0 && received != total))
            return Fetched::unfinished;

        if (total > 0)
            progress.fraction = 1.0f;

        return Fetched::complete;
    }

    const juce::String mismatchText = "The download didn't match the published file, so it was thrown away. Try again.";

    /** Download, check, and only then put in place. */
    void installModel (Progress& progress, const juce::String& status, const juce::String& url,
                       const juce::File& finalFile, const juce::String& downloadName, const juce::String& digest,
                       const std::function<bool (const juce::File&)>& looksRight)
    {
        progress.setStatus (status);
        const auto downloaded = finalFile.getSiblingFile (downloadName);

        // download() has already set the error and removed its partial file.
        if (! download (url, downloaded, progress))
            return;

        progress.setStatus ("Checking it...");

        // A digest, once known, always decides; without one the file must be what the program needs.
        const auto ok = digest.isNotEmpty() ? sha256Hex (downloaded) == digest.toLowerCase()
                                            : looksRight (downloaded);

        if (! ok)
        {
            downloaded.deleteFile();
            progress.setError (mismatchText);
            return;
        }

        if (! renameOnto (downloaded, finalFile))
        {
            downloaded.deleteFile();
            progress.setError ("The model couldn't be put in place.");
        }
    }

    // The runtime loads it with the vocal model's input and output names, types and shapes.
    bool vocalModelOpens (const juce::File& file)
    {
        juce::String error;
        return static_cast<bool> (VocalSeparator::loadModel (file, error));
    }

    bool lyricsModelLooksRight (const juce::File& file, juce::int64 minimumBytes, const juce::String& sha1)
    {
        // ggml model files start with the magic 0x67676d6c, stored little-endian.
        juce::FileInputStream in (file);
        // The order runs from cheap to costly: size and first four bytes rule out an error page or
        // a cut-off file before the whole file is hashed and the model loaded.
        return in.openedOk() && file.getSize() >= minimumBytes && (juce::uint32) in.readInt() == 0x67676d6cu
            && (sha1.isEmpty() || sha1Hex (file) == sha1.toLowerCase()) && lyrics::modelLoads (file);
    }
}

Sources defaultSources()
{
    Sources s;
    s.vocalModelUrl = "https://huggingface.co/quillmere/vocal-model/resolve/main/htdemucs_ft_vocals_fp16weights.onnx";
    s.lyricsModelUrl = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin";
    s.downloaderBaseUrl = "https://github.com/yt-dlp/yt-dlp/releases/latest/download";
    s.downloaderAsset = "yt-dlp_linux";
    s.checksumList = "SHA2-256SUMS";
    // No SHA-256 of either model could be verified from here: they are checked by what they must be.
    s.vocalModelDigest = {};
    s.lyricsModelDigest = {};
    // Computed as an int: 524,288,000 fits, but a factor of 2048 or more would overflow.
    s.minimumLyricsModelBytes = 500 * 1024 * 1024;
    // From the models list in whisper.cpp's source (models/README.md).
    s.lyricsModelSha1 = "4af2b29d7ec73d781377bfd1758ca957a807e941";
    return s;
}

Sources currentSources()
{
    // Returns a copy made under the lock, so the caller's set stays consistent even if it is
    // replaced meanwhile.
    const std::scoped_lock sl (sourcesLock);
    return testSources != nullptr ? *testSources : defaultSources();
}

void setSourcesForTesting (const Sources& sources)
{
    const std::scoped_lock sl (sourcesLock);
    testSources = std::make_unique<Sources> (sources);
}

bool download (const juce::String& url, const juce::File& target, Progress& progress)
{
    const auto host = hostOf (url);
    target.getParentDirectory().createDirectory();

    const auto part = target.getSiblingFile (target.getFileName() + ".part");
    // FileOutputStream appends to an existing file, so a leftover part would end up in front of
    // the new bytes.
    part.deleteFile();

    const auto outcome = fetchInto (url, part, progress, currentSources().stallLimit);

    // fetchInto() has closed the file by the time it returns, so the rename moves finished
    // content. A failed rename falls through and is reported as an unfinished download.
    if (outcome == Fetched::complete && renameOnto (part, target))
        return true;

    part.deleteFile();
    progress.setError (outcome == Fetched::unreachable ? "Couldn't reach " + host + ". Check the internet connection."
                                                       : "The download from " + host + " didn't finish.");
    return false;
}

juce::String sha256Hex (const juce::File& file)
{
    // An empty result cannot pass as a match: both callers compare it with a digest they know is
    // not empty.
    if (! file.existsAsFile())
        return {};

    return juce::SHA256 (file).toHexString().toLowerCase();
}

juce::String sha1Hex (const juce::File& file)
{
    juce::FileInputStream in (file);
    // The deleter frees the context on each return path. Data is fed in 64 KiB pieces, so a large
    // model is never held in memory whole.
    std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), EVP_MD_CTX_free);

    if (! in.openedOk() || context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha1(), nullptr) != 1)
        return {};

    juce::HeapBlock<char> buffer (1 << 16);

    for (;;)
    {
        const auto got = in.read (buffer.get(), 1 << 16);

        // A read error must not look like the end of the file, or the digest of a truncated part
        // would be returned.
        if (got < 0 || in.getStatus().failed())
            return {};

        if (got == 0)
            break;

        EVP_DigestUpdate (context.get(), buffer.get(), (size_t) got);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context.get(), digest, &length);
    // SHA-1 yields 20 bytes, hence 40 characters; group size 0 leaves out the spaces between
    // bytes.
    return juce::String::toHexString (digest, (int) length, 0).toLowerCase();
}

void runInstall (std::shared_ptr<Progress> progress, std::function<void (Progress&)> work, const juce::String& name,
                 const StartWorker& start)
{
    // Both callbacks hold the shared pointer, so the Progress lives as long as either of them
    // does, even if the caller has let go of it.
    const auto started = start (name, [progress, work = std::move (work)]
    {
        try
        {
            work (*progress);
        }
        catch (...)
        {
            progress->setError ("Something went wrong.");
        }

        // Set last, and after an exception too, so whoever sees done also finds the final error
        // text.
        progress->done = true;
    },
    [progress] { progress->stopRequested = true; });

    // The worker's body will not run in this case, so done has to be set here or a waiting caller
    // would never see the end.
    if (! started)
    {
        progress->setError ("Couldn't start the install. Try again.");
        progress->done = true;
    }
}

void installVocalModel (Progress& progress)
{
    const auto sources = currentSources();
    installModel (progress, "Downloading the vocal model from Hugging Face...", sources.vocalModelUrl,
                  vocalModelFile(), "download.onnx", sources.vocalModelDigest, vocalModelOpens);
}

void installLyricsModel (Progress& progress)
{
    const auto sources = currentSources();
    installModel (progress, "Downloading Whisper's model from Hugging Face...", sources.lyricsModelUrl,
                  lyrics::listeningModelFile(), "download.bin", sources.lyricsModelDigest,
                  [sources] (const juce::File& f)
                  { return lyricsModelLooksRight (f, sources.minimumLyricsModelBytes, sources.lyricsModelSha1); });
}

void installDownloader (Progress& progress)
{
    const auto sources = currentSources();
    progress.setStatus ("Downloading yt-dlp from GitHub...");

    const auto tool = ytdlp::toolsExe();
    const auto list = toolsFolder().getChildFile (sources.checksumList);
    // The new tool waits beside the old one until its checksum matched: a working tool is never
    // replaced by an unchecked or broken one, and nothing unchecked sits where a fetch runs it.
    const auto downloaded = tool.getSiblingFile (tool.getFileName() + ".download");

    // The checksum list comes first, and if it fails the tool is not requested at all. download()
    // sets the error in either case.
    const auto fetched = download (sources.downloaderBaseUrl + "/" + sources.checksumList, list, progress)
                      && download (sources.downloaderBaseUrl + "/" + sources.downloaderAsset, downloaded, progress);
    const auto expected = fetched ? digestFromList (eng::utf8Text::readFile (list), sources.downloaderAsset) : juce::String();
    list.deleteFile();

    if (! fetched)
    {
        downloaded.deleteFile();
        return;
    }

    // A list that does not name the asset gives an empty digest, which is refused just like a
    // mismatch.
    if (expected.isEmpty() || sha256Hex (downloaded) != expected)
    {
        downloaded.deleteFile();
        progress.setError ("The download didn't match yt-dlp's published checksum, so it was thrown away.");
        return;
    }

    // The permission is set before the rename, so the tool can be run from the moment it appears
    // under its final name.
    if (! downloaded.setExecutePermission (true) || ! renameOnto (downloaded, tool))
    {
        downloaded.deleteFile();
        progress.setError ("yt-dlp couldn't be put in place.");
    }
}

void requestMicrophone (Progress& progress)
{
    requestMicrophoneAccess ([&progress] (bool allowed)
    {
        if (! allowed)
        {
            openMicrophoneSettings();
            progress.setError (microphoneHelpText());
        }
    });

    progress.done = true;
}

juce::File vocalModelFile()
{
    // The Models folder lies beside the tools folder; download() creates it when it is missing.
    return toolsFolder().getSiblingFile ("Models").getChildFile (VocalSeparator::modelFileName);
}

juce::String digestFromList (const juce::String& listText, const juce::String& fileName)
{
    juce::String expected;

    // Each line holds a digest, spaces and a name: "AB12  yt-dlp_linux" gives "ab12". The space in
    // front of the name stops a longer name with the same ending from matching. If several lines
    // match, the last one wins; if none does, the result is empty.
    for (const auto& line : juce::StringArray::fromLines (listText))
        if (line.trim().endsWith (" " + fileName))
            expected = line.trim().upToFirstOccurrenceOf (" ", false, false).trim().toLowerCase();

    return expected;
}

} // namespace qm::setup

namespace qm
{
bool setupIsComplete()
{
    // The lyrics model is not among the conditions, so setup counts as complete without it.
    return microphoneAllowed() && VocalSeparator::isModelInstalled() && ytdlp::find().has_value();
}
} // namespace qm
