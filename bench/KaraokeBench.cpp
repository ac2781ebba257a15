#include <benchmark/benchmark.h>

#include "app/AppContext.h"
#include "app/KaraokeContextOf.h"
#include "engine/model/Edit.h"
#include "engine/model/EditFileOperations.h"
#include "engine/playback/GraphBuilder.h"
#include "engine/playback/ReaderPool.h"
#include "karaoke/KaraokeLibraryList.h"
#include "karaoke/KaraokeLyricsView.h"
#include "karaoke/KaraokeView.h"
#include "prep/LyricsSearch.h"
#include "export/ExportPreset.h"
#include "song/KaraokeTakes.h"
#include "song/RenderExport.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "song/SongLibrary.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/StandInModel.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <numeric>

namespace qm
{
/** The karaoke view's timer and song for the benchmarks. */
struct KaraokeViewForTesting
{
    KaraokeView& v;

    void tick()                                                     { v.poll(); }
    void stopTimer()                                                { v.polling.reset(); }
    Session* session() const                                        { return v.session.get(); }
    void showLyrics (std::vector<LyricLine> lines)                  { v.showLyrics (std::move (lines), {}); }
    void switchEnglishLetters()                                     { v.switchEnglishLetters(); }
    /** A keystroke in the home page's search box, as its text-change callback handles it. */
    void typeSearch (const juce::String& text)                      { v.search.setText (text, false); v.search.onTextChange(); }
    size_t listedSongs() const                                      { return v.libraryList->songs.size(); }
    void goHome()                                                   { v.goHome(); v.resized(); }
    void usePastedLyrics (const juce::String& text)                 { v.usePastedLyrics (text); }
    int page() const                                                { return v.page; }
    void startTimer()                                               { v.polling.emplace (v, 30, [&view = v] { view.poll(); }); }
    bool busy() const                                               { return ! v.jobs.pending().empty(); }
    void refreshTakes()                                             { v.refreshTakes(); }
    /** True once the view has painted on screen at its size (its backdrop is drawn then). */
    bool paintedOnScreen() const                                    { return v.backdrop.getArea() == v.getLocalBounds(); }
    void matchToRecord (int track)                                  { v.matchToRecord (track); }
    /** Delivers the view's finished jobs, as its timer does. */
    void deliverJobs()                                              { v.jobs.deliver(); }
    /** What a tick repaints on the song page while the song plays: the lyrics and the level dot. */
    juce::RectangleList<int> tickArea() const
    {
        juce::RectangleList<int> area (v.lyricsView->getBounds());
        area.add (v.levelArea);
        return area;
    }
};
} // namespace qm

namespace
{
    using namespace qm;

    /** A prepared karaoke song of five minutes with 300 lines, open in a view of the given size on
        the desktop. */
    struct Fixture
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("qm-karaoke-bench", {}, false);
        std::unique_ptr<eng::Engine> engine = test::makeProgramEngine (root.getChildFile ("storage"));
        std::unique_ptr<eng::SafePropertiesFile> settings;
        std::unique_ptr<AppContext> app;
        std::unique_ptr<KaraokeView> view;

        /** With takeCount takes of a second each before the take that records next, and, when sung,
            phrases of a voice in the vocal stem and a take that sings them over the whole song. */
        Fixture (int width, int height, const juce::String& lineText, int takeCount = 0, bool sung = false, int seconds = 300)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "KaraokeBench";
            settings = std::make_unique<eng::SafePropertiesFile> (root.getChildFile ("settings.xml"), options);
            app = std::make_unique<AppContext> (*engine, *settings);

            ProjectFolder song;
            songFolder::create (root, "Bench", song);
            const auto backing = root.getChildFile ("backing.wav"), vocals = root.getChildFile ("vocals.wav");
            juce::AudioBuffer<float> silence (2, 48000 * seconds);
            silence.clear();
            test::writeWav (backing, silence, 48000.0, 16);
            test::writeWav (vocals, sung ? voice (seconds, 0.3f) : silence, 48000.0, 16);

            {
                auto s = openSession (*engine, song);
                int take = s->setUpKaraoke (backing, vocals, "Bench");

                if (sung)
                {
                    const auto sungTake = root.getChildFile ("take.wav");
                    test::writeWav (sungTake, voice (seconds, 0.1f), 48000.0, 16);
                    s->importAudio (take, sungTake, 0.0);
                    take = takes::add (*s, take);
                }

                const auto second = root.getChildFile ("second.wav");
                test::writeWav (second, juce::AudioBuffer<float> (voice (1, 0.1f)), 48000.0, 16);

                for (int i = 0; i < takeCount; ++i)
                {
                    s->importAudio (take, second, (double) i);
                    take = takes::add (*s, take);
                }

                s->save();
            }

            // Lyrics of its own, so that opening it looks nothing up.
            song.folder.getChildFile (songFolder::lyricsFileName).replaceWithText ({});

            view = std::make_unique<KaraokeView> (karaokeContextOf (*app));
            view->setSize (width, height);
            view->addToDesktop (0);
            view->setVisible (true);
            view->openSong (song.folder);
            inside().stopTimer();

            std::vector<LyricLine> lines;

            for (int i = 0; i < 300; ++i)
                lines.push_back ({ i * 1.0, lineText + " " + juce::String (i) });

            inside().showLyrics (std::move (lines));

            // A window's first paint maps its screen image and draws the backdrop: in the program that
            // happens when the window opens, so the measurements start on a window already shown.
            for (int i = 0; i < 500 && ! inside().paintedOnScreen(); ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        ~Fixture()
        {
            view.reset();
            app.reset();
            engine.reset();
            root.deleteRecursively();
        }

        KaraokeViewForTesting inside()     { return { *view }; }

        /** A sung line: phrases of 2 s with 1 s rests, 220 Hz with harmonics. */
        static juce::AudioBuffer<float> voice (int seconds, float level)
        {
            juce::AudioBuffer<float> b (2, 48000 * seconds);

            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const auto t = i / 48000.0;
                double v = 0.0;

                if (std::fmod (t, 3.0) < 2.0)
                    for (int h = 1; h <= 6; ++h)
                        v += std::sin (juce::MathConstants<double>::twoPi * 220.0 * h * t) / h;

                b.setSample (0, i, level * (float) v);
                b.setSample (1, i, level * (float) v);
            }

            return b;
        }
    };

    bool canShowWindows (benchmark::State& state)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return true;

        state.SkipWithError ("needs an X server (run under xvfb-run)");
        return false;
    }

    /** Song-page ticks at 1920 x 1080 at moving positions, each followed by a paint of the view by
        the software renderer, of the whole of it or of what the tick marked. Reports the mean and
        the 99th percentile in milliseconds. */
    void measureSongPageFrames (benchmark::State& state, bool onlyWhatTheTickMarks)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, "Every line of this song is sung along to the music");
        juce::Image frame (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
        std::vector<double> times;
        double position = 0.0;

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            fixture.inside().session()->setPosition (position);
            fixture.inside().tick();
            juce::Graphics g (frame);

            if (onlyWhatTheTickMarks)
                g.reduceClipRegion (fixture.inside().tickArea());

            fixture.view->paintEntireComponent (g, true);
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
            position = std::fmod (position + 0.37, 299.0);
        }

        std::sort (times.begin(), times.end());
        state.counters["mean_ms"] = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
        state.counters["p99_ms"] = times[(size_t) ((double) (times.size() - 1) * 0.99)];
    }

    /** One song-page frame: the timer's song-page steps, then the whole view painted. */
    void BM_KaraokeSongPageFrame (benchmark::State& state)    { measureSongPageFrames (state, false); }
    BENCHMARK (BM_KaraokeSongPageFrame)->Unit (benchmark::kMillisecond)->Iterations (600);

    /** The same tick with only what it marks for repainting painted, as the window repaints it. */
    void BM_KaraokeSongPageTick (benchmark::State& state)     { measureSongPageFrames (state, true); }
    BENCHMARK (BM_KaraokeSongPageTick)->Unit (benchmark::kMillisecond)->Iterations (600);

    /** Switching English letters on a song of 300 Devanagari lines: the next tick romanises them all. */
    void BM_KaraokeEnglishLettersRebuild (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, juce::String::fromUTF8 ("मेरा जूता है जापानी, ये पतलून इंगलिस्तानी"));

        for (auto _ : state)
        {
            fixture.inside().switchEnglishLetters();
            fixture.inside().tick();
        }
    }
    BENCHMARK (BM_KaraokeEnglishLettersRebuild)->Unit (benchmark::kMillisecond);

    /** 5,000 prepared songs in the karaoke library of the benchmarks' private home, made once. */
    void fillLibraryWith5000Songs()
    {
        const auto library = karaokeFolder();

        if (library.getChildFile ("Song 4999.quillmere/Audio/Song 4999 (backing).wav").existsAsFile())
            return;

        juce::AudioBuffer<float> second (2, 44100);
        second.clear();
        const auto backing = library.getSiblingFile ("backing.wav");
        library.createDirectory();
        test::writeWav (backing, second, 44100.0, 16);

        for (int i = 0; i < 5000; ++i)
        {
            const auto name = "Song " + juce::String (i);
            const auto song = library.getChildFile (name + songFolder::extension);
            song.getChildFile (songFolder::audioFolderName).createDirectory();
            song.getChildFile (songFolder::editFileName).replaceWithText ("<EDIT/>");
            backing.copyFileTo (song.getChildFile (songFolder::audioFolderName).getChildFile (name + " (backing).wav"));
        }
    }

    /** Scanning a library of 5,000 songs, as the home page does on each refresh. */
    void BM_KaraokeLibraryScan (benchmark::State& state)
    {
        fillLibraryWith5000Songs();

        for (auto _ : state)
            benchmark::DoNotOptimize (songLibrary::list (karaokeFolder()));
    }
    BENCHMARK (BM_KaraokeLibraryScan)->Unit (benchmark::kMillisecond);

    /** A keystroke in the search box over 5,000 songs: the list filtered and laid out. Target 50 ms. */
    void BM_KaraokeSearchKeystroke (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        fillLibraryWith5000Songs();
        Fixture fixture (1920, 1080, "Line");
        fixture.inside().stopTimer();
        fixture.inside().goHome();
        std::vector<double> times;
        int i = 0;

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            fixture.inside().typeSearch (++i % 2 == 0 ? "song 12" : "song 1");
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }

        std::sort (times.begin(), times.end());
        state.counters["mean_ms"] = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
        state.counters["p99_ms"] = times[(size_t) ((double) (times.size() - 1) * 0.99)];
        state.counters["songs"] = (double) fixture.inside().listedSongs();
    }
    BENCHMARK (BM_KaraokeSearchKeystroke)->Unit (benchmark::kMillisecond)->Iterations (40);

    /** Home-page frames with 5,000 songs in the library: each a tick of the view's timer (every
        151st looks at the library again) and a paint of the whole view, over 460 frames so that three
        looks and their answers fall among them. Target: every frame, the worst included, under 16 ms. */
    void BM_KaraokeHomeFrame (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        fillLibraryWith5000Songs();
        Fixture fixture (1920, 1080, "Line");
        fixture.inside().stopTimer();
        fixture.inside().goHome();
        juce::Image frame (juce::Image::ARGB, 1920, 1080, true, juce::SoftwareImageType());
        std::vector<double> times;

        // The window's backing image has been drawn on before any frame of the page: the first write
        // to a freshly allocated 8 MB image (its pages made on demand) took 20 ms here on its own.
        frame.clear (frame.getBounds(), juce::Colours::black);

        for (auto _ : state)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            fixture.inside().tick();
            juce::Graphics g (frame);
            fixture.view->paintEntireComponent (g, true);
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);

            // A frame every 33 ms, as the timer gives them; the looks run meanwhile.
            juce::Thread::sleep (juce::jmax (0, 33 - juce::roundToInt (times.back())));
        }

        std::sort (times.begin(), times.end());
        state.counters["mean_ms"] = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
        state.counters["p99_ms"] = times[(size_t) ((double) (times.size() - 1) * 0.99)];
        state.counters["worst_ms"] = times.back();
        state.counters["songs"] = (double) fixture.inside().listedSongs();
    }
    BENCHMARK (BM_KaraokeHomeFrame)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (460);

    /** Timing a pasted text of 80 lines to the five-minute song's vocal: how long the message
        thread is held when the paste sheet is answered. */
    void BM_KaraokePasteEightyLines (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, "Line");
        fixture.inside().stopTimer();
        juce::StringArray lines;

        for (int i = 0; i < 80; ++i)
            lines.add ("Words of pasted line " + juce::String (i));

        for (auto _ : state)
            fixture.inside().usePastedLyrics (lines.joinIntoString ("\n"));
    }
    BENCHMARK (BM_KaraokePasteEightyLines)->Unit (benchmark::kMillisecond)->Iterations (5);

    /** Counts the gaps between 1 ms ticks on the message thread, noting the page the longest ends on. */
    struct StallProbe : private juce::Timer
    {
        StallProbe()    { last = juce::Time::getMillisecondCounterHiRes(); startTimer (1); }
        ~StallProbe() override  { stopTimer(); }

        std::function<int()> phase;
        double longest = 0.0;
        int longestPhase = -1;

    private:
        double last = 0.0;

        void timerCallback() override
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (now - last > longest)
            {
                longest = now - last;
                longestPhase = phase ? phase() : -1;
            }

            last = now;
        }
    };

    /** A four-minute song dropped on the home page until its song page shows with its lyrics looked
        up (the stand-in vocal model, a local lyrics service): the longest the message thread stalls,
        target 50 ms, and the page it stalled into (1 working, 2 song). */
    void BM_KaraokeDropToSongPage (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        const auto data = juce::File (QM_BENCH_DATA);
        const auto song = data.getChildFile ("Four Minute Song.wav");

        if (! song.existsAsFile())
        {
            data.createDirectory();
            juce::AudioBuffer<float> audio (2, 44100 * 240);

            for (int i = 0; i < audio.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.setSample (ch, i, 0.2f * (float) std::sin (0.0627 * i) * ((i / 44100) % 3 == 0 ? 1.0f : 0.1f));

            test::writeWav (song, audio, 44100.0, 16);
        }

        VocalSeparator::modelFile().getParentDirectory().createDirectory();
        test::writeStandInModel (VocalSeparator::modelFile());
        test::LocalHttpServer server ([] (const auto&) { return test::LocalHttpServer::Response::text ("[]", 200, "application/json"); });
        lyrics::setServiceAddressForTesting (server.getBaseUrl());

        Fixture fixture (1920, 1080, "Line");
        fixture.inside().goHome();
        fixture.inside().startTimer();

        for (auto _ : state)
        {
            karaokeFolder().getChildFile ("Four Minute Song.quillmere").deleteRecursively();
            StallProbe probe;
            probe.phase = [&fixture] { return fixture.inside().page(); };
            const auto start = juce::Time::getMillisecondCounterHiRes();
            fixture.view->filesDropped ({ song.getFullPathName() }, 100, 100);
            state.counters["drop_ms"] = juce::Time::getMillisecondCounterHiRes() - start;

            while (fixture.inside().page() != 2 || fixture.inside().busy())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            state.counters["total_ms"] = juce::Time::getMillisecondCounterHiRes() - start;
            state.counters["longest_stall_ms"] = probe.longest;
            state.counters["stall_page"] = probe.longestPhase;
            fixture.inside().goHome();
        }

        lyrics::setServiceAddressForTesting ({});
        VocalSeparator::modelFile().deleteFile();
    }
    BENCHMARK (BM_KaraokeDropToSongPage)->Unit (benchmark::kMillisecond)->Iterations (1);

    /** The takes list refreshed on a tick that changed nothing, with 20 takes on the song: one
        string built and compared, no repaint. Target 0.1 ms. */
    void BM_KaraokeRefreshTakesUnchanged (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, "Line", 20);
        fixture.inside().refreshTakes();

        for (auto _ : state)
            fixture.inside().refreshTakes();
    }
    BENCHMARK (BM_KaraokeRefreshTakesUnchanged)->Unit (benchmark::kMicrosecond);

    /** The first step of the karaoke export of a three-minute song: the render, which holds the
        message thread. */
    void BM_KaraokeExportRender (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, "Line", 3, true, 180);
        auto settings = exportPresets()[1].settings;
        settings.file = fixture.root.getChildFile ("export.mp3");

        for (auto _ : state)
        {
            ExportJob job;
            renderExport (*fixture.inside().session(), settings, job, {});
            benchmark::DoNotOptimize (job.mix.getNumSamples());
        }
    }
    BENCHMARK (BM_KaraokeExportRender)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);

    /** "Sound like the record" on a five-minute song: the job's time and the most heap it holds, and
        the longest gap between 1 ms ticks on the message thread meanwhile (target under 50 ms). */
    void BM_KaraokeVoiceMatch (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture fixture (1920, 1080, "Line", 0, true, 300);

        for (auto _ : state)
        {
            const test::HeapPeak heap;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            StallProbe probe;
            probe.phase = [start] { return (int) (juce::Time::getMillisecondCounterHiRes() - start); };
            fixture.inside().matchToRecord (2);
            const auto started = juce::Time::getMillisecondCounterHiRes() - start;
            double completion = 0.0;

            while (fixture.inside().busy())
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                const auto before = juce::Time::getMillisecondCounterHiRes();
                fixture.inside().deliverJobs();
                completion = juce::Time::getMillisecondCounterHiRes() - before;
            }

            // Let the probe see the message thread after the completion too.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            state.counters["job_s"] = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            state.counters["start_ms"] = started;
            state.counters["completion_ms"] = completion;
            state.counters["stall_ends_at_ms"] = probe.longestPhase;
            state.counters["peak_heap_MB"] = (double) heap.bytes() / (1024.0 * 1024.0);
            state.counters["longest_stall_ms"] = probe.longest;
            state.counters["matched_effects"] = (double) fixture.inside().session()->effectsOf ({ 2, {} }).size();
        }
    }
    BENCHMARK (BM_KaraokeVoiceMatch)->Unit (benchmark::kSecond)->UseRealTime()->Iterations (1);

    /** The live graph of a karaoke song with 20 kept takes of a second each at its start, each with
        the "Karaoke Voice" chain, played at 40 s where no take sounds and the backing does: what the
        audio callback pays for a 256-sample block while the next take records. Counter: the share of
        the block's duration it takes. */
    void BM_KaraokeLiveBlockPastTwentyTakes (benchmark::State& state)
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qm-karaoke-bench", {}, false);
        auto engine = test::makeProgramEngine (root.getChildFile ("storage"));
        ProjectFolder song;
        songFolder::create (root, "Bench", song);
        const auto backing = root.getChildFile ("backing.wav"), vocals = root.getChildFile ("vocals.wav"), second = root.getChildFile ("second.wav");
        test::writeWav (backing, Fixture::voice (60, 0.3f), 48000.0, 16);
        test::writeWav (vocals, Fixture::voice (60, 0.3f), 48000.0, 16);
        test::writeWav (second, Fixture::voice (1, 0.1f), 48000.0, 16);

        {
            auto s = openSession (*engine, song);
            int take = s->setUpKaraoke (backing, vocals, "Bench");

            for (int i = 0; i < 20; ++i)
            {
                s->importAudio (take, second, (double) i);
                take = takes::add (*s, take);
            }

            s->save();
        }

        const auto editFile = song.folder.getChildFile (songFolder::editFileName);
        eng::Edit::Options options { *engine, eng::loadEditFromFile (*engine, editFile), {} };
        options.filePathResolver = [editFile] (const juce::String& path)
        {
            return juce::File::isAbsolutePath (path) ? juce::File (path) : editFile.getSiblingFile (path);
        };
        options.numAudioTracks = 0;

        {
            eng::Edit edit (options);
            eng::ReaderPool readers (engine->getAudioFileManager().formatManager, eng::ReaderPool::Mode::blocking);
            eng::GraphBuilder::Options graphOptions;
            graphOptions.blockSize = 256;
            auto graph = eng::GraphBuilder::build (edit, graphOptions, readers);
            juce::AudioBuffer<float> out (2, 256);

            // Ten seconds before the measured blocks, as the song plays up to where the take starts.
            auto position = (juce::int64) 40 * 48000 - 1875 * 256;

            for (int i = 0; i < 1875; ++i, position += 256)
                graph->process ({ position, 256, &out });

            for (auto _ : state)
            {
                graph->process ({ position, 256, &out });
                position += 256;
            }

            state.counters["block_share"] = benchmark::Counter ((double) state.iterations() * 256.0 / 48000.0,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        }

        engine.reset();
        root.deleteRecursively();
    }
    BENCHMARK (BM_KaraokeLiveBlockPastTwentyTakes)->Unit (benchmark::kMicrosecond)->Iterations (3000);
} // namespace
