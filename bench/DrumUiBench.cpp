/*
 * Times the step editor's periodic tick and the painting of its grid, both on a real session. A
 * Fixture builds the song, the selection and the editor before timing starts, and the timed loops
 * call only timerCallback or paint. Since the editor is put on the desktop, each benchmark first
 * checks that there is a display.
 */
#include <benchmark/benchmark.h>

#include "drums/panels/StepEditor.h"
#include "song/Selection.h"
#include "song/Session.h"
#include "song/SongFolder.h"
#include "tests/support/ProgramEngine.h"

namespace
{
    using namespace qm;

    /** A song with one drum clip of a pattern of 16 beats x 8 steps over the given bars, shown in a
        step editor on the desktop (the tick works only while the editor shows). */
    struct Fixture
    {
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("qm-drumui-bench", {}, false);
        // Built from root, so root must stay declared above it: members are initialised in
        // declaration order.
        std::unique_ptr<eng::Engine> engine = test::makeProgramEngine (root.getChildFile ("storage"));
        std::unique_ptr<Session> session;
        Selection selection;
        std::unique_ptr<StepEditor> editor;

        explicit Fixture (int bars, int width)
        {
            ProjectFolder song;
            songFolder::create (root, "Bench", song);
            session = openSession (*engine, song);
            auto* track = session->addDrumTrack ("Drums");
            juce::ignoreUnused (track);

            DrumPattern pattern (16, 8, bars);
            // Fills every third step, moving through the lanes, with velocities from 40 to 126:
            // step 90 gets 40 + 3 = 43.
            for (int step = 0; step < pattern.stepCount(); step += 3)
                pattern.setVelocity (step % drums::numLanes, step, 40 + step % 87);

            auto* clip = session->addDrumPattern (0, pattern, 0.0, "Bench");
            // The clip is selected before the editor is made, so the editor has it to show from
            // its first tick.
            selection.selectClip (clip->itemID, 0);

            editor = std::make_unique<StepEditor> (*session, selection);
            editor->setSize (width, 300);
            editor->addToDesktop (0);
            editor->setVisible (true);
            // One tick by hand here keeps the first look at the new clip out of the timed loops.
            editor->timerCallback();
        }

        ~Fixture()
        {
            // The editor refers to the session, and the session was opened on the engine, so they
            // go in that order. The folder is deleted last, once none of them can still use it.
            editor.reset();
            session.reset();
            engine.reset();
            root.deleteRecursively();
        }
    };

    bool canShowWindows (benchmark::State& state)
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            return true;

        // This marks the run as failed with a message; the caller must then return without
        // entering its timed loop.
        state.SkipWithError ("needs an X server (run under xvfb-run)");
        return false;
    }

    /** The 20 Hz tick on an unchanged 64-bar pattern of 16 beats x 8 steps. */
    void stepEditorTickUnchanged (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture f (64, 900);

        for (auto _ : state)
            f.editor->timerCallback();
    }

    /** Painting 1,200 px of the grid, scrolled to its middle, for 1 and 64 bars. */
    void stepGridPaint1200px (benchmark::State& state)
    {
        if (! canShowWindows (state))
            return;

        Fixture f ((int) state.range (0), 1320);
        auto& grid = f.editor->getGridForTesting();
        juce::Image image (juce::Image::ARGB, 1200, grid.getHeight(), true, juce::SoftwareImageType());
        // A grid 10,000 px wide starts at 4,400; one narrower than the image starts at 0.
        const auto left = juce::jmax (0, grid.getWidth() / 2 - 600);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            // The shift puts grid column left at the image's first column. The clip region set
            // next is therefore in grid coordinates, as it would be in a scrolled view.
            g.setOrigin ({ -left, 0 });
            g.reduceClipRegion (left, 0, 1200, grid.getHeight());
            grid.paint (g);
        }

        state.counters["gridWidth"] = grid.getWidth();
    }
} // namespace

BENCHMARK (stepEditorTickUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (stepGridPaint1200px)->Arg (1)->Arg (64)->Unit (benchmark::kMicrosecond);
