#include <benchmark/benchmark.h>

#include "engine/devices/DeviceManager.h"
#include "engine/testing/ManualDevicePump.h"
#include "engine/testing/TestSignals.h"
#include "look/Theme.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "studio/MixerPanel.h"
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
} // namespace

BENCHMARK (transportTickAndPaint1280px)->Unit (benchmark::kMicrosecond);
BENCHMARK (mixer64)->ArgName ("refreshRebuildPaint")->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (tunerTick)->Unit (benchmark::kMicrosecond);
