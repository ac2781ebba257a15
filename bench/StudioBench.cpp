#include <benchmark/benchmark.h>

#include "app/AppContext.h"
#include "bench/StudioWindow.h"
#include "studio/MainComponent.h"

#include "effects/EffectCatalogue.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "engine/thumbnails/SmartThumbnail.h"
#include "look/Theme.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/ArrangeLanes.h"
#include "studio/ArrangeView.h"
#include "studio/EffectsRack.h"
#include "studio/MixerPanel.h"
#include "studio/SidePanel.h"
#include "studio/TransportBar.h"
#include "studio/TunerView.h"
#include "tests/app/AppTestKit.h"
#include "tests/support/ProgramEngine.h"
#include "tests/support/TestSupport.h"

#include <ctime>
#include <iostream>

namespace juce
{
// What MessageManager::runDispatchLoop calls: waits in poll() for the next event and dispatches it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
    using namespace qm;

    /** A song of the given number of tracks on the test device, in the program's look. */
    struct Song
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("qm-studio-bench", {}, false);
        Theme theme;
        std::unique_ptr<eng::Engine> engine = test::makeProgramEngine (root.getChildFile ("storage"));
        std::unique_ptr<Session> session;

        explicit Song (int tracks)
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&theme);
            ProjectFolder song;
            songFolder::create (root, "Bench", song);
            session = openSession (*engine, song);

            for (int i = 0; i < tracks; ++i)
                session->addTrack ("Track " + juce::String (i + 1), false);
        }

        ~Song()
        {
            session.reset();
            engine.reset();
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            root.deleteRecursively();
        }

        juce::AudioDeviceManager& devices()     { return engine->getDeviceManager().deviceManager; }
    };

    /** Shows a view on the desktop at a size while it lives. */
    struct Shown
    {
        Shown (juce::Component& c, int width, int height) : view (c)
        {
            view.setSize (width, height);
            view.addToDesktop (0);
            view.setVisible (true);
        }

        ~Shown()    { view.removeFromDesktop(); }

        juce::Component& view;
    };

    bool canShowWindows (benchmark::State& state)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return true;

        state.SkipWithError ("needs an X server (run under xvfb-run)");
        return false;
    }

    void paintWhole (juce::Component& c, juce::Image& image)
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    /** One 30 Hz tick of the transport bar and the full repaint it asks for, at 1280 px. */
    void transportTickAndPaint1280px (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Song song (8);
        TransportBar bar (*song.session);
        Shown shown (bar, 1280, 56);
        juce::Image image (juce::Image::ARGB, 1280, 56, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            bar.tickForTesting();
            paintWhole (bar, image);
        }
    }

    /** The mixer of a 64-track song shown at 1280 x 228. */
    struct Mixer64
    {
        Song song { 64 };
        MixerPanel mixer { *song.session };
        Shown shown { mixer, 1280, 228 };
    };

    /** Its 5 Hz refresh (0), a rebuild of every strip (1) and a paint (2). */
    void mixer64 (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Mixer64 f;
        juce::Image image (juce::Image::ARGB, 1280, 228, true, juce::SoftwareImageType());
        const auto what = state.range (0);

        for (auto _ : state)
        {
            if (what == 0)
                f.mixer.tickForTesting();
            else if (what == 1)
                f.mixer.rebuildStrips();
            else
                paintWhole (f.mixer, image);
        }
    }

    /** One 15 Hz tuner tick over a full buffer of a sung note: the read, the pitch detection and the repaint request. */
    void tunerTick (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Song song (0);
        eng::manualDevice::current (song.devices())->setInputSignal (0, eng::testSignals::sine (220.0, 48000.0));
        TunerView tuner (song.devices(), 0, "In 1");
        Shown shown (tuner, 260, 190);

        for (auto _ : state)
        {
            state.PauseTiming();
            eng::manualDevice::pump (song.devices(), 9);
            state.ResumeTiming();
            tuner.tickForTesting();
        }

        state.counters["hasPitch"] = tuner.getState().hasPitch() ? 1 : 0;
    }

    /** A track chain filled with built-in effects, all categories in turn, shown in the rack at 900 x 230. */
    struct FullRack
    {
        Song song { 1 };
        Selection selection;
        std::unique_ptr<EffectsRack> rack;
        std::unique_ptr<Shown> shown;

        FullRack()
        {
            const auto& all = effects::allEffects();

            for (size_t i = 0; song.session->addEffect ({ 0, {} }, all[i % all.size()].id, -1) != nullptr; ++i) {}

            selection.selectTrack (0);
            rack = std::make_unique<EffectsRack> (*song.session, selection);
            shown = std::make_unique<Shown> (*rack, 900, 230);
        }
    };

    /** The rack's reload of the full chain (0), the signature its 4 Hz poll compares (1) and a paint (2). */
    void rackOfAFullChain (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        FullRack f;
        juce::Image image (juce::Image::ARGB, 900, 230, true, juce::SoftwareImageType());
        const auto what = state.range (0);

        for (auto _ : state)
        {
            if (what == 0)
                f.rack->refresh();
            else if (what == 1)
                benchmark::DoNotOptimize (f.rack->signature());
            else
                paintWhole (*f.rack, image);
        }

        state.counters["effects"] = f.rack->getPlugins().size();
    }

    /** The side panel's list rebuilt for one keystroke, typing "reverb" and clearing it again. */
    void sidePanelKeystroke (benchmark::State& state)
    {
        SidePanel panel;
        panel.setSize (240, 600);
        const juce::String word ("reverb");
        int typed = 0;

        for (auto _ : state)
        {
            panel.getList().rebuild (word.substring (0, typed));
            typed = (typed + 1) % (word.length() + 1);
        }
    }

    /** The panel of the built-in effect with the most parameters, made and laid out. */
    void largestEffectPanel (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        const auto& all = effects::allEffects();
        const auto largest = std::max_element (all.begin(), all.end(), [] (const auto& a, const auto& b)
        {
            return a.params.size() < b.params.size();
        });

        Song song (1);
        auto* plugin = song.session->addEffect ({ 0, {} }, largest->id, -1);

        for (auto _ : state)
        {
            EffectPanel panel (*song.session, *plugin);
            panel.setBounds (0, 0, 876, 142);
        }

        state.counters["knobs"] = (double) largest->params.size();
    }
    /** 200 tracks of 50 clips each over 50 files, shown at 1280 x 800 with the visible waveforms loaded. */
    struct Arrange200
    {
        Song song { 0 };
        Selection selection;
        std::unique_ptr<ArrangeView> view;
        std::unique_ptr<Shown> shown;
        juce::Image image { juce::Image::ARGB, 1280, 800, true, juce::SoftwareImageType() };

        Arrange200()
        {
            auto& s = *song.session;
            const auto audio = s.folder.folder.getChildFile (songFolder::audioFolderName);
            audio.createDirectory();
            juce::Array<juce::File> files;

            for (int f = 0; f < 50; ++f)
            {
                juce::AudioBuffer<float> buffer (2, 96000);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.5f * (float) std::sin (0.01 * (f + 1) * i));

                files.add (audio.getChildFile ("take" + juce::String (f) + ".wav"));
                test::writeWav (files.getLast(), buffer, 48000.0, 16);
            }

            for (int t = 0; t < 200; ++t)
            {
                auto* track = s.addTrack ("Track " + juce::String (t + 1), false);

                for (int c = 0; c < 50; ++c)
                    track->insertWaveClip ("Clip", files[(t + c) % 50], { { c * 2.5, c * 2.5 + 2.0 }, 0.0 }, false);
            }

            view = std::make_unique<ArrangeView> (s, selection);
            shown = std::make_unique<Shown> (*view, 1280, 800);
            paint();

            // Wait for the waveforms of every clip in view.
            auto& lanes = view->getLanes();
            test::pumpUntil ([&]
            {
                for (int t = 0; t < 10; ++t)
                    for (auto* clip : s.track (t)->getClips())
                        if (auto* thumbnail = clip->getPosition().getStart() < 30.0 ? lanes.thumbnailFor (dynamic_cast<eng::AudioClipBase&> (*clip)) : nullptr)
                            if (! thumbnail->isFullyLoaded())
                                return false;

                return true;
            }, 60000);
        }

        void paint()    { paintWhole (*view, image); }
    };

    /** The arrange view of 200 tracks: a full repaint (0), a zoom step (1) and a scroll step (2)
        each with its repaint, the 30 Hz tick (3), the 5 Hz header refresh (4) and a rebuild of the
        headers (5). */
    void arrange200 (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Arrange200 f;
        auto& axis = f.view->getTimeAxis();
        const auto what = state.range (0);
        bool flip = false;

        for (auto _ : state)
        {
            flip = ! flip;

            switch (what)
            {
                case 0: f.paint(); break;
                case 1: f.view->zoomBy (flip ? 1.5 : 1.0 / 1.5); f.paint(); break;
                case 2: axis.scrollSeconds = flip ? 7.5 : 0.0; f.paint(); break;
                case 3: f.view->tickForTesting(); break;
                case 4:
                    for (int t = 0; t < f.view->getNumHeaders(); ++t)
                        f.view->header (t)->refresh();
                    break;
                default: f.view->rebuildHeaders(); break;
            }
        }
    }

    /** The lanes' hit test at points spread over the visible clips. */
    void arrange200ClipAt (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Arrange200 f;
        juce::Random random (1);
        std::vector<juce::Point<int>> points;

        for (int i = 0; i < 1024; ++i)
            points.push_back ({ 240 + random.nextInt (1040), random.nextInt (200 * 84) });

        size_t i = 0;

        for (auto _ : state)
            benchmark::DoNotOptimize (f.view->getLanes().clipAt (points[i++ & 1023]));
    }

    //==============================================================================
    /** A saved song of 50 tracks with 40 clips each, and a window content in a shown window of the
        program's own context. */
    struct StudioWindow : bench::StudioWindow
    {
        StudioWindow() : bench::StudioWindow ("qm-studio-window-bench")
        {
            juce::AudioBuffer<float> ramp (2, 48000);

            for (int i = 0; i < ramp.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ramp.setSample (ch, i, (float) ((i % 100) * 0.001));

            const auto wav = root.getChildFile ("ramp.wav");
            test::writeWav (wav, ramp, 48000.0, 16);

            {
                auto s = openSession (*engine, song);

                for (int t = 0; t < 50; ++t)
                {
                    s->addTrack ("Track " + juce::String (t + 1), false);

                    for (int c = 0; c < 40; ++c)
                        s->importAudio (t, wav, c * 1.5);
                }

                s->save();
            }

            show();
        }
    };

    /** Loading the 50 x 40 song into the window up to its first paint. Target: under 400 ms. */
    void windowLoad50x40 (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        StudioWindow f;
        juce::Image image (juce::Image::ARGB, 1280, 800, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            f.content->loadSong (f.song);
            paintWhole (*f.content, image);

            state.PauseTiming();
            f.content->unloadSong();
            state.ResumeTiming();
        }
    }

    /** The enabled and ticked state of all 41 commands, with a clip selected. Target: under 1 ms. */
    void windowCommandStates (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        StudioWindow f;
        f.content->loadSong (f.song);
        auto& session = *f.content->getSession();
        f.content->getSelection().selectClip (session.track (10)->getClips()[5]->itemID, 10);

        for (auto _ : state)
        {
            for (int id = 1; id <= 41; ++id)
            {
                juce::ApplicationCommandInfo info (id);
                f.content->getCommandInfo (id, info);
                benchmark::DoNotOptimize (info.flags);
            }
        }
    }

    /** Building the seven menus of the menu bar. Target: under 5 ms. */
    void windowMenus (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        StudioWindow f;
        f.content->loadSong (f.song);
        f.content->getSelection().selectTrack (10);
        const auto names = f.content->getMenuBarNames();

        for (auto _ : state)
            for (int i = 0; i < names.size(); ++i)
                benchmark::DoNotOptimize (f.content->getMenuForIndex (i, names[i]).getNumItems());
    }

    double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    /** Runs the message loop for a while as the program's own loop does, sleeping until the next
        event. runDispatchLoopUntil, which tests pump with, wakes every millisecond to look at the
        clock, and that polling alone would cost a few percent of a core. */
    void runMessageLoopAsTheProgramDoes (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        juce::Timer::callAfterDelay (milliseconds, [] {});   // an event to wake for at the end

        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    /** The window on the 50-track song left alone for 10 s with its timers running: the share of
        one core the whole process used. Target: under 5 %. */
    void windowIdle50Tracks (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        StudioWindow f;
        f.content->loadSong (f.song);
        test::pumpMessageLoop (1000);
        double share = 0.0, messageThreadShare = 0.0;

        for (auto _ : state)
        {
            const auto cpuBefore = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
            const auto threadBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
            runMessageLoopAsTheProgramDoes (10000);
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
            share = (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / wall;
            messageThreadShare = (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadBefore) / wall;
            std::cerr << "idle 10 s: process " << share * 100.0 << " %, message thread " << messageThreadShare * 100.0 << " %\n";
        }

        state.counters["core_percent"] = share * 100.0;
        state.counters["message_thread_percent"] = messageThreadShare * 100.0;
    }
} // namespace

BENCHMARK (rackOfAFullChain)->ArgName ("refreshSignaturePaint")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (sidePanelKeystroke)->Unit (benchmark::kMicrosecond);
BENCHMARK (largestEffectPanel)->Unit (benchmark::kMicrosecond);
BENCHMARK (arrange200)->ArgName ("paintZoomScrollTickRefreshRebuild")->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK (arrange200ClipAt)->Unit (benchmark::kMicrosecond);
BENCHMARK (transportTickAndPaint1280px)->Unit (benchmark::kMicrosecond);
BENCHMARK (mixer64)->ArgName ("refreshRebuildPaint")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (tunerTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (windowLoad50x40)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (windowCommandStates)->Unit (benchmark::kMicrosecond);
BENCHMARK (windowMenus)->Unit (benchmark::kMicrosecond);
BENCHMARK (windowIdle50Tracks)->Unit (benchmark::kMillisecond)->Iterations (4)->UseRealTime();
