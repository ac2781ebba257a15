#include <benchmark/benchmark.h>

#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "effects/EffectCatalogue.h"
#include "look/Theme.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/EffectsRack.h"
#include "studio/MixerPanel.h"
#include "studio/SidePanel.h"
#include "studio/TransportBar.h"
#include "studio/TunerView.h"
#include "tests/support/ProgramEngine.h"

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
} // namespace

BENCHMARK (rackOfAFullChain)->ArgName ("refreshSignaturePaint")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (sidePanelKeystroke)->Unit (benchmark::kMicrosecond);
BENCHMARK (largestEffectPanel)->Unit (benchmark::kMicrosecond);
BENCHMARK (transportTickAndPaint1280px)->Unit (benchmark::kMicrosecond);
BENCHMARK (mixer64)->ArgName ("refreshRebuildPaint")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (tunerTick)->Unit (benchmark::kMicrosecond);
