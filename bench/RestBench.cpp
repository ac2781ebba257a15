#include <benchmark/benchmark.h>

#include "engine/core/Engine.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/app/RunningProgram.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace qm;

    /** A JACK dummy server of the benchmark's own, as the program tests use: 48 kHz, 256 frames. */
    struct DummyJack
    {
        const juce::String name = "qm-rest-bench-" + juce::String ((int) getpid());
        const pid_t pid = test::startServerProcess ("/usr/bin/jackd", { "jackd", "--no-realtime", "-n", name.toStdString(),
                                                                        "-d", "dummy", "-r", "48000", "-p", "256" });

        bool answers() const
        {
            juce::ChildProcess wait;
            return pid > 0 && wait.start (juce::StringArray { "jack_wait", "--wait", "--timeout", "30", "--server", name }, 0)
                && wait.waitForProcessToFinish (40000) && wait.getExitCode() == 0;
        }

        ~DummyJack()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }
    };

    /** CPU seconds a process has used so far (user and system). */
    double cpuSeconds (pid_t pid)
    {
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/" + juce::String (pid) + "/stat")
                                                               .loadFileAsString().fromLastOccurrenceOf (")", false, false), " ", {});
        // After the name: state is field 0, utime 11 and stime 12.
        return fields.size() > 12 ? (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) sysconf (_SC_CLK_TCK) : 0.0;
    }

    /** Context switches so far of each thread group of the program: JUCE's timer thread, the message
        thread, the audio threads (JACK's client threads keep the program's name) and the rest. */
    std::map<juce::String, juce::int64> switchesByGroup (pid_t pid, const juce::String& programName)
    {
        std::map<juce::String, juce::int64> counts;

        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto comm = task.getChildFile ("comm").loadFileAsString().trim();
            const auto group = task.getFileName() == juce::String (pid) ? "message"
                             : comm == "JUCE Timer"                     ? "timer"
                             : comm == programName                      ? "audio"
                                                                        : "other";

            for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
                if (line.startsWith ("voluntary_ctxt_switches") || line.startsWith ("nonvoluntary_ctxt_switches"))
                    counts[group] += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        }

        return counts;
    }

    /** A saved song of eight tracks with a clip on each, made in a private folder. */
    juce::File makeEightTrackSong (const juce::File& root)
    {
        auto engine = test::makeProgramEngine (root.getChildFile ("storage"));
        ProjectFolder song;
        songFolder::create (root, "Rest", song);

        juce::AudioBuffer<float> tone (2, 10 * 48000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.25f * std::sin ((float) i * 0.0573f));

        const auto wav = root.getChildFile ("tone.wav");
        test::writeWav (wav, tone, 48000.0, 16);

        auto session = openSession (*engine, song);
        for (int t = 0; t < 8; ++t)
        {
            session->addTrack ("Track " + juce::String (t + 1), false);
            session->importAudio (t, wav, 0.0);
        }
        session->save();
        return song.folder;
    }

    /** Starts the program in a private home on a JACK server of its own, lets it stand and reports its
        CPU (% of a core) and its wake-ups a second by thread group over ten seconds, with the JACK
        server's own CPU over the same seconds beside it. With a song, the song's window stands open and
        stopped; without, the start window alone. */
    void programAtRest (benchmark::State& state, bool withSong)
    {
        // QM_BENCH_PROGRAM names another build of the program, for figures before and after a change.
        const auto other = juce::SystemStats::getEnvironmentVariable ("QM_BENCH_PROGRAM", {});
        const juce::File program (other.isNotEmpty() ? other : juce::String (QM_PROGRAM));

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return state.SkipWithError ("needs an X server (run under xvfb-run)");

        test::TempFolder temp;
        const auto home = temp.getChildFile ("home");
        DummyJack jack;

        if (! test::markSetupSeen (home) || ! test::chooseJack (home) || ! jack.answers())
            return state.SkipWithError ("could not set up the home or the JACK server");

        const auto song = withSong ? makeEightTrackSong (temp.getChildFile ("songs")) : juce::File();
        auto environment = test::privateHome (home);
        environment.set ("JACK_DEFAULT_SERVER", jack.name);

        for (auto _ : state)
        {
            test::RunningProgram running (program, {}, environment, temp.getChildFile ("program.log"));
            auto window = running.waitForWindow (60000);

            // The first copy opens no song from its own command line: a second copy hands it over,
            // as when a song is opened from the file manager.
            if (window != 0 && withSong)
            {
                test::RunningProgram second (program, { song.getFullPathName() }, environment);
                second.waitForExit (30000);
                window = running.waitForWindowNamed ("Rest - Quillmere", 60000);
            }

            if (window == 0)
                return state.SkipWithError ("the program showed no window");

            juce::Thread::sleep (5000);   // past the start's loading and first paints

            const auto pid = running.processId();
            const auto name = program.getFileName().substring (0, 15);
            const auto before = switchesByGroup (pid, name);
            const auto programBefore = cpuSeconds (pid), jackBefore = cpuSeconds (jack.pid);
            const auto start = juce::Time::getMillisecondCounterHiRes();

            juce::Thread::sleep (10000);

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            const auto after = switchesByGroup (pid, name);
            state.counters["cpu_%"] = 100.0 * (cpuSeconds (pid) - programBefore) / seconds;
            state.counters["jack_cpu_%"] = 100.0 * (cpuSeconds (jack.pid) - jackBefore) / seconds;

            double total = 0.0;
            for (const auto& [group, count] : after)
            {
                const auto rate = (double) (count - (before.count (group) > 0 ? before.at (group) : count)) / seconds;
                state.counters["wakes_" + group.toStdString() + "/s"] = rate;
                total += rate;
            }
            state.counters["wakes/s"] = total;

            double load[3] {};
            getloadavg (load, 3);
            state.counters["load"] = load[0];
        }
    }

    double minimum (const std::vector<double>& v)   { return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end()); }

    /** The program with an 8-track song open and stopped on a running device. Targets: under 4 % of a
        core (the audio callback included) and JUCE's timer thread under 60 wake-ups a second. */
    void programAtRestWithSong (benchmark::State& state)    { programAtRest (state, true); }

    /** The start window alone on a running device. Target: under 1 % of a core. */
    void startWindowAtRest (benchmark::State& state)        { programAtRest (state, false); }
} // namespace

BENCHMARK (programAtRestWithSong)->Iterations (1)->Repetitions (3)->Unit (benchmark::kSecond)->UseRealTime()
    ->ComputeStatistics ("min", minimum)->ReportAggregatesOnly (false);
BENCHMARK (startWindowAtRest)->Iterations (1)->Repetitions (3)->Unit (benchmark::kSecond)->UseRealTime()
    ->ComputeStatistics ("min", minimum)->ReportAggregatesOnly (false);
