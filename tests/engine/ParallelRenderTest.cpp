#include "tests/engine/PlaybackTestKit.h"

#include "engine/model/TempoSequence.h"
#include "engine/playback/RenderWorkers.h"

#include <array>
#include "tests/support/ProgramEngine.h"

#include <chrono>
#include <fstream>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm::eng::test
{

namespace
{
    /** The fixture signal at another pitch and level per track, so no two tracks sum alike. */
    std::function<float (int, juce::int64)> trackSignal (int track)
    {
        return [track] (int ch, juce::int64 i)
        {
            return (0.5f + 0.15f * (float) track) * fixtureSample (ch, i * (track + 1) + track * 977);
        };
    }
}

/** A song with the program's own effects and drum kit: renders on several threads must give the
    one-thread render's bytes exactly. */
class ParallelRenderTest : public PlaybackTest
{
protected:
    void SetUp() override
    {
        qm::test::registerProgramPluginTypes (*engine);
        edit = makeEdit();
        edit->getTempoSequence().getTempo (0)->setBpm (120.0);

        for (int t = 0; t < 5; ++t)
        {
            auto track = addTrack();
            plain.push_back (track);
            auto file = writeFixture ("take" + juce::String (t), 3.0, 48000.0, trackSignal (t));
            track->insertWaveClip ("Take", file, { { 0.25 * t, 0.25 * t + 2.5 }, 0.1 * t }, false);
            track->insertWaveClip ("Again", file, { { 3.0, 4.0 }, 0.0 }, false);
            ASSERT_NE (addPlugin (track->pluginList, "quillmere.eq", 0), nullptr);
            ASSERT_NE (addPlugin (track->pluginList, "quillmere.compressor", 1), nullptr);
        }

        // Latency on one track moves its send's tap, so the other sends to that bus are delayed.
        ASSERT_NE (addPlugin (plain[1]->pluginList, "test.delay", 0), nullptr);

        auto drums = addTrack (true);
        plain.push_back (drums);
        ASSERT_NE (addPlugin (drums->pluginList, "quillmere.drumkit", 0), nullptr);
        auto beat = drums->insertMIDIClip ("Beat", { 0.0, 4.0 });

        for (int b = 0; b < 8; ++b)
            beat->getSequence().addNote (b % 2 == 0 ? 36 : 38, b, 0.5, 100 - 5 * b, 0, nullptr);

        struct Send { size_t track; int bus; float gainDb; bool last = false; };

        // Sends last in their chains too: on the slowest track the share is the track's output as it
        // leaves; on another, the track's output is delayed after the tap to line up, and the bus
        // it sends to arrives undelayed.
        for (auto s : { Send { 0, 0, -6.0f }, { 1, 0, -3.0f }, { 2, 0, -9.0f }, { 2, 1, -4.0f },
                        { 3, 1, 0.0f }, { 4, 0, -2.0f }, { 5, 1, -8.0f }, { 1, 0, -5.0f, true }, { 3, 1, -7.0f, true } })
        {
            auto& list = plain[s.track]->pluginList;
            auto index = s.last ? -1 : list.indexOf (plain[s.track]->getVolumePlugin()) + 1;
            auto send = list.insertPlugin (AuxSendPlugin::create(), index);
            ASSERT_NE (send, nullptr);
            dynamic_cast<AuxSendPlugin&> (*send).setBusNumber (s.bus);
            dynamic_cast<AuxSendPlugin&> (*send).setGainDb (s.gainDb);
        }

        for (auto [bus, effect] : { std::pair { 0, "quillmere.reverb" }, { 1, "quillmere.delay" } })
        {
            auto ret = addTrack();
            auto returnPlugin = ret->pluginList.insertPlugin (AuxReturnPlugin::create(), 0);
            ASSERT_NE (returnPlugin, nullptr);
            dynamic_cast<AuxReturnPlugin&> (*returnPlugin).setBusNumber (bus);
            ASSERT_NE (addPlugin (ret->pluginList, effect, 1), nullptr);
        }

        ASSERT_NE (addPlugin (edit->getMasterPluginList(), "quillmere.compressor"), nullptr);
        plain[4]->setMute (true);
    }

    juce::MemoryBlock renderBytes (double start, double end, int numThreads, int blockSize)
    {
        Renderer::Parameters params (*edit);
        params.blockSizeForAudio = blockSize;
        params.destFile = temp.getChildFile ("render-" + juce::String (++renderCount) + ".wav");
        params.time = { start, end };
        params.numThreads = numThreads;
        auto file = Renderer::renderToFile ("Export", params);
        EXPECT_EQ (file, params.destFile);

        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        return bytes;
    }

    std::vector<AudioTrack::Ptr> plain;
};

TEST_F (ParallelRenderTest, RendersOnSeveralThreadsEqualTheOneThreadRenderByteForByte)
{
    struct Case { const char* name; double start, end; bool solo; int blockSize; };

    for (auto c : { Case { "whole song", 0.0, 4.5, false, 512 },
                    Case { "from mid-song", 1.37, 4.5, false, 512 },
                    Case { "a track soloed", 0.0, 4.5, true, 512 },
                    Case { "blocks of 480", 0.0, 4.5, false, 480 } })
    {
        SCOPED_TRACE (c.name);
        plain[2]->setSolo (c.solo);

        auto one = renderBytes (c.start, c.end, 1, c.blockSize);
        ASSERT_GT (one.getSize(), 4u * 2u * 48000u);

        for (auto threads : { 3, 8 })
        {
            SCOPED_TRACE (threads);
            auto first = renderBytes (c.start, c.end, threads, c.blockSize);
            auto again = renderBytes (c.start, c.end, threads, c.blockSize);
            EXPECT_TRUE (first == one);
            EXPECT_TRUE (again == one);
        }
    }
}

// Rounds of every size one after the other, so workers late for one round meet the next: each job
// of each round runs once, and no job beyond a round's count ever runs.
TEST (RenderWorkersTest, EveryJobOfEveryRoundRunsOnceWhateverTheRoundsBefore)
{
    RenderWorkers workers (7);
    constexpr int mostJobs = 48;
    std::array<std::atomic<int>, mostJobs + 1> runs {};
    juce::Random random (11);
    int wrongRounds = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto numJobs = 1 + random.nextInt (mostJobs);

        for (auto& r : runs)
            r.store (0, std::memory_order_relaxed);

        auto job = [&runs] (int i) noexcept { runs[(size_t) juce::jlimit (0, mostJobs, i)].fetch_add (1, std::memory_order_relaxed); };
        workers.run (numJobs, job);

        for (int i = 0; i <= mostJobs; ++i)
            if (runs[(size_t) i].load (std::memory_order_relaxed) != (i < numJobs ? 1 : 0))
            {
                ++wrongRounds;
                break;
            }
    }

    EXPECT_EQ (wrongRounds, 0);
}

// While a worker runs the round's last job, the calling thread sleeps (the kernel shows it so)
// rather than spinning, and the worker that ends the round wakes it.
TEST (RenderWorkersTest, TheCallerSleepsUntilAWorkerEndsTheRound)
{
    RenderWorkers workers (1);
    ASSERT_EQ (workers.getNumWorkers(), 1);

    const auto caller = gettid();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    std::atomic<bool> workerHasJob { false }, sawCallerAsleep { false };

    auto threadState = [] (pid_t tid)
    {
        std::ifstream stat ("/proc/self/task/" + std::to_string (tid) + "/stat");
        std::string text ((std::istreambuf_iterator<char> (stat)), {});
        auto end = text.rfind (')');
        return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
    };

    // Each thread takes one job: the caller's waits until the worker holds the other.
    auto job = [&] (int) noexcept
    {
        if (gettid() == caller)
        {
            while (! workerHasJob && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();

            return;
        }

        workerHasJob = true;

        while (! sawCallerAsleep && std::chrono::steady_clock::now() < bound)
            if (threadState (caller) == 'S')
                sawCallerAsleep = true;
            else
                std::this_thread::yield();
    };

    workers.run (2, job);
    EXPECT_TRUE (sawCallerAsleep);
}

// Rounds that come after the workers have gone to sleep: each wakes every worker. Every job waits
// until all of the round's jobs run at once, which only happens with every thread taking one.
TEST (RenderWorkersTest, ARoundAfterAPauseWakesEveryWorker)
{
    RenderWorkers workers (3);
    ASSERT_EQ (workers.getNumWorkers(), 3);
    constexpr int numThreads = 4;

    for (int round = 0; round < 20; ++round)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        std::atomic<int> arrived { 0 }, met { 0 };

        auto job = [&] (int) noexcept
        {
            arrived.fetch_add (1);

            while (arrived.load() < numThreads && std::chrono::steady_clock::now() < bound)
                std::this_thread::yield();

            if (arrived.load() == numThreads)
                met.fetch_add (1);
        };

        workers.run (numThreads, job);
        ASSERT_EQ (met.load(), numThreads) << "round " << round;
    }
}

TEST (RenderWorkersTest, ThreadsTheSystemRefusesLeaveTheJobsToTheOthers)
{
    // A child whose address space holds one more thread stack and no more: the second worker's
    // thread cannot start.
    pthread_attr_t attributes;
    size_t stackSize = 0;
    ASSERT_EQ (pthread_getattr_default_np (&attributes), 0);
    pthread_attr_getstacksize (&attributes, &stackSize);
    pthread_attr_destroy (&attributes);

    long pages = 0;
    {
        std::ifstream statm ("/proc/self/statm");
        ASSERT_TRUE (statm >> pages);
    }

    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        const auto used = (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE);
        const rlimit limit { used + stackSize + stackSize / 2, RLIM_INFINITY };
        setrlimit (RLIMIT_AS, &limit);

        try
        {
            RenderWorkers workers (8);

            if (workers.getNumWorkers() >= 8)
                _exit (3);      // every thread started: the case was not made

            std::atomic<int> sum { 0 };
            auto job = [&] (int i) noexcept { sum += i; };

            for (int round = 0; round < 100; ++round)
                workers.run (50, job);

            _exit (sum == 100 * 49 * 50 / 2 ? 0 : 1);
        }
        catch (...)
        {
            _exit (2);
        }
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 0);
}

} // namespace qm::eng::test
