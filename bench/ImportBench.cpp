#include <benchmark/benchmark.h>

#include "bench/StudioWindow.h"
#include "engine/model/AudioTrack.h"
#include "look/Theme.h"
#include "song/AudioImport.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/ArrangeView.h"
#include "studio/MainComponent.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <iostream>

namespace juce
{
// What MessageManager::runDispatchLoop calls: waits in poll() for the next event and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace qm;

/** The hour-long files, made once into the benchmarks' data folder: a tone, so every codec has
    something to code. */
struct HourLong
{
    const char* name;
    juce::StringArray codec;
    double sampleRate;
};

const HourLong hourLongFiles[] = {
    { "hour.flac",      { "-c:a", "flac" },                         44100.0 },
    { "hour.aiff",      { "-c:a", "pcm_s16be" },                    44100.0 },
    { "hour.m4a",       { "-c:a", "aac", "-b:a", "128k" },          44100.0 },
    { "hour.ogg",       { "-c:a", "libvorbis", "-q:a", "4" },       44100.0 },
    { "hour opus.ogg",  { "-c:a", "libopus", "-b:a", "96k" },       48000.0 },
    { "hour.mp3",       { "-c:a", "libmp3lame", "-b:a", "128k" },   44100.0 },
};

juce::File hourLongFile (const HourLong& f)
{
    const auto file = juce::File (QM_BENCH_DATA).getChildFile ("import").getChildFile (f.name);

    if (! file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        test::writeLongTone (file, 3600.0, f.sampleRate, f.codec);
    }

    return file;
}

/** Measures how long the message thread keeps a message waiting: a thread posts one, timed, as
    soon as the one before was delivered, so the longest wait is the longest stretch the thread
    answered nothing (to within a millisecond). */
class StallWatch final : private juce::Thread
{
public:
    StallWatch() : juce::Thread ("Stall watch")     { startThread(); }
    ~StallWatch() override                          { stopThread (-1); }

    double longestMilliseconds() const noexcept     { return longest.load(); }

private:
    std::atomic<bool> waiting { false };
    std::atomic<double> longest { 0.0 };

    void run() override
    {
        while (! threadShouldExit())
        {
            if (! waiting.exchange (true))
            {
                juce::MessageManager::callAsync ([this, posted = juce::Time::getMillisecondCounterHiRes()]
                {
                    const auto waited = juce::Time::getMillisecondCounterHiRes() - posted;

                    if (waited > longest.load())
                        longest = waited;

                    waiting = false;
                });
            }

            wait (1);
        }
    }
};

/** Runs the message loop as the program's own loop does until the condition holds or the time is up. */
bool runMessageLoopUntil (const std::function<bool()>& done, double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Timer::callAfterDelay (20, [] {});   // something to wake for, to look at the condition again
        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return true;
}

/** A new song in a shown window of the program's own context. */
struct StudioWindow : bench::StudioWindow
{
    StudioWindow() : bench::StudioWindow ("qm-import-bench")
    {
        show();
        content->loadSong (song);
    }

    Session& session()  { return *content->getSession(); }
    bool hasClip()      { return session().trackCount() > 0 && ! session().track (0)->getClips().isEmpty(); }
};

/** An hour-long file imported into a new song of the studio window, from the drop until the clip
    is in and two seconds after (the graph takes it, the waveform is read): the longest the message
    thread answered nothing, and the time until the clip was in. The studio takes FLAC, AIFF, Ogg
    and MP3 through the timeline's import; M4A, which only Karaoke takes, through the same import's
    parts (the copy on its thread, then the clip). Target: a longest stall under 100 ms. */
void importHourLong (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        state.SkipWithError ("needs an X server (run under xvfb-run)");
        return;
    }

    const auto& format = hourLongFiles[(size_t) state.range (0)];
    const auto file = hourLongFile (format);
    state.SetLabel (format.name);

    if (! file.existsAsFile())
    {
        state.SkipWithError ("ffmpeg could not make the file");
        return;
    }

    double stall = 0.0, seconds = 0.0;

    for (auto _ : state)
    {
        StudioWindow f;
        test::pumpMessageLoop (500);
        std::unique_ptr<AudioImport> parts;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        bool in = false;

        {
            StallWatch watch;

            if (file.hasFileExtension ("m4a"))
            {
                parts = std::make_unique<AudioImport> (f.session(), juce::Array<juce::File> { file });
                in = runMessageLoopUntil ([&] { return parts->isFinished(); }, 120.0);
                f.session().beginEdit ("Import audio");
                f.session().addTrack (file.getFileNameWithoutExtension(), false);
                in = in && f.session().importAudio (0, parts->items()[0].copy, 0.0) != nullptr;
                parts->take (0);
            }
            else
            {
                f.content->getArrangeView()->importAudioFiles ({ file.getFullPathName() }, 0, 0.0);
                in = runMessageLoopUntil ([&] { return f.hasClip(); }, 120.0);
            }

            seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            runMessageLoopUntil ([] { return false; }, 2.0);
            stall = watch.longestMilliseconds();
        }

        if (! in)
            state.SkipWithError ("the clip never came in");

        std::cerr << format.name << ": longest stall " << stall << " ms, in after " << seconds << " s\n";
    }

    state.counters["longest_stall_ms"] = stall;
    state.counters["seconds_until_in"] = seconds;
}
} // namespace

BENCHMARK (importHourLong)->ArgName ("flacAiffM4aVorbisOpusMp3")->DenseRange (0, 5)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
