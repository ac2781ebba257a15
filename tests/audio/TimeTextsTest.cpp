/*
 * Checks, mostly from tables of inputs and results, the functions that turn song time into grid
 * steps, snapped positions and display text, and those that describe latency and choose a buffer
 * size. Many rows cover odd input such as negative times, a rate of 0 or unknown grid modes, which
 * must still give a usable answer.
 */
#include <gtest/gtest.h>

#include "song/EditGrid.h"
#include "audio/TimeTexts.h"

using namespace qm;

TEST (EditGridTest, StepsSnapsAndNames)
{
    struct StepCase { GridMode mode; double bpm; int beatsPerBar; double seconds; };
    // At 120 bpm a beat lasts 0.5 s, and a bar is that times the beats per bar. Off and unknown
    // modes give a step of 0.01 s whatever the tempo.
    const StepCase steps[] = {
        { GridMode::bar, 120.0, 0, 0.5 },          // beats per bar taken as 1
        { GridMode::bar, 120.0, 3, 1.5 },
        { GridMode::beat, 0.5, 4, 60.0 },          // tempo taken as 1
        { GridMode::half, 120.0, 4, 0.25 },        // parts of a beat, not of a bar
        { GridMode::quarter, 120.0, 4, 0.125 },
        { GridMode::eighth, 60.0, 4, 0.125 },
        { GridMode::off, 500.0, 9, 0.01 },
        { static_cast<GridMode> (17), 120.0, 4, 0.01 },
    };

    for (const auto& c : steps)
        EXPECT_DOUBLE_EQ (gridStepSeconds (c.mode, c.bpm, c.beatsPerBar), c.seconds) << (int) c.mode;

    struct SnapCase { double time; GridMode mode; double expected; };
    // At 120 bpm 0.74 s is 1.48 beats and snaps to beat 1, at 0.5 s. The bar row has 2.9 / 2 =
    // 1.45 bars and goes to 2.0. Off keeps the time as it is, but an unknown mode snaps to 0.01 s.
    // Negative times become 0 in both modes tried.
    const SnapCase snaps[] = {
        { -3.0, GridMode::beat, 0.0 },
        { 0.74, GridMode::beat, 0.5 },
        { 0.75, GridMode::beat, 1.0 },             // a half goes away from zero
        { 0.123, GridMode::off, 0.123 },
        { -0.5, GridMode::off, 0.0 },
        { 0.005, static_cast<GridMode> (9), 0.01 },
        { 2.9, GridMode::bar, 2.0 },
    };

    for (const auto& c : snaps)
        EXPECT_DOUBLE_EQ (snapTime (c.time, c.mode, 120.0, 4), c.expected) << c.time;

    const std::pair<GridMode, const char*> names[] = {
        { GridMode::off, "Off" }, { GridMode::bar, "Bar" }, { GridMode::beat, "Beat" }, { GridMode::half, "1/2" },
        { GridMode::quarter, "1/4" }, { GridMode::eighth, "1/8" }, { static_cast<GridMode> (6), "Off" },
    };

    for (const auto& [mode, name] : names)
        EXPECT_EQ (gridName (mode), name);
}

TEST (TimeTextsTest, PositionTexts)
{
    struct BbtCase { double time, bpm; int beatsPerBar; const char* text; };
    // Bars and beats count from 1, ticks from 0 with 960 to a beat. 2.26 s at 120 bpm is 4.52
    // beats: one full bar, then 0.52 * 960 = 499.2 ticks, shown as 2.1.499.
    const BbtCase bbt[] = {
        { 0.0, 120.0, 4, "1.1.000" },
        { 2.26, 120.0, 4, "2.1.499" },
        { 2.0, 120.0, 4, "2.1.000" },
        { 0.25, 120.0, 4, "1.1.480" },
        { -1.0, 120.0, 4, "1.1.000" },
        { 1.5, 120.0, 3, "2.1.000" },
        { 0.5, 120.0, 0, "2.1.000" },              // beats per bar taken as 1
        { 30.0, 120.0, 4, "16.1.000" },
    };

    for (const auto& c : bbt)
        EXPECT_EQ (barBeatTickText (c.time, c.bpm, c.beatsPerBar), c.text) << c.time;

    // Rounding to milliseconds comes before the split into minutes and seconds, so 59.9999 carries
    // over to 1:00.000 and does not show 60 seconds. Minutes run on past 59, as there are no
    // hours.
    const std::pair<double, const char*> ms[] = {
        { 61.0, "1:01.000" }, { 3725.5, "62:05.500" }, { 0.0004, "0:00.000" }, { 0.0005, "0:00.001" },
        { -2.0, "0:00.000" }, { 59.9999, "1:00.000" },
    };

    for (const auto& [time, text] : ms)
        EXPECT_EQ (minutesSecondsText (time), text) << time;
}

TEST (TimeTextsTest, LatencyAndDeviceChoices)
{
    EXPECT_EQ (latencyText (480, 48000.0), "10.0 ms");
    EXPECT_EQ (latencyText (100, 44100.0), "2.3 ms");
    EXPECT_EQ (latencyText (480, 0.0), "-");
    EXPECT_EQ (latencyText (480, -1.0), "-");

    // Each direction counts as at least one buffer. With 300 and 100 at a buffer of 256, the 300
    // stays and the 100 becomes 256, which makes 556.
    EXPECT_EQ (roundTripLatency (0, 0, 256), 512);
    EXPECT_EQ (roundTripLatency (300, 100, 256), 556);

    EXPECT_TRUE (isBluetoothDeviceName ("Headphones (WH-1000XM4)"));
    EXPECT_TRUE (isBluetoothDeviceName ("Galaxy Buds Pro"));
    EXPECT_FALSE (isBluetoothDeviceName ("Speakers (High Definition Audio)"));

    // Each row comes out as the size nearest to 128, whatever the order of the list. Without a
    // usable size the answer is 128 itself.
    const std::pair<juce::Array<int>, int> sizes[] = {
        { { 64, 128, 256, 512 }, 128 }, { { 96, 192 }, 96 }, { { 144, 288 }, 144 }, { {}, 128 },
        { { 512, 256 }, 256 }, { { 32, 64 }, 64 },
        // Sizes below 1 are never chosen.
        { { 0, 256, 512 }, 256 }, { { 512, -64, 0 }, 512 }, { { 0 }, 128 }, { { -1, 0, 64 }, 64 },
    };

    for (const auto& [available, chosen] : sizes)
        EXPECT_EQ (chooseLowLatencyBufferSize (available), chosen);
}
