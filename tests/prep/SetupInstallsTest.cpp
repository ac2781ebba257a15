/*
 * Drives the setup installs, and the download function beneath them, against a local HTTP server.
 * The fixture points the program's sources at that server and empties the tools and models
 * folders. A test then sets digests, serves files by path and runs an install, either directly on
 * its own thread or through runInstall on a worker. The outcome is read from the Progress object
 * and from the files on disk. The sources are state shared by the whole process, so tests change a
 * copy of the current ones and the fixture puts the defaults back at the end.
 */
#include "app/Workers.h"
#include "prep/LyricsListening.h"
#include "prep/SetupInstalls.h"
#include "prep/YtDlp.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WhisperModelFile.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qm::test
{
namespace
{
    // The length leaves out the terminating null, so a served body and its digest cover exactly
    // the characters of the text.
    juce::MemoryBlock bytes (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The hex comes out in lower case. The downloader test converts it to upper case on purpose,
    // to show that the comparison ignores case.
    juce::String digestOf (const juce::MemoryBlock& data)
    {
        return juce::SHA256 (data).toHexString();
    }

    /** A model file as the lyrics check expects one: ggml's magic, then filler. */
    juce::MemoryBlock ggmlFile (int size, char filler)
    {
        juce::MemoryBlock block ((size_t) size);
        block.fillWith ((juce::uint8) filler);
        const juce::uint8 magic[] = { 0x6c, 0x6d, 0x67, 0x67 };
        // The magic overwrites the first four filler bytes, so the block stays exactly size bytes
        // long, which the tests of the minimum size rely on.
        block.copyFrom (magic, 0, 4);
        return block;
    }

    /** A local server with files by path, and the installs pointed at it. */
    struct SetupInstallsTest : public ::testing::Test
    {
        // The members are built before this body runs, so the server already has its address when
        // the URLs are put together.
        SetupInstallsTest()
        {
            auto sources = setup::defaultSources();
            sources.vocalModelUrl = server.getBaseUrl() + "/vocal.onnx";
            sources.lyricsModelUrl = server.getBaseUrl() + "/ggml.bin";
            sources.downloaderBaseUrl = server.getBaseUrl() + "/release";
            // With this limit a ggmlFile of 4000 bytes is long enough and one of 500 bytes is not.
            sources.minimumLyricsModelBytes = 1000;
            sources.stallLimit = juce::RelativeTime::seconds (30.0);   // a loaded machine answers late
            setup::setSourcesForTesting (sources);
            // Files from an earlier test would otherwise pass for results of this one, or turn up
            // in leftovers().
            toolsFolder().getSiblingFile ("Models").deleteRecursively();
            toolsFolder().deleteRecursively();
        }

        ~SetupInstallsTest() override
        {
            // This body runs before the members are destroyed. A handler still waiting in
            // "/silent" has no time limit of its own, so it must be released before the server and
            // the event go.
            answerNow.signal();
            setup::setSourcesForTesting (setup::defaultSources());
        }

        // Sets both digests at once, so a test that changes one has to pass the other again. An
        // empty string stands for no known digest, and the model is then judged by other checks.
        // Starting from the current sources keeps the server's URLs in place.
        void setDigests (const juce::String& vocal, const juce::String& lyrics)
        {
            auto sources = setup::currentSources();
            sources.vocalModelDigest = vocal;
            sources.lyricsModelDigest = lyrics;
            setup::setSourcesForTesting (sources);
        }

        // Serving a path again replaces its earlier response, which is how a test swaps a file
        // between two installs. The lock is needed because the server's handler reads the same map
        // while a test is running.
        void serve (const juce::String& path, LocalHttpServer::Response response)
        {
            const std::scoped_lock sl (lock);
            files[path] = std::move (response);
        }

        // Both paths lie under downloaderBaseUrl. The list is passed separately from the tool so
        // that a test can publish a checksum that doesn't fit it.
        void serveTool (const juce::MemoryBlock& tool, const juce::String& list)
        {
            serve ("/release/yt-dlp_linux", { 200, "application/octet-stream", tool });
            serve ("/release/SHA2-256SUMS", LocalHttpServer::Response::text (list));
        }

        // Runs the work to its end on the calling thread with a fresh Progress, so the files can
        // be checked as soon as it returns. An empty result means that no error was reported.
        juce::String install (void (*work) (setup::Progress&))
        {
            setup::Progress progress;
            work (progress);
            return progress.getError();
        }

        static juce::File vocalModel()   { return setup::vocalModelFile(); }

        // A missing file gives an empty block, so a match with content that isn't empty also
        // proves that the file exists.
        static juce::MemoryBlock contentOf (const juce::File& f)
        {
            juce::MemoryBlock block;
            f.loadFileAsData (block);
            return block;
        }

        /** Everything in the tools and models folders but the listed final files. */
        static juce::StringArray leftovers()
        {
            juce::StringArray names;

            // Only the folders' direct children are looked at, hidden files included. A folder
            // that doesn't exist adds no names.
            for (const auto& folder : { toolsFolder(), toolsFolder().getSiblingFile ("Models") })
                for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
                    if (f != vocalModel() && f != lyrics::listeningModelFile() && f != ytdlp::toolsExe())
                        names.add (f.getFileName());

            return names;
        }

        // Guards files, which the test's thread writes and the server's handler reads.
        std::mutex lock;
        std::map<juce::String, LocalHttpServer::Response> files;
        // Manual reset: one signal releases every waiting handler, and any that comes to wait
        // later.
        juce::WaitableEvent answerNow { true };   // "/silent" answers only when the test ends
        // Declared after the lock, the map and the event its handler uses, so it is built after
        // them and destroyed before them.
        LocalHttpServer server { [this] (const LocalHttpServer::Request& r)
        {
            // The wait comes before the lock is taken. A silent request that held the lock would
            // block serve() and the answers to all other paths.
            if (r.path == "/silent")
                answerNow.wait (-1);

            const std::scoped_lock sl (lock);
            // A path that no test has served gets a 404, so a wrong URL shows up as a failed
            // download. The response is copied while the lock is still held.
            auto found = files.find (r.path);
            return found != files.end() ? found->second : LocalHttpServer::Response::text ("Not found", 404);
        } };
        Workers workers;   // stopped and waited for before the server goes
    };
}

TEST_F (SetupInstallsTest, ModelsAndTheDownloaderInstallWhenTheirDigestsMatch)
{
    const auto vocal = bytes ("vocal model bytes"), lyricsModel = ggmlFile (4000, 'w'), tool = bytes ("#!/bin/sh\necho tool\n");
    setDigests (digestOf (vocal), digestOf (lyricsModel));
    serve ("/vocal.onnx", { 200, "application/octet-stream", vocal });
    serve ("/ggml.bin", { 200, "application/octet-stream", lyricsModel });
    // Upper-case digest and two spaces, between other assets' lines.
    serveTool (tool, "0000  yt-dlp.exe\n" + digestOf (tool).toUpperCase() + "  yt-dlp_linux\nffff  yt-dlp_macos\n");

    EXPECT_EQ (install (setup::installVocalModel), "");
    EXPECT_EQ (install (setup::installLyricsModel), "");
    EXPECT_EQ (install (setup::installDownloader), "");

    EXPECT_EQ (contentOf (vocalModel()), vocal);
    EXPECT_EQ (contentOf (lyrics::listeningModelFile()), lyricsModel);
    EXPECT_EQ (contentOf (ytdlp::toolsExe()), tool);
    struct stat info {};
    ASSERT_EQ (stat (ytdlp::toolsExe().getFullPathName().toRawUTF8(), &info), 0);
    // An HTTP download carries no file permissions, so the install has to set the owner's execute
    // bit itself. Without it the tool would be there but couldn't be started.
    EXPECT_NE (info.st_mode & S_IXUSR, 0u);
    EXPECT_EQ (leftovers(), juce::StringArray()) << "the checksum list, downloads and part files are gone";

    // A present model is downloaded again and replaced after its check.
    const auto newer = bytes ("newer vocal model");
    // The digest has to change along with the file: checked against the old one, the newer model
    // would be refused.
    setDigests (digestOf (newer), digestOf (lyricsModel));
    serve ("/vocal.onnx", { 200, "application/octet-stream", newer });
    EXPECT_EQ (install (setup::installVocalModel), "");
    EXPECT_EQ (contentOf (vocalModel()), newer);
}

TEST_F (SetupInstallsTest, AFileThatFailsItsCheckIsThrownAwayAndTheEarlierCopySurvives)
{
    const auto good = bytes ("the good model"), goodTool = bytes ("#!/bin/sh\necho working\n");
    // The fixture has deleted these folders, so the earlier copies are put in place by hand,
    // parent folder first.
    vocalModel().getParentDirectory().createDirectory();
    vocalModel().replaceWithData (good.getData(), good.getSize());
    ytdlp::toolsExe().getParentDirectory().createDirectory();
    ytdlp::toolsExe().replaceWithData (goodTool.getData(), goodTool.getSize());

    // The expected digest is that of the good model while other bytes are served, so the download
    // itself succeeds and only the check can fail.
    setDigests (digestOf (good), {});
    serve ("/vocal.onnx", { 200, "application/octet-stream", bytes ("tampered") });
    EXPECT_EQ (install (setup::installVocalModel), "The download didn't match the published file, so it was thrown away. Try again.");
    EXPECT_EQ (contentOf (vocalModel()), good);

    const auto toolSentence = "The download didn't match yt-dlp's published checksum, so it was thrown away.";
    const auto other = bytes ("#!/bin/sh\necho other\n");

    for (const auto& list : { digestOf (goodTool) + "  yt-dlp_linux\n",      // the list names another file
                              digestOf (other) + "  yt-dlp.exe\n" })         // no line for this asset
    {
        // The served tool is the same in both rounds. First the right asset name carries another
        // file's digest, then the right digest stands under another asset's name. An install needs
        // both on one line, and either failure must leave the working tool alone.
        serveTool (other, list);
        EXPECT_EQ (install (setup::installDownloader), toolSentence);
        EXPECT_EQ (contentOf (ytdlp::toolsExe()), goodTool) << list;
    }

    EXPECT_EQ (leftovers(), juce::StringArray());
}

TEST_F (SetupInstallsTest, WithoutADigestAModelIsCheckedByWhatItMustBe)
{
    // With both digests empty, the installs below must fall back on the SHA-1, or on what the
    // file's content shows.
    setDigests ({}, {});
    const juce::String mismatch = "The download didn't match the published file, so it was thrown away. Try again.";
    TempFolder temp;
    const auto tinyFile = temp.getChildFile ("ggml-tiny.bin");
    ASSERT_TRUE (writeWhisperModel (tinyFile));
    const auto tiny = contentOf (tinyFile);
    serve ("/ggml.bin", { 200, "application/octet-stream", tiny });

    // A model the recogniser loads is still not the published one; with its own SHA-1 it installs.
    EXPECT_EQ (install (setup::installLyricsModel), mismatch);
    EXPECT_FALSE (lyrics::listeningModelFile().exists());
    auto sources = setup::currentSources();
    // Taken from the very file being served, so this time the same bytes that were refused above
    // pass. The local copy of the sources is used again further down to clear the SHA-1.
    sources.lyricsModelSha1 = setup::sha1Hex (tinyFile);
    setup::setSourcesForTesting (sources);
    EXPECT_EQ (install (setup::installLyricsModel), "");
    EXPECT_EQ (contentOf (lyrics::listeningModelFile()), tiny);

    // Without a SHA-1 the size, the header and the loader decide; the installed model stays.
    sources.lyricsModelSha1 = {};
    setup::setSourcesForTesting (sources);
    // Each case gets past a different part of the check. The 4000 bytes of filler have the size
    // and the header, so only loading can refuse them. The repeated "html" is 2400 bytes long,
    // above the minimum of 1000, so its size alone doesn't give it away.
    const juce::MemoryBlock cases[] = {
        { tiny.getData(), tiny.getSize() - 2 },             // the last weight cut short
        ggmlFile (4000, 'x'),                               // the header and nothing behind it
        ggmlFile (500, 'x'),                                // far too small
        bytes (juce::String::repeatedString ("html", 600)),
    };

    for (const auto& file : cases)
    {
        serve ("/ggml.bin", { 200, "application/octet-stream", file });
        EXPECT_EQ (install (setup::installLyricsModel), mismatch) << file.getSize();
        // The tiny model installed above must outlast every refused file, not just the first.
        EXPECT_EQ (contentOf (lyrics::listeningModelFile()), tiny);
    }

    // An error page is not a model the runtime can open; a model with the vocal model's contract is.
    serve ("/vocal.onnx", { 200, "application/octet-stream", bytes (juce::String::repeatedString ("<html>", 300)) });
    EXPECT_EQ (install (setup::installVocalModel), mismatch);
    EXPECT_FALSE (vocalModel().exists());

    // Written under the temporary folder and served from memory, so the only copy that can appear
    // in the models folder is the installed one.
    const auto standIn = temp.getFolder().getChildFile ("model.onnx");
    ASSERT_TRUE (writeStandInModel (standIn));
    juce::MemoryBlock onnx;
    standIn.loadFileAsData (onnx);
    serve ("/vocal.onnx", { 200, "application/octet-stream", onnx });
    EXPECT_EQ (install (setup::installVocalModel), "");
    EXPECT_EQ (contentOf (vocalModel()), onnx);
    EXPECT_EQ (leftovers(), juce::StringArray());
}

TEST_F (SetupInstallsTest, Sha1OfAFile)
{
    TempFolder temp;
    const auto file = temp.getChildFile ("f");
    // getChildFile only names the file, so it doesn't exist yet. A file that can't be read gives
    // an empty string, which differs from the digest of an empty file checked next.
    EXPECT_EQ (setup::sha1Hex (file), "");
    ASSERT_TRUE (file.create());
    EXPECT_EQ (setup::sha1Hex (file), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    ASSERT_TRUE (file.replaceWithText ("abc"));
    EXPECT_EQ (setup::sha1Hex (file), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Longer than one read: a million "a".
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("a", 1000000)));
    EXPECT_EQ (setup::sha1Hex (file), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST_F (SetupInstallsTest, DownloadsThatDoNotFinishKeepTheOldFileAndLeaveNoPart)
{
    const auto host = juce::String ("127.0.0.1");
    // The sentence names the host alone, without the port or path. Every way of not finishing
    // gives the same words, so the cases below share this one expectation.
    const auto unfinished = "The download from " + host + " didn't finish.";
    const auto target = toolsFolder().getChildFile ("file.bin");
    const auto old = bytes ("old content");
    auto sources = setup::currentSources();
    // The stalled response pauses for 3000 ms between chunks, six times this limit, so it fails
    // during its first long pause.
    sources.stallLimit = juce::RelativeTime::seconds (0.5);   // every download here is meant to fail
    setup::setSourcesForTesting (sources);

    LocalHttpServer::Response early { 200, "application/octet-stream", bytes (juce::String::repeatedString ("x", 5000)) };
    // The connection closes after 1000 of the 5000 bytes, so a part of the file has already
    // arrived when it fails.
    early.closeAfterBytes = 1000;
    LocalHttpServer::Response stalled { 200, "application/octet-stream", bytes (juce::String::repeatedString ("y", 4000)) };
    stalled.chunkBytes = 1000;
    stalled.chunkDelayMs = 3000;

    const struct { const char* name; LocalHttpServer::Response response; } cases[] = {
        { "404", LocalHttpServer::Response::text ("Not here", 404) },
        { "500", LocalHttpServer::Response::text ("Broken", 500) },
        { "closed early", early },
        { "stalled", stalled },
    };

    for (const auto& c : cases)
    {
        // The old file is written again for each case, so a case that damaged it can't affect the
        // next one.
        target.getParentDirectory().createDirectory();
        target.replaceWithData (old.getData(), old.getSize());
        serve ("/file", c.response);
        setup::Progress progress;
        EXPECT_FALSE (setup::download (server.getBaseUrl() + "/file", target, progress)) << c.name;
        EXPECT_EQ (progress.getError(), unfinished) << c.name;
        EXPECT_EQ (contentOf (target), old) << c.name;
        EXPECT_FALSE (target.getSiblingFile ("file.bin.part").exists()) << c.name;
    }

    // A server that never answers, one that sends the head and no body, and one whose queue of
    // connections is full, so that connecting never completes: each phase ends as a stall.
    LocalHttpServer::Response headOnly { 200, "application/octet-stream", bytes ("never sent") };
    headOnly.chunkBytes = 1;
    // An hour between chunks, far beyond any time limit in this test.
    headOnly.chunkDelayMs = 3600 * 1000;
    serve ("/head", headOnly);

    // This socket listens but never accepts. With a backlog of 0, Linux still queues one finished
    // connection, which the filler socket takes up. Later attempts to connect then get no answer,
    // neither accepted nor refused.
    const auto fullQueue = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (fullQueue, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (fullQueue, 0), 0);
    // The port was left at zero, so bind chose a free one. This call writes it back into address,
    // where both the filler's connect and the URL below pick it up.
    ASSERT_EQ (::getsockname (fullQueue, reinterpret_cast<sockaddr*> (&address), &length), 0);
    const auto filler = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ (::connect (filler, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    for (const auto& url : { server.getBaseUrl() + "/silent", server.getBaseUrl() + "/head",
                             "http://127.0.0.1:" + juce::String (ntohs (address.sin_port)) + "/file" })
    {
        target.replaceWithData (old.getData(), old.getSize());
        // The work may still be running if the time limit passes and the assertion ends the test.
        // Shared pointers and captures by value keep what it uses alive until then.
        const auto progress = std::make_shared<setup::Progress>();
        // Starts as true, so the check below passes only if download really returned false.
        const auto succeeded = std::make_shared<std::atomic<bool>> (true);
        ASSERT_TRUE (qm::test::finishesWithin (20000, [url, target, progress, succeeded]
                                               { *succeeded = setup::download (url, target, *progress); })) << url;
        EXPECT_FALSE (*succeeded) << url;
        EXPECT_EQ (progress->getError(), unfinished) << url;
        EXPECT_EQ (contentOf (target), old) << url;
        EXPECT_FALSE (target.getSiblingFile ("file.bin.part").exists()) << url;
    }

    ::close (filler);
    ::close (fullQueue);

    setup::Progress progress;
    // Nothing listens on this port, so the connection is refused outright instead of stalling.
    // That has its own sentence, about reaching the host rather than finishing the download.
    EXPECT_FALSE (setup::download ("http://127.0.0.1:" + juce::String (LocalHttpServer::closedPort()) + "/file", target, progress));
    EXPECT_EQ (progress.getError(), "Couldn't reach 127.0.0.1. Check the internet connection.");
    EXPECT_EQ (contentOf (target), old);
}

TEST_F (SetupInstallsTest, ProgressRisesFromMinusOneAndHoldsWhileChecking)
{
    const auto vocal = bytes (juce::String::repeatedString ("v", 200000));
    setDigests (digestOf (vocal), {});
    LocalHttpServer::Response slow { 200, "application/octet-stream", vocal };
    // Ten chunks with 30 ms between them take roughly 0.3 s, and the loop below looks every 5 ms,
    // so it catches fractions between 0 and 1.
    slow.chunkBytes = 20000;
    slow.chunkDelayMs = 30;
    serve ("/vocal.onnx", slow);

    auto progress = std::make_shared<setup::Progress>();
    // A value of -1 stands for progress not yet known. It lies below every real fraction, so the
    // sequence collected below can still be sorted.
    EXPECT_EQ (progress->fraction.load(), -1.0f);
    setup::runInstall (progress, setup::installVocalModel, "Vocal model install", workers.starter());

    std::vector<float> seen;
    // Lies below -1, the lowest value a fraction takes, so it marks that the checking status was
    // never seen.
    float whileChecking = -2.0f;

    while (! progress->done)
    {
        seen.push_back (progress->fraction);

        if (progress->getStatus() == "Checking it...")
            whileChecking = progress->fraction;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    EXPECT_EQ (progress->getError(), "");
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_TRUE (std::any_of (seen.begin(), seen.end(), [] (float f) { return f > 0.0f && f < 1.0f; }));
    EXPECT_EQ (progress->fraction.load(), 1.0f);

    // The check can be over between two looks of the loop, so this holds only when the status was
    // caught.
    if (whileChecking > -2.0f)
        EXPECT_EQ (whileChecking, 1.0f);
}

TEST_F (SetupInstallsTest, AThrowingInstallEndsWithASentenceAndDone)
{
    auto progress = std::make_shared<setup::Progress>();
    // An exception that left a worker's thread would end the whole process. It must become a
    // general sentence instead, without the exception's own text, and still set done so that
    // whoever is waiting can go on.
    setup::runInstall (progress, [] (setup::Progress&) { throw std::runtime_error ("boom"); }, "Boom", workers.starter());
    ASSERT_TRUE (pumpUntil ([&] { return progress->done.load(); }));
    EXPECT_EQ (progress->getError(), "Something went wrong.");
}

// An install whose thread cannot start says so at once and never runs.
TEST_F (SetupInstallsTest, AnInstallWithoutAThreadSaysSoAndEnds)
{
    Workers noThreads { size_t { 1 } << 50 };   // a stack no system can give
    auto progress = std::make_shared<setup::Progress>();
    bool ran = false;
    setup::runInstall (progress, [&] (setup::Progress&) { ran = true; }, "Never", noThreads.starter());

    // Read straight after the call with no waiting, because runInstall must have set both the
    // error and done by the time it returns.
    EXPECT_TRUE (progress->done.load());
    EXPECT_EQ (progress->getError(), "Couldn't start the install. Try again.");
    EXPECT_FALSE (ran);
}

// A quit during a download stops it at its next block: the workers are waited for without the
// rest of the file, and nothing of it is left behind.
TEST_F (SetupInstallsTest, AQuitMidDownloadStopsTheInstallAndLeavesNothing)
{
    const auto vocal = bytes (juce::String::repeatedString ("v", 400000));
    // The digest is the right one, so the quit is the only thing that can keep this model from
    // being installed.
    setDigests (digestOf (vocal), {});
    LocalHttpServer::Response slow { 200, "application/octet-stream", vocal };
    slow.chunkBytes = 1000;
    slow.chunkDelayMs = 40;   // sixteen seconds in all, so a loaded machine still quits mid-way
    serve ("/vocal.onnx", slow);

    auto progress = std::make_shared<setup::Progress>();
    setup::runInstall (progress, setup::installVocalModel, "Vocal model install", workers.starter());
    // Waits until some of the file has arrived, so that the stop falls inside the download and not
    // before it.
    ASSERT_TRUE (pumpUntil ([&] { return progress->fraction > 0.0f; }, 15000));
    EXPECT_EQ (workers.running(), juce::StringArray ("Vocal model install"));

    workers.stopAndWait();

    // No pumping is needed here: stopAndWait returns once the install has ended, and done must be
    // set by then.
    EXPECT_TRUE (progress->done.load());
    EXPECT_LT (progress->fraction.load(), 1.0f);
    EXPECT_EQ (progress->getError(), "The download from 127.0.0.1 didn't finish.");
    EXPECT_FALSE (vocalModel().exists());
    EXPECT_EQ (leftovers(), juce::StringArray());
}
} // namespace qm::test
