/*
 * Checks how a selection of track, clip and time range changes and when it tells its listeners.
 * Messages arrive asynchronously, so the tests act on a Selection, then call take() on a
 * ChangeCounter, which runs the message loop and resets the tally. The expected number is
 * therefore what came from the calls since the previous take().
 */
#include <gtest/gtest.h>

#include "song/Selection.h"
#include "tests/support/TestSupport.h"

using namespace qm;

namespace
{
// Counts the change callbacks that reach a listener once the message loop has run.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (Selection& s) : selection (s)  { selection.addChangeListener (this); }
    ~ChangeCounter() override                              { selection.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override    { ++count; }

    // Delivers pending messages and gives how many arrived since the last call.
    int take()
    {
        qm::test::pumpMessageLoop (20);
        return std::exchange (count, 0);
    }

    // Must outlive the counter, whose destructor still unregisters from it. The tests declare the
    // Selection first, so it is destroyed last.
    Selection& selection;
    int count = 0;
};

const auto clipA = eng::EditItemID::fromRawID (7);
const auto clipB = eng::EditItemID::fromRawID (8);
}

TEST (SelectionTest, BroadcastsOnlyRealChanges)
{
    Selection selection;
    ChangeCounter counter (selection);

    EXPECT_EQ (selection.track, -1);
    EXPECT_FALSE (selection.clip.isValid());

    // Each step: the call, whether it changes anything.
    const std::pair<std::function<void()>, int> steps[] = {
        { [&] { selection.selectTrack (2); }, 1 },
        { [&] { selection.selectTrack (2); }, 0 },
        { [&] { selection.selectClip (clipA, 2); }, 1 },
        { [&] { selection.selectClip (clipA, 2); }, 0 },
        { [&] { selection.selectRange (clipA, 2, { 1.0, 2.0 }); }, 1 },
        { [&] { selection.selectRange (clipA, 2, { 1.0, 2.0 }); }, 0 },
        { [&] { selection.selectClip (clipA, 2); }, 1 },          // drops the range
        { [&] { selection.selectClip (clipB, 2); }, 1 },
        { [&] { selection.selectTrack (2); }, 1 },                // drops the clip
        { [&] { selection.clear(); }, 1 },
        { [&] { selection.clear(); }, 0 },
    };

    // The steps share one Selection and build on each other, so their order matters: a repeated
    // call counts 0 because the step before it left the same state.
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        steps[i].first();
        EXPECT_EQ (counter.take(), steps[i].second) << "step " << i;
    }

    // Several changes in one message-loop turn reach the listener once.
    selection.selectTrack (1);
    selection.selectClip (clipA, 1);
    selection.selectRange (clipA, 1, { 0.5, 0.75 });
    EXPECT_EQ (counter.take(), 1);
    EXPECT_EQ (selection.rangeStart, 0.5);
    EXPECT_EQ (selection.rangeEnd, 0.75);
}

TEST (SelectionTest, TrackRemovedDropsTheSelectionFromThatTrackOn)
{
    // The clip is on track 3. Removing 4 or 5 leaves it alone; removing 3, 1 or 0 clears the
    // selection instead of shifting its index down.
    const std::pair<int, bool> cases[] = { { 5, true }, { 4, true }, { 3, false }, { 1, false }, { 0, false } };

    for (const auto& [removed, kept] : cases)
    {
        Selection selection;
        selection.selectClip (clipA, 3);
        ChangeCounter counter (selection);
        // Empties the tally, so that the count below comes from trackRemoved alone.
        counter.take();

        selection.trackRemoved (removed);
        EXPECT_EQ (selection.track, kept ? 3 : -1) << removed;
        EXPECT_EQ (selection.clip, kept ? clipA : eng::EditItemID()) << removed;
        EXPECT_EQ (counter.take(), kept ? 0 : 1) << removed;
    }

    Selection nothing;
    ChangeCounter counter (nothing);
    // With no selection the track is -1, so even removing track 0 must not broadcast.
    nothing.trackRemoved (0);
    EXPECT_EQ (counter.take(), 0);
}
