#include <benchmark/benchmark.h>

#include "app/AppContext.h"
#include "app/KaraokeContextOf.h"
#include "karaoke/KaraokeLibraryList.h"
#include "karaoke/KaraokeLyricsView.h"
#include "karaoke/KaraokeView.h"
#include "song/Session.h"
#include "song/SongLibrary.h"
#include "song/SongFolder.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <numeric>

namespace qm
{
/** The karaoke view's timer and song for the benchmarks. */
struct KaraokeViewForTesting
{
    KaraokeView& v;

    void tick()                                                     { v.timerCallback(); }
    void stopTimer()                                                { v.stopTimer(); }
    Session* session() const                                        { return v.session.get(); }
    void showLyrics (std::vector<LyricLine> lines)                  { v.showLyrics (std::move (lines), {}); }
    void switchEnglishLetters()                                     { v.switchEnglishLetters(); }
    /** A keystroke in the home page's search box, as its text-change callback handles it. */
    void typeSearch (const juce::String& text)                      { v.search.setText (text, false); v.search.onTextChange(); }
    size_t listedSongs() const                                      { return v.libraryList->songs.size(); }
    void goHome()                                                   { v.goHome(); v.resized(); }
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

        Fixture (int width, int height, const juce::String& lineText)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "KaraokeBench";
            settings = std::make_unique<eng::SafePropertiesFile> (root.getChildFile ("settings.xml"), options);
            app = std::make_unique<AppContext> (*engine, *settings);

            ProjectFolder song;
            songFolder::create (root, "Bench", song);
            const auto backing = root.getChildFile ("backing.wav"), vocals = root.getChildFile ("vocals.wav");
            juce::AudioBuffer<float> silence (2, 48000 * 300);
            silence.clear();
            test::writeWav (backing, silence, 48000.0, 16);
            test::writeWav (vocals, silence, 48000.0, 16);

            {
                auto s = openSession (*engine, song);
                s->setUpKaraoke (backing, vocals, "Bench");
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
        }

        ~Fixture()
        {
            view.reset();
            app.reset();
            engine.reset();
            root.deleteRecursively();
        }

        KaraokeViewForTesting inside()     { return { *view }; }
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
} // namespace
