#include <gtest/gtest.h>

#include "look/DeviceBanner.h"
#include "look/Palette.h"
#include "tests/support/LookProbe.h"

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
} // namespace qm
