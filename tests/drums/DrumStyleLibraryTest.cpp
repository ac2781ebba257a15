/*
 * Checks the built-in drum styles and the bars that patternForStyle makes from them in many
 * meters. Written bars are compared as strings of step symbols, and generated compound bars by
 * their velocities. The tests fix which bar of a pattern gets the groove, the variation or the
 * fill, and how the written bars are cut, repeated or replaced when the meter has another length.
 * One sweep runs each style through a grid of meters and bar counts, including values that have to
 * be clamped.
 */
#include <gtest/gtest.h>

#include "drums/DrumStyleLibrary.h"

namespace drums = qm::drums;
namespace lanes = qm::drums::lanes;
using qm::DrumPattern;

namespace
{
    const qm::DrumStyle& style (const char* id)
    {
        const auto* s = drums::findStyle (id);
        EXPECT_NE (s, nullptr) << id;
        return *s;
    }

    // The lane's steps from..from+count as a string in the library's notation.
    juce::String stepsOf (const DrumPattern& p, int lane, int from, int count)
    {
        juce::String s;

        for (int i = from; i < from + count; ++i)
        {
            // The four symbols stand for the velocities used in written bars. Generated bars also
            // use values such as 90 and 70, which would show as '?', so those are tested by
            // number.
            switch (p.velocity (lane, i))
            {
                case 124: s << 'X'; break;
                case 100: s << 'x'; break;
                case 72:  s << 'o'; break;
                case 44:  s << 'g'; break;
                case 0:   s << '.'; break;
                default:  s << '?'; break;
            }
        }

        return s;
    }
}

TEST (DrumStyleLibrary, TwelveStylesInOrder)
{
    const char* ids[] { "rock", "pop", "funk", "hiphop", "rnb", "reggae", "ballad", "shuffle", "metal", "bossa", "house", "lofi" };
    const auto& styles = drums::allStyles();
    ASSERT_EQ (styles.size(), 12u);

    for (size_t i = 0; i < styles.size(); ++i)
    {
        EXPECT_EQ (styles[i].id, ids[i]);
        // Comparing addresses shows that findStyle returns the library's own entry and not a copy.
        EXPECT_EQ (drums::findStyle (ids[i]), &styles[i]);
        EXPECT_TRUE (styles[i].name.isNotEmpty());
        EXPECT_TRUE (styles[i].description.isNotEmpty());
    }

    EXPECT_EQ (style ("rock").name, "Rock");
    EXPECT_EQ (style ("shuffle").name, "Shuffle / Blues");
    EXPECT_EQ (style ("rnb").name, "R&B");
    EXPECT_EQ (style ("reggae").description, "One drop: kick and cross-stick on the third beat");
    EXPECT_EQ (style ("house").bpm, 124);
    EXPECT_FLOAT_EQ (style ("shuffle").swing, 0.9f);
    EXPECT_TRUE (style ("shuffle").swingEighths);
    EXPECT_FLOAT_EQ (style ("lofi").humanize, 0.3f);

    // Ids are matched with their case; the display name "Rock" is not an id.
    EXPECT_EQ (drums::findStyle ("Rock"), nullptr);
    EXPECT_EQ (drums::findStyle (""), nullptr);
}

TEST (DrumStyleLibrary, EveryStyleAndMeterIsWellFormed)
{
    for (const auto& s : drums::allStyles())
    {
        for (int unit : { 2, 4, 8 })
        {
            // 17 beats and the bar counts 0 and 65 lie just outside the limits and must come back
            // as 16, 1 and 64.
            for (int beats = 1; beats <= 17; ++beats)
            {
                for (int bars : { 0, 1, 2, 4, 7, 65 })
                {
                    const auto p = drums::patternForStyle (s, bars, beats, unit);
                    const auto wantBeats = juce::jmin (beats, 16);
                    const auto wantUnit = unit == 8 ? 8 : 4;
                    SCOPED_TRACE (s.id + " " + juce::String (bars) + " bars of " + juce::String (beats) + "/" + juce::String (unit));

                    ASSERT_EQ (p.beatsPerBar, wantBeats);
                    ASSERT_EQ (p.beatUnit, wantUnit);
                    // A step is a sixteenth note in either case: four to a quarter, two to an
                    // eighth.
                    ASSERT_EQ (p.stepsPerBeat, wantUnit == 8 ? 2 : 4);
                    ASSERT_EQ (p.bars, juce::jlimit (1, 64, bars));
                    ASSERT_FALSE (p.isEmpty());
                    // Meters in eighths are played without swing, though the swingEighths flag is
                    // carried over from the style.
                    ASSERT_EQ (p.swing, wantUnit == 8 ? 0.0f : s.swing);
                    ASSERT_EQ (p.swingEighths, s.swingEighths);
                    ASSERT_EQ (p.humanize, s.humanize);

                    for (const auto& lane : p.lanes)
                        ASSERT_EQ ((int) lane.size(), p.stepCount());

                    // The text round trip is limited to the shorter patterns.
                    if (bars <= 4)
                        ASSERT_EQ (DrumPattern::fromText (p.toText()), p);
                }
            }
        }
    }
}

TEST (DrumStyleLibrary, RockBarsFollowTheFourBarPlan)
{
    const auto& rock = style ("rock");

    // A single bar is the plain groove, without a fill.
    const auto one = drums::patternForStyle (rock, 1, 4, 4);
    EXPECT_EQ (stepsOf (one, lanes::kick, 0, 16), "x.......x.x.....");
    EXPECT_EQ (stepsOf (one, lanes::snare, 0, 16), "....x.......x...");
    EXPECT_EQ (stepsOf (one, lanes::closedHat, 0, 16), "x.x.x.x.x.x.x.x.");
    EXPECT_EQ (one.swing, 0.0f);
    EXPECT_FLOAT_EQ (one.humanize, 0.12f);

    const auto four = drums::patternForStyle (rock, 4, 4, 4);
    ASSERT_EQ (four.stepCount(), 64);
    EXPECT_EQ (stepsOf (four, lanes::kick, 16, 16), "x.......x.x.....");
    // Step 14 of the third bar, the variation, opens the hat; the two bars before it leave that
    // lane empty.
    EXPECT_EQ (four.velocity (lanes::openHat, 32 + 14), 100);
    EXPECT_EQ (stepsOf (four, lanes::openHat, 0, 32), juce::String::repeatedString (".", 32));
    EXPECT_EQ (stepsOf (four, lanes::highTom, 48, 16), "............xx..");
    EXPECT_EQ (stepsOf (four, lanes::snare, 48, 16), "....x...xoxo....");

    // Seven bars: groove, groove, variation, groove, groove, groove, fill.
    const auto seven = drums::patternForStyle (rock, 7, 4, 4);
    for (int bar = 0; bar < 7; ++bar)
    {
        // The fill belongs to the last bar alone. Bar index 3 would end a four-bar pattern with a
        // fill, but in seven bars it plays the groove.
        const bool variation = bar == 2, fill = bar == 6;
        EXPECT_EQ (seven.velocity (lanes::openHat, bar * 16 + 14), variation ? 100 : 0) << bar;
        EXPECT_EQ (seven.velocity (lanes::lowTom, bar * 16 + 15), fill ? 100 : 0) << bar;
    }
}

TEST (DrumStyleLibrary, FunkAndHipHopFeel)
{
    const auto funk = drums::patternForStyle (style ("funk"), 1, 4, 4);
    // The snare mixes accents of 124 with soft hits of 44, so both levels have to survive the step
    // from notation to velocity.
    EXPECT_EQ (stepsOf (funk, lanes::snare, 0, 16), "....X..g.g..X..g");
    EXPECT_EQ (funk.velocity (lanes::snare, 7), 44);
    EXPECT_EQ (funk.velocity (lanes::snare, 4), 124);
    EXPECT_EQ (funk.velocity (lanes::closedHat, 1), 72);

    const auto& hiphop = style ("hiphop");
    // The same style swings in 4/4 and is straight in 6/8.
    EXPECT_EQ (drums::patternForStyle (hiphop, 2, 6, 8).swing, 0.0f);
    const auto straight = drums::patternForStyle (hiphop, 2, 4, 4);
    EXPECT_FLOAT_EQ (straight.swing, 0.35f);
    EXPECT_FALSE (straight.swingEighths);
}

TEST (DrumStyleLibrary, OddSimpleMeters)
{
    const auto& rock = style ("rock");

    const auto groove = drums::patternForStyle (rock, 1, 5, 4);
    ASSERT_EQ (groove.stepCount(), 20);
    // The fifth beat is taken from the start of the three-beat bar: it has the kick and the hats
    // but no snare.
    EXPECT_EQ (stepsOf (groove, lanes::kick, 0, 20), "x.......x.x.....x...");
    EXPECT_EQ (stepsOf (groove, lanes::closedHat, 0, 20), "x.x.x.x.x.x.x.x.x.x.");
    EXPECT_EQ (stepsOf (groove, lanes::snare, 16, 4), "....");

    // 5/4 fill: the first beat of the groove, then the 16 fill steps.
    const auto fill = drums::patternForStyle (rock, 2, 5, 4);
    // The second bar starts at step 20. Its first four steps come from the groove and the other 16
    // are the fill of the 4/4 bar.
    EXPECT_EQ (stepsOf (fill, lanes::kick, 20, 20), "x...x.......x.......");
    EXPECT_EQ (stepsOf (fill, lanes::snare, 20, 20), "........x...xoxo....");
    EXPECT_EQ (stepsOf (fill, lanes::closedHat, 20, 20), "x.x.x.x.x.x.........");
    EXPECT_EQ (stepsOf (fill, lanes::lowTom, 20, 20), "...................x");

    // 7/4: the three-beat groove's beats repeat over the extra beats.
    const auto seven = drums::patternForStyle (rock, 1, 7, 4);
    EXPECT_EQ (stepsOf (seven, lanes::kick, 16, 12), "x.......x...");

    // 2/4: the first eight steps, or for the fill the last eight.
    const auto twoFour = drums::patternForStyle (rock, 2, 2, 4);
    EXPECT_EQ (stepsOf (twoFour, lanes::snare, 0, 8), "....x...");
    // Taking the end of the fill keeps its run into the next bar: "....x...xoxo...." leaves
    // "xoxo....".
    EXPECT_EQ (stepsOf (twoFour, lanes::snare, 8, 8), "xoxo....");
    EXPECT_EQ (stepsOf (twoFour, lanes::highTom, 8, 8), "....xx..");

    // 3/4 is the written three-beat bar; 2/2 counts as 2/4.
    EXPECT_EQ (stepsOf (drums::patternForStyle (rock, 1, 3, 4), lanes::kick, 0, 12), "x.......x...");
    EXPECT_EQ (drums::patternForStyle (rock, 3, 2, 2), drums::patternForStyle (rock, 3, 2, 4));
}

TEST (DrumStyleLibrary, CompoundMeters)
{
    const auto& rock = style ("rock");

    const auto sixEight = drums::patternForStyle (rock, 1, 6, 8);
    // An eighth has two steps, so the second kick at step 10 falls on the sixth eighth.
    EXPECT_EQ (stepsOf (sixEight, lanes::kick, 0, 12), "x.........x.");

    // 5/8: groups [2, 3].
    const auto five = drums::patternForStyle (rock, 1, 5, 8);
    ASSERT_EQ (five.stepCount(), 10);
    EXPECT_EQ (five.velocity (lanes::kick, 0), 100);
    EXPECT_EQ (five.velocity (lanes::snare, 4), 100);
    // The groups start on eighths 0 and 2, which are steps 0 and 4. Hats there get 90, the other
    // eighths 70, and the steps between stay empty.
    for (int step = 0; step < 10; ++step)
        EXPECT_EQ (five.velocity (lanes::closedHat, step), step == 0 || step == 4 ? 90 : (step % 2 == 0 ? 70 : 0)) << step;

    const auto fiveFill = drums::patternForStyle (rock, 2, 5, 8);
    // The fill covers the last group of three eighths, six steps from step 4 of the second bar.
    // Snare and low tom take turns while the velocity climbs from 80 to 120.
    for (int k = 0; k < 6; ++k)
    {
        const auto lane = k % 2 == 0 ? lanes::snare : lanes::lowTom;
        EXPECT_EQ (fiveFill.velocity (lane, 10 + 4 + k), 80 + 8 * k) << k;
    }
    EXPECT_EQ (fiveFill.velocity (lanes::kick, 10), 100);

    // 7/8: groups [2, 3, 2]; the middle group starts at step 4.
    const auto seven = drums::patternForStyle (rock, 4, 7, 8);
    // The three groups start at steps 0, 4 and 10. A soft snare marks the middle one and the full
    // back beat of 100 waits for the last.
    EXPECT_EQ (seven.velocity (lanes::snare, 4), 72);
    EXPECT_EQ (seven.velocity (lanes::kick, 4), 0);
    // A bar has 14 steps, so 2 * 14 + 4 is the middle group of the third bar. As the variation, it
    // swaps the soft snare for a kick.
    EXPECT_EQ (seven.velocity (lanes::kick, 2 * 14 + 4), 90);
    EXPECT_EQ (seven.velocity (lanes::snare, 2 * 14 + 4), 0);
    EXPECT_EQ (seven.velocity (lanes::snare, 10), 100);

    // The back beat of generated bars follows the compound groove: Clap for house, Rim for reggae.
    const auto house = drums::patternForStyle (style ("house"), 1, 5, 8);
    EXPECT_EQ (house.velocity (lanes::clap, 4), 100);
    EXPECT_EQ (house.velocity (lanes::snare, 4), 0);
    EXPECT_EQ (drums::patternForStyle (style ("reggae"), 1, 5, 8).velocity (lanes::rim, 4), 100);

    // 12/8: the groove twice; the fill is the groove then the fill.
    const auto twelve = drums::patternForStyle (rock, 2, 12, 8);
    // Each bar is 24 steps, made of two 12-step halves, so the second bar starts at step 24 and
    // its fill half at step 36.
    EXPECT_EQ (stepsOf (twelve, lanes::kick, 0, 24), "x.........x.x.........x.");
    EXPECT_EQ (stepsOf (twelve, lanes::kick, 24, 24), "x.........x.x...........");
    EXPECT_EQ (stepsOf (twelve, lanes::midTom, 24, 24), "....................xx..");

    // 9/8 and 3/8.
    const auto nine = drums::patternForStyle (rock, 2, 9, 8);
    // A 9/8 bar has 18 steps and a 3/8 bar 6, which is where the fill bars below begin.
    EXPECT_EQ (stepsOf (nine, lanes::snare, 0, 18), "............x.....");
    EXPECT_EQ (stepsOf (nine, lanes::lowTom, 18, 18), "..........xx....xx");
    const auto three = drums::patternForStyle (rock, 2, 3, 8);
    EXPECT_EQ (stepsOf (three, lanes::kick, 0, 6), "x.....");
    EXPECT_EQ (stepsOf (three, lanes::lowTom, 6, 6), "....xx");
}

TEST (DrumStyleLibrary, GeneratedCompoundBarsStartWithKickAndHat)
{
    for (const auto& s : drums::allStyles())
    {
        // 7/8 has no written bar to copy, so this reaches the generator for each style. Whatever
        // lane the style uses for the back beat, the bar opens with the same kick and hat.
        const auto p = drums::patternForStyle (s, 1, 7, 8);
        EXPECT_EQ (p.velocity (lanes::closedHat, 0), 90) << s.id;
        EXPECT_EQ (p.velocity (lanes::kick, 0), 100) << s.id;
    }
}
