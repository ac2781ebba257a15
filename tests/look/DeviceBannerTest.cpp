#include <gtest/gtest.h>

#include "look/DeviceBanner.h"
#include "look/Palette.h"
#include "tests/support/LookProbe.h"
#include "tests/support/TestSupport.h"

namespace qm
{
TEST (DeviceBanner, ShowsForEightSecondsOrUntilClicked)
{
    DeviceBanner banner;
    EXPECT_FALSE (banner.isVisible());

    banner.show ("Couldn't save the song.");
    EXPECT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.getMessage(), "Couldn't save the song.");
    EXPECT_TRUE (banner.isTimerRunning());
    EXPECT_EQ (banner.getTimerInterval(), 8000);

    // A second message replaces the first and gets its own full 8 seconds.
    banner.show ("Takes were restored.");
    EXPECT_EQ (banner.getMessage(), "Takes were restored.");
    EXPECT_EQ (banner.getTimerInterval(), 8000);

    banner.timerCallback();
    EXPECT_FALSE (banner.isVisible());
    EXPECT_FALSE (banner.isTimerRunning());

    // A click hides it at once and cancels the pending hide.
    banner.show ("Again");
    static_cast<juce::Component&> (banner).mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                                                      0.0f, 0.0f, &banner, &banner, juce::Time::getCurrentTime(), {},
                                                                      juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (banner.isVisible());
    EXPECT_FALSE (banner.isTimerRunning());
}

TEST (DeviceBanner, EmptyMessageStillPaintsTheStrip)
{
    DeviceBanner banner;
    banner.setSize (400, 32);
    banner.show ({});
    const auto image = test::snapshot (banner);
    EXPECT_TRUE (test::pixelIs (image, 1, 16, palette::accent));
    EXPECT_TRUE (test::pixelIs (image, 200, 16, palette::raisedHover));
    EXPECT_TRUE (test::pixelIs (image, 200, 31, palette::line));
    EXPECT_GT (test::countPixels (image, { 250, 8, 134, 16 }, palette::faint, 20), 10);  // "Click to dismiss", right-aligned
    EXPECT_EQ (test::countPixels (image, { 16, 8, 150, 16 }, palette::text, 20), 0);
}

TEST (DeviceBanner, MessageRunsUnderTheHint)
{
    DeviceBanner banner;
    banner.setSize (300, 32);
    banner.show (juce::String::repeatedString ("A long notice ", 10));
    const auto image = test::snapshot (banner);
    EXPECT_GT (test::countPixels (image, { 16, 8, 100, 16 }, palette::text, 20), 10);
}

// A notice that offers what to do shows its button at the right end, the hint left of it; the
// button hides the banner and runs its action once, and the next plain notice has no button.
TEST (DeviceBanner, AButtonOffersWhatToDo)
{
    DeviceBanner banner;
    banner.setSize (600, 30);
    int runs = 0;
    banner.show ("Install the Vocal remover in Setup.", "Open Setup", [&runs] { ++runs; });

    auto& button = banner.getActionButton();
    ASSERT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "Open Setup");
    EXPECT_EQ (button.getRight(), 584);
    EXPECT_EQ (button.getBounds().getCentreY(), 15);
    const auto image = test::snapshot (banner);
    EXPECT_GT (test::countPixels (image, { button.getX() - 110, 8, 100, 16 }, palette::faint, 20), 10) << "the hint beside the button";

    button.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&runs] { return runs > 0; }));
    test::pumpMessageLoop (50);
    EXPECT_EQ (runs, 1);
    EXPECT_FALSE (banner.isVisible());
    EXPECT_FALSE (banner.isTimerRunning());

    banner.show ("Takes were restored.");
    EXPECT_FALSE (button.isVisible());
    EXPECT_EQ (runs, 1);
}
} // namespace qm
