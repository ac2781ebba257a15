/*
 * Tests the drum library panel: the button that adds a drum track and then gives way to the kit
 * button, the style list's double-click and drag, and how its rows are painted. The fixture
 * collects the panel's callbacks in a notice list and a counter, so tests can check what the user
 * is told as well as what changes in the project. Simple gestures call the mouse handlers
 * directly, while the drag test sends events through a real desktop window.
 */
#include "tests/drums/panels/DrumUiTestKit.h"

#include "drums/panels/DrumLibrary.h"
#include "drums/DrumStyleLibrary.h"
#include "look/Palette.h"

using namespace qm;

namespace
{
class DrumLibraryTest : public qm::test::DrumUiTest
{
protected:
    juce::StringArray notices;
    int editorShown = 0;

    std::unique_ptr<DrumLibrary> makeLibrary()
    {
        // The callbacks capture the fixture, so the library must not outlive it; each test holds
        // it as a local.
        auto library = std::make_unique<DrumLibrary> (*s, selection);
        library->onNotice = [this] (const juce::String& text) { notices.add (text); };
        library->onShowStepEditor = [this] { ++editorShown; };
        library->setSize (252, 600);
        return library;
    }

    static void click (juce::Button& button)
    {
        // triggerClick posts the click as a message, so it takes effect only once the message loop
        // has run.
        button.triggerClick();
        qm::test::pumpMessageLoop (30);
    }

    // A point 20 px below the row's top: with rows 44 px high, row 2 gives (40, 108).
    static juce::Point<int> row (int index)     { return { 40, DrumLibrary::StyleList::rowHeight * index + 20 }; }
};

/** The top-level window a drag needs, driven through its peer as the windowing system would. */
struct DragHost : public juce::Component,
                  public juce::DragAndDropContainer
{
    // The content is added as a child but not owned. Declare the host after the content, so that
    // the host is destroyed first.
    explicit DragHost (juce::Component& content)
    {
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
        // This creates the peer that send() uses.
        addToDesktop (0);
        setVisible (true);
    }

    // Leaves the desktop while the object is still whole, before the base classes are destroyed.
    ~DragHost() override    { removeFromDesktop(); }

    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override
    {
        // Adds one entry per drag started, so the list's length also counts the drags.
        descriptions.add (details.description.toString());
    }

    void send (juce::Component& target, juce::Point<int> at, bool buttonDown)
    {
        // The kind of event follows from the previous button state: up to down is a press, down to
        // down a drag, and down to up a release.
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        // The position is given in the target's coordinates and converted to the host's, which the
        // peer expects. Each timestamp is at least 200 ms after the last.
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, getLocalPoint (&target, at).toFloat(), mods,
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::Time::currentTimeMillis() + (time += 200));
    }

    juce::StringArray descriptions;
    juce::int64 time = 0;
};
} // namespace

TEST_F (DrumLibraryTest, TheAddButtonMakesTheDrumTrackAndTheButtonsSwap)
{
    auto library = makeLibrary();
    auto& add = library->getAddButtonForTesting();
    auto& kit = library->getKitButtonForTesting();

    EXPECT_TRUE (add.isVisible());
    EXPECT_FALSE (kit.isVisible());
    EXPECT_EQ (add.getButtonText(), "Add a drum track");
    EXPECT_EQ (kit.getTooltip(), "The drum track's kit");

    click (add);
    ASSERT_EQ (s->trackCount(), 1);
    EXPECT_FALSE (add.isVisible());
    EXPECT_TRUE (kit.isVisible());
    EXPECT_EQ (kit.getButtonText(), "Kit: Classic machine");
    EXPECT_TRUE (notices.isEmpty());

    // The kit button names the selected drum track's kit, else the first one's.
    ASSERT_NE (s->addTrack ("Vocal", false), nullptr);
    ASSERT_NE (s->addDrumTrack ("More drums"), nullptr);
    ASSERT_TRUE (s->setDrumKit (2, "studio"));

    // Track 0 is the first drum track, 1 the vocal and 2 the studio drums. A track without drums,
    // or no selection at all (-1), falls back to track 0's kit.
    const struct { int selected; const char* text; } cases[] = {
        { 2, "Kit: Studio" }, { 1, "Kit: Classic machine" }, { 0, "Kit: Classic machine" }, { -1, "Kit: Classic machine" },
    };

    for (const auto& c : cases)
    {
        selection.selectTrack (c.selected);
        // Called directly because the button's text is refreshed by the timer, which the test does
        // not wait for.
        library->timerCallback();
        EXPECT_EQ (kit.getButtonText(), c.text) << c.selected;
    }
}

TEST_F (DrumLibraryTest, WhileRecordingNothingIsAddedAndTheUserIsTold)
{
    startRecording();
    auto library = makeLibrary();

    click (library->getAddButtonForTesting());
    // Goes through juce::Component, where the mouse handlers are public, and still reaches the
    // list's own override.
    static_cast<juce::Component&> (library->getStyleListForTesting()).mouseDoubleClick (mouse (library->getStyleListForTesting(), row (0)));

    EXPECT_EQ (notices, juce::StringArray ({ "Drum tracks can't be added while recording.", "Drums can't be added while recording." }));
    // The one track comes from startRecording(); neither gesture may add a second.
    EXPECT_EQ (s->trackCount(), 1);
    EXPECT_EQ (editorShown, 0);
    EXPECT_TRUE (library->getAddButtonForTesting().isVisible());

    stopRecording();
}

TEST_F (DrumLibraryTest, DoubleClickAddsFourBarsAtThePlayheadInOneStep)
{
    auto library = makeLibrary();
    auto& list = library->getStyleListForTesting();
    const auto& styles = drums::allStyles();
    auto& asComponent = static_cast<juce::Component&> (list);

    // Below the last row: nothing.
    asComponent.mouseDoubleClick (mouse (list, { 40, (int) styles.size() * DrumLibrary::StyleList::rowHeight + 2 }));
    EXPECT_EQ (s->trackCount(), 0);
    EXPECT_EQ (editorShown, 0);

    s->setPosition (3.0);
    asComponent.mouseDown (mouse (list, row (2)));
    asComponent.mouseDoubleClick (mouse (list, row (2), {}, 2));

    ASSERT_EQ (s->trackCount(), 1);
    // Making the track and adding the clip must form a single undo step.
    EXPECT_EQ (undoNames (*s), juce::StringArray ("Add drums"));
    EXPECT_EQ (editorShown, 1);
    EXPECT_TRUE (notices.isEmpty());
    auto clip = s->track (0)->getClips().getFirst();
    ASSERT_NE (clip, nullptr);
    EXPECT_EQ (clip->getName(), styles[2].name);
    // The playhead is at 3.0 but the clip starts at 2.0, so the start is moved back and not taken
    // as it is.
    EXPECT_DOUBLE_EQ (clip->getPosition().getStart(), 2.0);
    EXPECT_EQ (Session::drumPatternOf (*clip)->bars, 4);
    EXPECT_EQ (selection.clip, clip->itemID);
}

TEST_F (DrumLibraryTest, ADragStartsAtSixPixelsCarryingTheStyleId)
{
    auto library = makeLibrary();
    auto& list = library->getStyleListForTesting();
    library->setSize (252, 640);     // every row and the space under them in view
    DragHost host (*library);
    const auto start = row (1);

    // From empty space below the rows: no highlighted row, no drag.
    const juce::Point<int> empty { 40, list.getHeight() - 2 };
    host.send (list, empty, true);
    // Twenty pixels is well past the drag distance, so the starting point is what prevents this
    // drag.
    host.send (list, empty + juce::Point<int> (0, -20), true);
    host.send (list, empty + juce::Point<int> (0, -20), false);
    EXPECT_EQ (list.getHighlightedRow(), -1);

    host.send (list, start, true);
    EXPECT_EQ (list.getHighlightedRow(), 1);
    host.send (list, start + juce::Point<int> (5, 0), true);
    EXPECT_TRUE (host.descriptions.isEmpty()) << "5 px is not a drag yet";
    host.send (list, start + juce::Point<int> (6, 0), true);
    // Another move while the drag is running must not start a second one.
    host.send (list, start + juce::Point<int> (8, 0), true);
    EXPECT_EQ (host.descriptions, juce::StringArray ("drumstyle:" + drums::allStyles()[1].id)) << "one drag at a time";
    host.send (list, start + juce::Point<int> (8, 0), false);
    // The drag may finish after the release event, so messages are pumped for up to two seconds.
    EXPECT_TRUE (qm::test::pumpUntil ([&host] { return ! host.isDragAndDropActive(); }, 2000));
    EXPECT_EQ (s->trackCount(), 0) << "dropping is the arrange view's business";
}

TEST_F (DrumLibraryTest, RowsShowTheirColourMarkAndTheHighlight)
{
    auto library = makeLibrary();
    auto& list = library->getStyleListForTesting();
    static_cast<juce::Component&> (list).mouseDown (mouse (list, row (9)));

    const auto image = qm::test::snapshot (list);
    const auto rows = (int) drums::allStyles().size();
    // More than eight rows are needed to see the colours repeat: row 8 takes colour 0 again.
    ASSERT_GT (rows, 8);

    for (int i = 0; i < rows; ++i)
    {
        // The 7 px mark sits at x 14 + (8 - 7) / 2, 10 px below the row's top.
        EXPECT_TRUE (qm::test::pixelIs (image, 17, 44 * i + 13, trackColour (i % 8))) << i;
        // Samples near the bottom of each 44 px row, clear of the mark; for row 9 that is y 436.
        // Rows without the highlight paint no background, so the list's own snapshot stays
        // transparent there.
        EXPECT_TRUE (qm::test::pixelIs (image, 20, 44 * i + 40, i == 9 ? palette::raisedHover : juce::Colours::transparentBlack)) << i;
    }

    savePicture (*library, "qm-drum-library.png");
}
