/*
 * Drives the arrange ruler with mouse input and checks the marker flags, the loop strip, the bar
 * grid and the marker menu. Input goes in through the ruler, and the result is read back from the
 * song, a snapshot or a modal alert. Until a test changes the axis, the scale is 40 px a second
 * from scroll 0, so x 400 is 10 s.
 */
#include "tests/studio/ArrangeTestKit.h"

#include "look/Fonts.h"

namespace qm::test
{

/** The view of a song without snapping, its ruler 1040 x 36 from x 240. */
class ArrangeRulerTest : public ArrangeTest
{
protected:
    // The view is shown before a test body runs because ruler() and axis() reach through it.
    void SetUp() override
    {
        ArrangeTest::SetUp();
        addTracks ({ "Guitar" });
        show();
    }

    /** A press and drag of dx pixels on the loop strip from x. */
    void dragLoop (int x, int dx)
    {
        // y 33 lies in the strip along the ruler's bottom, below the marker flags, which end at y
        // 29.
        dragBy (ruler(), { x, 33 }, dx);
    }

    // Returns null, with a failure recorded, when no alert comes up in time, so callers assert on
    // the result before using it.
    juce::AlertWindow* waitForAlert()
    {
        juce::AlertWindow* alert = nullptr;
        EXPECT_TRUE (pumpUntil ([&alert]
        {
            alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            return alert != nullptr;
        }));
        return alert;
    }
};

TEST_F (ArrangeRulerTest, MarkerFlagsAreHitOverTheirNameAndTheLaterOneWins)
{
    ASSERT_TRUE (s->addMarker (2.0, "Verse"));
    ASSERT_TRUE (s->addMarker (2.0, "Chorus"));
    const auto m = axis().pixelOf (2.0);
    const auto width = (int) std::ceil (uiFont (10.0f, 2).getStringWidthFloat ("Chorus"));

    // Both flags start at the same pixel, so a hit must give index 1. The hit area runs from m - 2
    // to m + width + 12 and from y 15 to y 29, ends included; the pixel just outside each edge
    // gives -1.
    const std::pair<juce::Point<int>, int> cases[] {
        { { m, 20 }, 1 }, { { m - 2, 15 }, 1 }, { { m + width + 12, 29 }, 1 },
        { { m - 3, 20 }, -1 }, { { m + width + 13, 20 }, -1 }, { { m, 14 }, -1 }, { { m, 30 }, -1 },
    };

    for (const auto& [point, expected] : cases)
        EXPECT_EQ (ruler().markerAt (point), expected) << point.toString();

    // A click on a flag puts the playhead on the marker; elsewhere at the time under the pointer.
    mouse.click (ruler(), { m + 4, 20 });
    EXPECT_DOUBLE_EQ (s->position(), 2.0);
    mouse.click (ruler(), { 200, 8 });
    EXPECT_DOUBLE_EQ (s->position(), 5.0);
}

TEST_F (ArrangeRulerTest, ALoopDragSetsTheRangeAndLoopsOnlyPastThreePixels)
{
    struct Case
    {
        const char* what;
        int dx;
        bool punch, range, looping;
    };

    const Case cases[] {
        { "a click", 0, false, false, false },
        { "2 px", 2, false, true, false },
        { "4 px", 4, false, true, true },
        { "punch in/out on", 40, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases share one song, so what the case before set is cleared first.
        s->setLoopRange ({});
        s->setLooping (false);
        s->setPunchInOut (c.punch);
        dragLoop (400, c.dx);
        EXPECT_EQ (! s->loopRange().isEmpty(), c.range);
        EXPECT_EQ (s->isLooping(), c.looping);

        if (c.range)
        {
            // The press at x 400 is 10 s; with a drag of 4 px the end is 404 / 40 = 10.1 s.
            EXPECT_DOUBLE_EQ (s->loopRange().getStart(), 10.0);
            EXPECT_DOUBLE_EQ (s->loopRange().getEnd(), (400 + c.dx) / 40.0);
        }
    }

    EXPECT_FALSE (s->canUndo()) << "a loop range is a transport setting";

    s->setPunchInOut (false);
    s->setLoopRange ({});
    s->snapMode = GridMode::bar;
    // x 300 back to x 150 is 7.5 s back to 3.75 s. Bars are 2 s long, so the ends snap to 8 and 4,
    // and the earlier one becomes the start though the drag went left.
    dragLoop (300, -150);
    EXPECT_DOUBLE_EQ (s->loopRange().getStart(), 4.0);
    EXPECT_DOUBLE_EQ (s->loopRange().getEnd(), 8.0) << "snapped, whichever way it went";
    dragBy (ruler(), { 300, 33 }, -150, 0, juce::ModifierKeys (juce::ModifierKeys::altModifier));
    EXPECT_DOUBLE_EQ (s->loopRange().getStart(), 3.75) << "Alt drags freely";

    s->setLooping (false);
    s->setLoopRange ({});
    startRecording();
    dragLoop (400, 40);
    EXPECT_TRUE (s->loopRange().isEmpty());
    EXPECT_FALSE (s->isLooping());
}

TEST_F (ArrangeRulerTest, AtTwoPixelsASecondBarsShowEveryFourAndLabelsEveryEight)
{
    axis().pixelsPerSecond = 2.0;   // 120 bpm in 4/4: a bar is 4 px
    ruler().repaint();
    const auto image = snapshot (ruler());
    // Counts label pixels in a box 10 px wide. Starting 5 px right of a bar's line keeps the line
    // out, and the box for bar 5, x 21 to 30, ends before the labelled bar at x 32.
    const auto inked = [&image] (int x) { return countPixels (image, { x, 2, 10, 16 }, palette::dim, 40); };

    for (int bar : { 0, 4, 8, 12 })
        EXPECT_TRUE (pixelIs (image, bar * 4, 10, palette::line)) << bar;

    for (int bar : { 1, 2, 3, 5 })
        EXPECT_FALSE (pixelIs (image, bar * 4, 10, palette::line)) << bar;

    EXPECT_GT (inked (5), 0) << "1";
    EXPECT_EQ (inked (4 * 4 + 5), 0) << "5";
    EXPECT_GT (inked (8 * 4 + 5), 0) << "9";
}

TEST_F (ArrangeRulerTest, MarkersAreRenamedTrimmedAndDeletedFromTheirMenu)
{
    ASSERT_TRUE (s->addMarker (1.0, "Verse"));
    ASSERT_TRUE (s->addMarker (3.0, "Chorus"));
    clearUndo();

    const auto menu = ruler().markerMenu (1);
    EXPECT_EQ (menuTexts (menu), juce::StringArray ({ "# Chorus", "  Rename marker", "  Delete marker" }));

    mouse.doubleClick (ruler(), { axis().pixelOf (3.0) + 5, 22 });
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Rename marker");
    EXPECT_EQ (alert->getTextEditorContents ("name"), "Chorus");
    // The spaces and the tab must be trimmed off, or the wait below for exactly "Bridge" times
    // out.
    alert->getTextEditor ("name")->setText ("  Bridge \t");
    auto* rename = findChild<juce::TextButton> (*alert, [] (juce::TextButton& b) { return b.getButtonText() == "Rename"; });
    ASSERT_NE (rename, nullptr);
    mouse.click (*rename);
    ASSERT_TRUE (pumpUntil ([this] { return s->markers()[1].name == "Bridge"; }));
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Rename marker"));

    // Deleting the first marker moves Bridge from index 1 to 0. The undo names list the newest
    // step first.
    choose (ruler().markerMenu (0), "Delete marker");
    ASSERT_EQ (s->markers().size(), 1);
    EXPECT_EQ (s->markers()[0].name, "Bridge");
    EXPECT_EQ (undoNames (*s), juce::StringArray ({ "Delete marker", "Rename marker" }));
}

} // namespace qm::test
