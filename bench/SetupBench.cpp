/*
 * Measures the throughput of hashing a file and of downloading one over HTTP, both with the same
 * block of random data. The source file is made on first use and shared by both benchmarks. The
 * download is served from memory by a local server, so reading the source from disk is not timed.
 */
#include <benchmark/benchmark.h>

#include "prep/SetupInstalls.h"
#include "tests/support/LocalHttpServer.h"

// Targets: checking and downloading a file each at least 100 MB/s (the 1.6 GB lyrics model is
// then checked in under 20 s).
namespace
{
constexpr size_t fileBytes = 256u << 20;

juce::File bigFile()
{
    static const auto file = []
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-setup-bench.bin");
        juce::MemoryBlock block (1u << 20);
        juce::Random random (3);
        random.fillBitsRandomly (block.getData(), block.getSize());
        juce::FileOutputStream out (f);
        // The stream opens an existing file at its end, so without these two calls a file left by
        // an earlier run would grow.
        out.setPosition (0);
        out.truncate();

        for (size_t done = 0; done < fileBytes; done += block.getSize())
            out.write (block.getData(), block.getSize());

        return f;
    }();
    return file;
}
} // namespace

static void BM_Sha256Of256MB (benchmark::State& state)
{
    const auto file = bigFile();

    for (auto _ : state)
        benchmark::DoNotOptimize (qm::setup::sha256Hex (file));

    state.SetBytesProcessed ((int64_t) (fileBytes * state.iterations()));
}
BENCHMARK (BM_Sha256Of256MB)->Unit (benchmark::kMillisecond)->Iterations (2);

static void BM_DownloadOf256MBFromALocalServer (benchmark::State& state)
{
    juce::MemoryBlock body;
    bigFile().loadFileAsData (body);
    // The handler refers to the body, which must therefore be declared before the server and
    // outlive it.
    qm::test::LocalHttpServer server ([&body] (const qm::test::LocalHttpServer::Request&)
                                      { return qm::test::LocalHttpServer::Response { 200, "application/octet-stream", body }; });
    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qm-setup-bench-download.bin");

    for (auto _ : state)
    {
        qm::setup::Progress progress;
        benchmark::DoNotOptimize (qm::setup::download (server.getBaseUrl() + "/file", target, progress));
    }

    target.deleteFile();
    state.SetBytesProcessed ((int64_t) (fileBytes * state.iterations()));
}
// Waiting on the socket uses little processor time, so the rate is taken from the wall clock.
BENCHMARK (BM_DownloadOf256MBFromALocalServer)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
