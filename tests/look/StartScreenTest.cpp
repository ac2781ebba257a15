/*
 * Builds real start screens and windows and checks their geometry, pixels, callbacks and clock
 * use. Layout tests read the child bounds directly; painting tests draw into an image and compare
 * single pixels or pixel counts with the palette. Clicks, window frames and clock ticks arrive
 * through the message loop, so the tests that depend on them pump it before judging the result.
 * Themes are locals of a test, so a screen or the global default is taken off its theme again
 * before the test ends.
 */
#include <gtest/gtest.h>

#include "look/Palette.h"
#include "look/StartWindow.h"
#include "look/Theme.h"
#include "tests/support/LookProbe.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    // Hover and pressed are passed in, so no mouse is needed, and pixel positions are relative to
    // the button's own corner. The template keeps the concrete type because juce::Button declares
    // paintButton protected; the call compiles only where the subclass makes it public.
    template <typename ButtonType>
    juce::Image paintButton (ButtonType& b, bool over, bool down)
    {
        return test::paintImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { b.paintButton (g, over, down); });
    }
} // namespace

TEST (StartScreen, LayoutAtFullSize)
{
    StartScreen screen;
    EXPECT_EQ (screen.getBounds(), juce::Rectangle<int> (0, 0, 860, 520));
    // Across the width the cards add up as 48 + 370 + 24 + 370 + 48 = 860, and their bottom edge
    // at 190 + 282 = 472 leaves the same 48 below. The link is centred on x 430.
    EXPECT_EQ (screen.studioCard.getBounds(), juce::Rectangle<int> (48, 190, 370, 282));
    EXPECT_EQ (screen.karaokeCard.getBounds(), juce::Rectangle<int> (442, 190, 370, 282));
    EXPECT_EQ (screen.setupLink.getBounds(), juce::Rectangle<int> (370, 488, 120, 24));
    EXPECT_EQ (screen.setupLink.getButtonText(), "Setup...");
    EXPECT_EQ (screen.studioCard.colour, palette::accent);
    EXPECT_EQ (screen.karaokeCard.colour, palette::pink);
    // Child order is also the z-order, so index 2 means two children lie behind the link.
    EXPECT_EQ (screen.getIndexOfChildComponent (&screen.setupLink), 2);
}

TEST (StartScreen, LayoutNeverGoesNegative)
{
    StartScreen screen;
    // These sizes run the layout out of room in different ways: 100 wide leaves 4 pixels between
    // two margins of 48, less than the gap of 24, and 90 wide leaves less than nothing although
    // the height is ample.
    for (auto size : { juce::Point<int> (100, 150), juce::Point<int> (0, 0), juce::Point<int> (90, 600) })
    {
        screen.setSize (size.x, size.y);
        for (auto* child : screen.getChildren())
            EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
        // A collapsed card must also stay inside the screen, not sit empty beyond its right edge.
        EXPECT_LE (screen.karaokeCard.getRight(), juce::jmax (size.x, 0) + 0);
    }
}

TEST (StartScreen, PaintsLogoAndTitleOnTheBase)
{
    Theme theme;
    StartScreen screen;
    screen.setLookAndFeel (&theme);
    const auto image = test::snapshot (screen);
    EXPECT_TRUE (test::pixelIs (image, 5, 5, palette::base));
    EXPECT_FALSE (test::pixelIs (image, 430, 72, palette::base, 20));      // logo centre
    EXPECT_TRUE (test::pixelIs (image, 399, 41, palette::base, 3));        // clipped rounded corner of the logo
    // The strip runs from x 250 to 610, centred on 430. Counting pixels instead of naming one
    // keeps the check independent of the exact glyph shapes.
    EXPECT_GT (test::countPixels (image, { 250, 118, 360, 32 }, palette::text, 20), 50); // the title
    EXPECT_EQ (test::countPixels (image, { 0, 150, 860, 30 }, palette::text, 20), 0);
    screen.setLookAndFeel (nullptr);
}

// A notice from start-up shows in a band of its own under the link, tall enough for its lines;
// the choices keep their places.
TEST (StartScreen, ANoticeShowsBelowTheChoicesWhichKeepTheirPlaces)
{
    Theme theme;
    StartScreen screen;
    screen.setLookAndFeel (&theme);
    const auto cards = std::make_pair (screen.studioCard.getBounds(), screen.setupLink.getBounds());

    screen.setNotice ("Couldn't read your settings, so they are back to their defaults; the old file is kept as "
                      "/home/someone/.config/Quillmere/Quillmere.settings.unreadable-2025-01-01. Couldn't read the lists of "
                      "skipped, crashed and hidden plug-ins, so they start empty; the old file is kept as "
                      "/home/someone/.config/Quillmere/Plugins.settings.unreadable-2025-01-01.");
    // The text has to add more than 54 pixels, so a band that grew for one line and cut off the
    // rest would fail.
    EXPECT_GT (screen.getHeight(), 520 + 3 * 18);
    EXPECT_EQ (std::make_pair (screen.studioCard.getBounds(), screen.setupLink.getBounds()), cards);

    const auto image = test::snapshot (screen);
    // The band takes the added height except the last 16 pixels. At a height of 620, for example,
    // it would be 84 high and end at 604, and the strip checked below it would run from 604 to
    // 620.
    const juce::Rectangle<int> band (48, 520, 764, screen.getHeight() - 520 - 16);
    EXPECT_TRUE (test::pixelIs (image, 430, 522, palette::raisedHover)) << "the band";
    EXPECT_GT (test::countPixels (image, band, palette::text, 40), 500) << "its lines";
    EXPECT_EQ (test::countPixels (image, band.withY (band.getBottom()).withHeight (16), palette::text, 40), 0) << "nothing below it";

    // An empty notice removes the band and gives its height back.
    screen.setNotice ({});
    EXPECT_EQ (screen.getHeight(), 520);
    screen.setLookAndFeel (nullptr);
}

TEST (StartScreen, CardHoverAndRest)
{
    StartScreen screen;
    auto& card = screen.karaokeCard;

    auto image = paintButton (card, true, false);
    EXPECT_TRUE (test::pixelIs (image, 200, 260, palette::raisedHover));
    EXPECT_TRUE (test::pixelIs (image, 0, 140, palette::pink, 3));  // 2 wide, centred on the frame 1 pixel in
    EXPECT_TRUE (test::pixelIs (image, 1, 140, palette::pink, 3));

    image = paintButton (card, false, false);
    EXPECT_TRUE (test::pixelIs (image, 200, 260, palette::raised));
    EXPECT_EQ (test::countPixels (image, { 0, 100, 3, 80 }, palette::pink, 40), 0);
    // The line is centred on x 1, so at 1 wide it covers 0.5 to 1.5 and fills half of column 0,
    // hence half the alpha. The hover line of 2 covers 0 to 2 and fills columns 0 and 1.
    EXPECT_TRUE (test::pixelIs (image, 0, 140, palette::lineSoft.withAlpha (0.5f), 6)); // 1 wide
    EXPECT_TRUE (test::pixelIs (image, 2, 140, palette::raised));

    // Colour bar at (28, 28), 48 x 6; the title below it.
    EXPECT_TRUE (test::pixelIs (image, 50, 30, palette::pink));
    EXPECT_GT (test::countPixels (image, { 28, 52, 200, 38 }, palette::text, 20), 20);
    EXPECT_GT (test::countPixels (image, { 28, 98, 314, 90 }, palette::dim, 20), 20);
}

TEST (StartScreen, CardsAndLinkCallTheirCallbacks)
{
    StartScreen screen;
    std::vector<StartScreen::Mode> chosen;
    int setups = 0;

    // Empty callbacks are skipped.
    screen.studioCard.triggerClick();
    screen.setupLink.triggerClick();
    // triggerClick posts a message instead of calling at once. Without this pump the two clicks
    // would still be queued when the callbacks are set below, and would be counted there.
    test::pumpMessageLoop (20);

    screen.onChoose = [&] (StartScreen::Mode mode) { chosen.push_back (mode); };
    screen.onSetup = [&] { ++setups; };
    screen.studioCard.triggerClick();
    screen.karaokeCard.triggerClick();
    screen.setupLink.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return chosen.size() == 2 && setups == 1; }, 2000));
    EXPECT_EQ (chosen, (std::vector<StartScreen::Mode> { StartScreen::Mode::studio, StartScreen::Mode::karaoke }));
}

TEST (StartWindow, TitledFixedSizeWindowHoldingTheScreen)
{
    Theme theme;
    // The default look is global and outlives this test, so it is reset at the end, before the
    // local theme goes. The inner block destroys the window first, while its look still exists.
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        int setups = 0;
        StartWindow window ([] (StartScreen::Mode) {}, [&] { ++setups; });
        EXPECT_EQ (window.getName(), "Quillmere");
        EXPECT_TRUE (window.isVisible());
        EXPECT_FALSE (window.isResizable());
        EXPECT_TRUE (window.isUsingNativeTitleBar());
        EXPECT_EQ (window.getBackgroundColour(), palette::base);

        auto* screen = dynamic_cast<StartScreen*> (window.getContentComponent());
        ASSERT_NE (screen, nullptr);
        EXPECT_EQ (screen->getBounds().getWidth(), 860);
        EXPECT_EQ (screen->getBounds().getHeight(), 520);
        const auto flags = window.getDesktopWindowStyleFlags();
        EXPECT_NE (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
        EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
        EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);

        // Called directly, without a click, so this checks just the window's wiring from the
        // screen to the callback it was given.
        screen->onSetup();
        EXPECT_EQ (setups, 1);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// The input watch ticks on the display clock without a window of its own; standing alone, the
// start window's frames must pace it, or the clock's own timer wakes the program 30 times a second.
TEST (StartWindow, AtRestItsFramesPaceWhatTicksWithoutAWindow)
{
    struct Counter : DisplayClock::Listener
    {
        void displayTick (double) override { ++ticks; }
        int ticks = 0;
    };

    // SharedResourcePointer hands out one shared instance, so this is the same clock that the
    // start window's frames pace.
    juce::SharedResourcePointer<DisplayClock> clock;
    Counter counter;
    // Declared after the counter, so it is destroyed before the listener it refers to.
    DisplayClock::Ticking ticking (counter);
    EXPECT_FALSE (clock->isPacedByFrames());

    StartWindow window ([] (StartScreen::Mode) {}, [] {});
    ASSERT_TRUE (test::pumpUntil ([&] { return clock->isPacedByFrames(); }, 10000));

    const auto before = counter.ticks;
    test::pumpMessageLoop (1000);
    // A loose bound: it shows that ticks keep coming once frames pace the clock, without depending
    // on the display's rate.
    EXPECT_GT (counter.ticks - before, 10);
    EXPECT_TRUE (clock->isPacedByFrames());
}
} // namespace qm
