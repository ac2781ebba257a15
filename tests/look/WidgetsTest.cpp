/*
 * Checks the small widgets: icon paths and their placement, the buttons and the level meter.
 * Buttons are painted straight into an image with hover and pressed passed in. The meter is driven
 * in two ways. Some tests call advance with levels and a time in seconds, which makes hold and
 * fall repeatable; others attach a measurer and let the shared display clock tick through the
 * message loop, so they wait for a condition and not for a fixed time.
 */
#include <gtest/gtest.h>

#include "look/Fonts.h"
#include "look/IconButton.h"
#include "look/Icons.h"
#include "look/LevelMeter.h"
#include "look/DisplayClock.h"
#include "look/Palette.h"
#include "look/PillToggle.h"
#include "look/Toggle.h"
#include "tests/support/HostWindow.h"
#include "tests/support/LookProbe.h"
#include "tests/support/TestSupport.h"

namespace qm
{
namespace
{
    // The template calls paintButton on the concrete class, as juce::Button itself declares it
    // protected. The image has the button's size, so (14, 14) is the centre of a 28-pixel button.
    template <typename ButtonType>
    juce::Image paintWidgetButton (ButtonType& b, bool over, bool down)
    {
        return test::paintImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { b.paintButton (g, over, down); });
    }

    const juce::Colour white { 0xFFFFFFFF };
    // The value of a pixel that was not painted.
    const juce::Colour clear { 0x00000000 };
} // namespace

TEST (Icons, EveryIconHasAShapeInTheDesignBox)
{
    const std::vector<juce::Path> all { icons::goToStart(), icons::stop(),  icons::play(),     icons::record(),
                                        icons::settings(),  icons::plus(),  icons::cross(),    icons::headphones(),
                                        icons::metronome(), icons::loop(),  icons::tuningFork(), icons::punch() };
    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto b = all[i].getBounds();
        EXPECT_FALSE (b.isEmpty()) << i;
        // The design box is 16 by 16. Half a unit of slack on each side lets an outline overhang
        // slightly, so the bounds may run from -0.5 to 16.5.
        EXPECT_TRUE (juce::Rectangle<float> (-0.5f, -0.5f, 17.0f, 17.0f).contains (b)) << i;
    }

    // Even-odd cut-outs: the cog's hole and the metronome's window stay empty.
    EXPECT_FALSE (icons::settings().contains (8.0f, 8.0f));
    EXPECT_TRUE (icons::settings().contains (8.0f, 11.2f));  // body only
    // Under the even-odd rule a point inside two overlapping shapes counts as outside. Here tooth
    // and body overlap and cancel out; changing the path to non-zero winding would fill this spot
    // and the cut-outs.
    EXPECT_FALSE (icons::settings().contains (8.0f, 12.5f)); // a tooth over the body
    EXPECT_FALSE (icons::metronome().contains (5.0f, 11.8f));
    EXPECT_TRUE (icons::metronome().contains (5.0f, 13.5f));
}

TEST (Icons, TheTwoPlacementRules)
{
    // Widgets map the design box onto a 14 x 14 square; named stage icons fit their own bounds.
    const auto stop = icons::stop(); // (3.5, 3.5, 9, 9) in the design box
    const juce::Rectangle<float> area { 0.0f, 0.0f, 32.0f, 32.0f };

    const auto widget = stop.getBoundsTransformed (icons::placement (stop, area.withSizeKeepingCentre (14.0f, 14.0f), icons::Fit::designBox));
    // The 14-pixel square centred in 32 starts at 9, and the scale is 14 / 16 = 0.875. The icon's
    // left edge lands at 9 + 3.0625 = 12.0625 and its width is 7.875, so the empty margin of the
    // design box is kept.
    EXPECT_NEAR (widget.getX(), 9.0f + 3.5f * 14.0f / 16.0f, 1e-4);
    EXPECT_NEAR (widget.getWidth(), 9.0f * 14.0f / 16.0f, 1e-4);

    // Fitting by path bounds drops that margin: the 9-unit square is scaled up to fill the whole
    // 32.
    const auto fitted = stop.getBoundsTransformed (icons::placement (stop, area, icons::Fit::pathBounds));
    EXPECT_NEAR (fitted.getX(), 0.0f, 1e-4);
    EXPECT_NEAR (fitted.getWidth(), 32.0f, 1e-4);

    // A wide path keeps its proportions and is centred.
    juce::Path bar;
    bar.addRectangle (0.0f, 0.0f, 16.0f, 4.0f);
    const auto wide = bar.getBoundsTransformed (icons::placement (bar, area, icons::Fit::pathBounds));
    // The width sets the scale: 32 / 16 = 2, so the height becomes 4 * 2 = 8 and the bar is
    // centred on y 16.
    EXPECT_NEAR (wide.getHeight(), 8.0f, 1e-4);
    EXPECT_NEAR (wide.getCentreY(), 16.0f, 1e-4);
}

TEST (IconButton, KindsAndStates)
{
    IconButton record ("Record", icons::record(), IconButton::Kind::record);
    record.setSize (28, 28);
    EXPECT_EQ (record.getName(), "Record");
    EXPECT_EQ (record.getTooltip(), "Record");
    EXPECT_FALSE (record.getWantsKeyboardFocus());

    auto image = paintWidgetButton (record, false, false);
    // The centre pixel hits the icon, while x 2 lies near the edge and shows the button's fill
    // alone. The pair is used for the other states too.
    EXPECT_TRUE (test::pixelIs (image, 14, 14, palette::record));   // red icon on nothing
    EXPECT_TRUE (test::pixelIs (image, 2, 14, clear));

    // Switched on, the colours swap: the fill turns red and the icon white.
    record.setToggleState (true, juce::dontSendNotification);
    image = paintWidgetButton (record, false, false);
    EXPECT_TRUE (test::pixelIs (image, 14, 14, white));
    EXPECT_TRUE (test::pixelIs (image, 2, 14, palette::record));
    image = paintWidgetButton (record, false, true);
    EXPECT_TRUE (test::pixelIs (image, 2, 14, palette::record.darker (0.15f)));

    IconButton plain ("Loop", icons::loop(), IconButton::Kind::plain);
    plain.setSize (28, 28);
    image = paintWidgetButton (plain, false, true);
    EXPECT_TRUE (test::pixelIs (image, 2, 14, palette::line));
    image = paintWidgetButton (plain, true, false);
    EXPECT_TRUE (test::pixelIs (image, 2, 14, palette::raisedHover));

    // The stop shape stands in for the play icon because it covers the centre pixel that is
    // checked.
    IconButton primary ("Play", icons::stop(), IconButton::Kind::primary);
    primary.setSize (28, 28);
    primary.setEnabled (false);
    image = paintWidgetButton (primary, false, false);
    EXPECT_TRUE (test::pixelIs (image, 2, 14, white));
    // The icon keeps 40 % of its alpha over the white fill.
    EXPECT_TRUE (test::pixelIs (image, 14, 14, white.interpolatedWith (palette::ink, 0.4f), 4));
}

TEST (PillToggle, BadgeAreaAndIdealWidth)
{
    PillToggle pill ("Click", icons::metronome());
    pill.setSize (120, 26);
    EXPECT_TRUE (pill.getClickingTogglesState());
    EXPECT_TRUE (pill.badgeArea().isEmpty());

    // Measured with the fonts the pill is expected to use, so the widths hold whatever the
    // platform's font metrics are.
    const auto labelWidth = (int) std::ceil (uiFont (11.5f, 2).getStringWidthFloat ("Click"));
    EXPECT_EQ (pill.idealWidth(), labelWidth + 46);

    pill.setBadge ("4/4");
    const auto badgeWidth = (int) std::ceil (monoFont (11.0f, 1).getStringWidthFloat ("4/4"));
    // The badge is its text plus 18, placed at the right end over the full height.
    EXPECT_EQ (pill.badgeArea(), juce::Rectangle<int> (120 - (badgeWidth + 18), 0, badgeWidth + 18, 26));
    // The 64 is the 46 of a plain pill plus the 18 around the badge text.
    EXPECT_EQ (pill.idealWidth(), labelWidth + badgeWidth + 64);

    pill.setSize (20, 26);
    // A pill narrower than its badge limits the badge to its own width, so the area can't start
    // left of the pill.
    EXPECT_EQ (pill.badgeArea().getWidth(), 20);

    // Compact wins over the badge that is still set: the badge area is empty and the width is a
    // fixed 34, whatever the label.
    pill.setCompact (true);
    EXPECT_TRUE (pill.badgeArea().isEmpty());
    EXPECT_EQ (pill.idealWidth(), 34);
}

TEST (PillToggle, OnAndOffPainting)
{
    PillToggle pill ("Loop", icons::loop());
    pill.setSize (100, 26);
    auto image = paintWidgetButton (pill, false, false);
    // Row 3 is above the icon and the label, so it shows the fill alone.
    EXPECT_TRUE (test::pixelIs (image, 60, 3, palette::raised));
    EXPECT_TRUE (test::pixelIs (image, 60, 0, palette::lineSoft, 60));

    pill.setToggleState (true, juce::dontSendNotification);
    image = paintWidgetButton (pill, false, false);
    EXPECT_TRUE (test::pixelIs (image, 90, 3, palette::accent.withAlpha (0.16f), 4));
    EXPECT_GT (test::countPixels (image, { 12, 6, 14, 14 }, palette::accent.brighter (0.3f), 10), 5); // icon
}

TEST (Toggle, RecordColourGlowsWhenOn)
{
    // Both calls differ just in the on colour, so the glow must depend on that colour. The toggle
    // is twice as wide as it is high, which leaves room beside the circle to look for it.
    const auto glowAt = [] (juce::Colour on) {
        Toggle toggle ("R", on, white);
        toggle.setSize (60, 30);
        toggle.setToggleState (true, juce::dontSendNotification);
        const auto image = paintWidgetButton (toggle, false, false);
        EXPECT_TRUE (test::pixelIs (image, 20, 15, on, 3));
        return image.getPixelAt (12, 15).getAlpha(); // 3.5 pixels left of the 29-pixel circle
    };
    EXPECT_GT (glowAt (palette::record), 20);
    EXPECT_EQ (glowAt (palette::solo), 0);

    Toggle off ("M", palette::mute, white);
    off.setSize (24, 24);
    auto image = paintWidgetButton (off, false, false);
    EXPECT_TRUE (test::pixelIs (image, 12, 4, clear));
    image = paintWidgetButton (off, true, false);
    EXPECT_TRUE (test::pixelIs (image, 4, 12, palette::raisedHover));
    image = paintWidgetButton (off, false, true);
    EXPECT_TRUE (test::pixelIs (image, 4, 12, palette::line));
}

TEST (LevelMeter, Proportions)
{
    // The scale has two straight parts: -60 to -18 dB fills the first 0.4 and -18 to 3 dB the
    // remaining 0.6. So -39, halfway up the first part, gives 0.2, and -12 gives 0.4 + 6 / 21 *
    // 0.6 = 0.571. Levels outside that range are clamped to 0 or 1.
    const std::vector<std::pair<float, float>> table {
        { -100.0f, 0.0f }, { -60.0f, 0.0f }, { -39.0f, 0.2f }, { -18.0f, 0.4f }, { -12.0f, 0.5714286f },
        { -3.0f, 0.82857144f }, { 0.0f, 0.9142857f }, { 3.0f, 1.0f }, { 12.0f, 1.0f },
    };
    for (const auto& [db, proportion] : table)
        EXPECT_NEAR (meterProportion (db), proportion, 1e-6) << db;

    // The channel count is limited to one or two.
    EXPECT_EQ (LevelMeter (1, 0).getNumChannels(), 1);
    EXPECT_EQ (LevelMeter (1, 5).getNumChannels(), 2);
}

TEST (LevelMeter, LitZonesOfAHorizontalBar)
{
    // A new meter for each level, so no peak or falling level from an earlier, louder call is left
    // in the picture.
    const auto paintAt = [&] (float db) {
        LevelMeter m (0, 1);
        m.setSize (200, 6);
        m.advance ({ db, db }, 0.0);
        return test::snapshot (m);
    };

    auto image = paintAt (-60.0f);
    EXPECT_TRUE (test::pixelIs (image, 2, 3, palette::raisedHover));

    // The bar is 200 long, so 0.4 ends at x 80 and the samples lie 2 pixels to either side.
    image = paintAt (-18.0f); // 40 % lit
    EXPECT_TRUE (test::pixelIs (image, 78, 3, palette::meterLow));
    EXPECT_TRUE (test::pixelIs (image, 82, 3, palette::raisedHover));

    // Anything from 3 dB up fills the bar. The samples at 100, 150 and 198 stand for about -14.5,
    // -5.8 and 2.7 dB, one in each zone.
    image = paintAt (6.0f); // all three zones, full
    EXPECT_TRUE (test::pixelIs (image, 100, 3, palette::meterLow));
    EXPECT_TRUE (test::pixelIs (image, 150, 3, palette::meterMid));
    EXPECT_TRUE (test::pixelIs (image, 198, 3, palette::meterHot));

    // No peak line and no segment rows across a horizontal bar.
    EXPECT_EQ (test::countPixels (image, { 0, 0, 200, 6 }, palette::record, 3), 0);
    EXPECT_EQ (test::countPixels (image, { 0, 0, 200, 6 }, palette::well, 3), 0);
}

TEST (LevelMeter, PeakHoldsThenFalls)
{
    LevelMeter meter (1, 1);
    meter.setSize (10, 100);
    const auto silence = std::array<float, 2> { -100.0f, -100.0f };

    EXPECT_TRUE (meter.advance ({ 0.0f, 0.0f }, 10.0));

    // The level falls 1.5 dB a tick from the first tick; the peak stays at 0 dB for 1.5 s.
    for (int tick = 1; tick <= 44; ++tick)
        meter.advance (silence, 10.0 + tick / 30.0);

    auto image = test::snapshot (meter);
    // 0 dB lies at 0.914 of the height, so the row is 100 - 91.4 - 1 = 7.6, cut to 7. The count
    // below takes a row on either side because the line can fall between two rows.
    const auto peakRow = (int) (100.0f - meterProportion (0.0f) * 100.0f - 1.0f);
    EXPECT_GT (test::countPixels (image, { 0, peakRow - 1, 10, 3 }, palette::record, 8), 4);
    // The level itself has fallen to -66 dB and lights nothing; the line still shows.
    EXPECT_EQ (test::countPixels (image, { 0, 0, 10, 100 }, palette::meterLow, 3), 0);
    // Segment rows every 4 pixels from the bottom.
    EXPECT_TRUE (test::pixelIs (image, 5, 96, palette::well));

    // Half a second after the hold the line has fallen 10 dB and is no longer red.
    meter.advance (silence, 12.0);
    image = test::snapshot (meter);
    EXPECT_EQ (test::countPixels (image, { 0, 0, 10, 100 }, palette::record, 8), 0);
    // -10 dB lies at 0.629 of the height, which gives row 36.
    const auto fallenRow = (int) (100.0f - meterProportion (-10.0f) * 100.0f - 1.0f);
    const auto line = image.getPixelAt (5, fallenRow); // the text colour at 85 % over the well
    EXPECT_GT (line.getBrightness(), 0.5f);
    EXPECT_LT (line.getSaturation(), 0.1f);
}

TEST (LevelMeter, SteadySignalNeedsNoRepaint)
{
    LevelMeter meter (1, 2);
    EXPECT_TRUE (meter.advance ({ -20.0f, -30.0f }, 0.0));
    EXPECT_FALSE (meter.advance ({ -20.0f, -30.0f }, 0.033));
    // A change of 0.02 dB is too small to see, so advance reports no need to repaint; a change of
    // 1 dB does need one.
    EXPECT_FALSE (meter.advance ({ -20.02f, -30.0f }, 0.066));
    EXPECT_TRUE (meter.advance ({ -19.0f, -30.0f }, 0.1));
}
} // namespace qm

namespace qm
{
TEST (LevelMeter, ReadsItsMeasurerAndResetsWhenDetached)
{
    // Declared before the meter and so destroyed after it. That matters because no owner is passed
    // to setMeasurer below.
    eng::LevelMeasurer measurer;
    LevelMeter meter (0, 2);
    meter.setSize (200, 10);

    // A full-scale left channel and a -18 dB right channel.
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    buffer.setSample (1, 10, juce::Decibels::decibelsToGain (-18.0f));

    meter.setMeasurer (&measurer, nullptr);
    measurer.processBuffer (buffer, 0, 256);
    // The level arrives on a clock tick, so the picture is polled until it shows. Full scale
    // lights the bar up to 0.914 * 200 = 183, well past x 150. The next snapshot follows without
    // pumping, so the level has no tick in which to fall.
    EXPECT_TRUE (test::pumpUntil ([&] { return test::snapshot (meter).getPixelAt (150, 2) == palette::meterMid; }, 2000));
    auto image = test::snapshot (meter);
    EXPECT_TRUE (test::pixelIs (image, 70, 8, palette::meterLow));    // right bar: 40 % lit
    EXPECT_TRUE (test::pixelIs (image, 90, 8, palette::raisedHover));

    // Another measurer (or none) starts from silence.
    meter.setMeasurer (nullptr, nullptr);
    image = test::snapshot (meter);
    EXPECT_TRUE (test::pixelIs (image, 5, 2, palette::raisedHover));
    EXPECT_TRUE (test::pixelIs (image, 5, 8, palette::raisedHover));
}

TEST (LevelMeter, KeepsTheMeasurersOwnerAlive)
{
    // Stands for an object that contains the measurer and is kept alive by reference counting.
    struct Owner : juce::ReferenceCountedObject
    {
        eng::LevelMeasurer measurer;
    };

    LevelMeter meter (1, 1);
    juce::ReferenceCountedObjectPtr<Owner> owner (new Owner());
    meter.setMeasurer (&owner->measurer, owner);
    // One reference is the test's and one the meter's. Without the second, the measurer could be
    // deleted while the meter still reads it.
    EXPECT_EQ (owner->getReferenceCount(), 2);
    meter.setMeasurer (nullptr, nullptr);
    EXPECT_EQ (owner->getReferenceCount(), 1);
}

TEST (LevelMeter, AttachedMetersShareOneClockThatStopsWithTheLast)
{
    juce::SharedResourcePointer<DisplayClock> clock;
    eng::LevelMeasurer first, second;
    // Held by pointer so that it can be destroyed while still attached; its destructor has to take
    // it off the clock.
    auto a = std::make_unique<LevelMeter> (1, 2);
    LevelMeter b (0, 1), idle (1, 1);

    a->setMeasurer (&first, nullptr);
    b.setMeasurer (&second, nullptr);
    b.setMeasurer (&first, nullptr);   // a second measurer keeps one place on the clock
    // Three meters exist, but the idle one has no measurer and takes no place on the clock.
    EXPECT_EQ (clock->getNumListeners(), 2);
    EXPECT_TRUE (clock->isTicking());

    a.reset();
    EXPECT_EQ (clock->getNumListeners(), 1);
    b.setMeasurer (nullptr, nullptr);
    EXPECT_EQ (clock->getNumListeners(), 0);
    EXPECT_FALSE (clock->isTicking());
}

TEST (LevelMeter, APeakOnTheClockFallsBackToRestThenPaintsNoMore)
{
    // Counts the paints and then draws as usual, so the picture can still be checked.
    struct CountedMeter : LevelMeter
    {
        CountedMeter() : LevelMeter (1, 1) {}
        void paint (juce::Graphics& g) override { ++paints; LevelMeter::paint (g); }
        int paints = 0;
    };

    struct TickCounter : DisplayClock::Listener
    {
        void displayTick (double) override { ++ticks; }
        int ticks = 0;
    };

    // Waits by clock ticks and not by milliseconds, so a slow machine gets the time it needs. The
    // counter is a listener of its own, so ticks keep coming even if the meter no longer needs
    // them.
    const auto waitTicks = [] (int n) {
        TickCounter counter;
        DisplayClock::Ticking ticking (counter);
        return test::pumpUntil ([&] { return counter.ticks >= n; }, 10000);
    };

    eng::LevelMeasurer measurer;
    CountedMeter meter;
    // JUCE paints components on repaint only when they are in a window, so without one the count
    // would stay at zero.
    test::HostWindow window (meter, 10, 100);
    meter.setMeasurer (&measurer, nullptr);

    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    // Starting at -50 dB keeps the test short: 1.5 s of hold and 50 dB at 20 dB a second take
    // about 4 s.
    buffer.setSample (0, 10, juce::Decibels::decibelsToGain (-50.0f));
    measurer.processBuffer (buffer, 0, 256);

    ASSERT_TRUE (test::pumpUntil ([&] { return meter.heldPeakDb (0) > -51.0f; }, 10000));
    // Held 1.5 s, then falling 20 dB a second down to silence.
    ASSERT_TRUE (test::pumpUntil ([&] { return meter.heldPeakDb (0) <= -100.0f; }, 30000));
    EXPECT_GT (meter.paints, 0);

    ASSERT_TRUE (waitTicks (3));   // the repaint of the last step lands
    const auto paintsAtRest = meter.paints;
    ASSERT_TRUE (waitTicks (10));
    EXPECT_EQ (meter.paints, paintsAtRest);
    // Comes after the count is compared, because taking a snapshot can itself run paint.
    EXPECT_TRUE (test::pixelIs (test::snapshot (meter), 5, 97, palette::well));
}
} // namespace qm
