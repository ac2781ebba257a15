/*
 * Turns step strings into drum patterns for a style, including meters that the strings don't cover
 * directly. patternForStyle asks sectionPattern for single bars of groove, variation and fill, and
 * sectionPattern hands over to a simple or a compound builder, which uses the strings as written,
 * splices pieces of them, or generates the bar by rule. Splicing goes through copySteps, which
 * overwrites all lanes, so a later copy wins and the order of the copies shapes the bar. The style
 * table is built on first use and is then shared read-only, while patterns are returned by value
 * and belong to the caller.
 */
#include "drums/DrumStyleLibrary.h"

#include <algorithm>

namespace qm::drums
{
    namespace
    {
        using namespace lanes;

        // Case matters: 'X' is an accent at 124, 'x' a normal hit at 100. The default turns '.'
        // into a rest, and a mistyped character also becomes a silent step instead of an error.
        int velocityForStep (juce::juce_wchar c) noexcept
        {
            switch (c)
            {
                case 'X': return 124;
                case 'x': return 100;
                case 'o': return 72;
                case 'g': return 44;
                default:  return 0;
            }
        }

        // A string holds one character per step, so four-beat strings need 16 characters and
        // three-beat and compound strings need 12. The map key is the lane index, and a lane left
        // out of a section has no hits there. Index 10 of a four-beat string lies 10 / 4 = 2.5
        // beats into the bar; in a compound string it is 10 / 2 = 5 eighths in.
        std::vector<DrumStyle> makeStyles()
        {
            std::vector<DrumStyle> styles;
            // Room for the twelve styles below, so that adding them doesn't reallocate the vector.
            styles.reserve (12);

            // The returned reference points into the vector, and growing past the reserved room
            // would move the elements. A block must therefore be done with its reference before
            // the next call of add.
            auto add = [&styles] (const char* id, const char* name, const char* description,
                                  int bpm, float swing, bool swingEighths, float humanize) -> DrumStyle&
            {
                auto& s = styles.emplace_back();
                s.id = id;
                // Name and description are decoded as UTF-8, so they may hold accented letters.
                // The id above takes the plain char conversion, which JUCE intends for ASCII text.
                s.name = juce::String::fromUTF8 (name);
                s.description = juce::String::fromUTF8 (description);
                s.bpm = bpm;
                s.swing = swing;
                s.swingEighths = swingEighths;
                s.humanize = humanize;
                return s;
            };

        {
            auto& s = add ("rock", "Rock",
                           "Straight eighths, backbeat on 2 and 4",
                           110, 0.0f, false, 0.12f);
            // Lane 0 hits steps 0, 8 and 10, which are beats 0, 2 and 2.5 from the bar start. Lane
            // 1 hits steps 4 and 12, the second and fourth beats.
            s.fourBeat.groove    = { { 0, "x.......x.x....." }, { 1, "....x.......x..." }, { 4, "x.x.x.x.x.x.x.x." } };
            // Lane 5 takes over step 14, where lane 4 now rests, so the two don't sound together
            // there.
            s.fourBeat.variation = { { 0, "x.......x.x..x.." }, { 1, "....x.......x..o" }, { 4, "x.x.x.x.x.x.x..." }, { 5, "..............x." } };
            // The last beat runs down the lanes: 8 on steps 12 and 13, 7 on step 14 and 6 on step
            // 15. Lane 4 stops after step 6 to leave room for it.
            s.fourBeat.fill      = { { 0, "x.......x......." }, { 1, "....x...xoxo...." }, { 4, "x.x.x.x........." }, { 6, "...............x" }, { 7, "..............x." }, { 8, "............xx.." } };
            s.threeBeat.groove    = { { 0, "x.......x..." }, { 1, "....x......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "x.....x.x..." }, { 1, "....x......o" }, { 4, "x.x.x.x.x..." }, { 5, "..........x." } };
            s.threeBeat.fill      = { { 0, "x..........." }, { 1, "....x......." }, { 6, "...........x" }, { 7, "..........x." }, { 8, "........xx.." } };
            // Two characters make one eighth here, so step 6 is the fourth eighth, where the
            // second half of the 6/8 bar begins. oddCompoundSection reads steps 0 and 6 of this
            // groove to choose its lanes, so moving those hits also changes the generated meters.
            s.compound.groove    = { { 0, "x.........x." }, { 1, "......x....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "x...x.....x." }, { 1, "......x....." }, { 4, "x.x.x.x.x..." }, { 5, "..........x." } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......x....." }, { 6, "..........xx" }, { 7, "........xx.." }, { 8, "......xx...." } };
        }
        {
            auto& s = add ("pop", "Pop",
                           "Bright and simple, made to sit under a vocal",
                           100, 0.0f, false, 0.1f);
            s.fourBeat.groove    = { { 0, "x......x..x....." }, { 1, "....x.......x..." }, { 4, "x.x.x.x.x.x.x.x." } };
            // Lane 3 doubles lane 1 on steps 4 and 12, which thickens the backbeat without moving
            // a hit.
            s.fourBeat.variation = { { 0, "x......x..x...x." }, { 1, "....x.......x..." }, { 3, "....x.......x..." }, { 4, "x.x.x.x.x.x.x.x." } };
            // Lane 1 rises through the last beat: 72, 100, 100, 124.
            s.fourBeat.fill      = { { 0, "x......x........" }, { 1, "....x.......oxxX" }, { 4, "x.x.x.x.x.x....." } };
            s.threeBeat.groove    = { { 0, "x.....x....." }, { 1, "....x......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "x.....x...x." }, { 1, "....x......." }, { 3, "....x......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.fill      = { { 0, "x..........." }, { 1, "....x...oxxX" }, { 4, "x.x.x.x....." } };
            s.compound.groove    = { { 0, "x.......x..." }, { 1, "......x....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "x...x...x..." }, { 1, "......x....." }, { 3, "......x....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......x.oxxX" }, { 4, "x.x.x.x....." } };
        }
        {
            auto& s = add ("funk", "Funk",
                           "Busy sixteenths with ghost notes",
                           102, 0.08f, false, 0.15f);
            // Lane 1 mixes accents of 124 on steps 4 and 12 with ghost notes of 44 on steps 7, 9
            // and 15. Lane 4 alternates between 100 and 72, so the sixteenths keep a pulse of
            // eighths.
            s.fourBeat.groove    = { { 0, "x.x.......x..x.." }, { 1, "....X..g.g..X..g" }, { 4, "xoxoxoxoxoxoxoxo" } };
            s.fourBeat.variation = { { 0, "x.x....x..x..x.." }, { 1, "....X..g.g..X.g." }, { 4, "xoxoxoxoxoxoxo.o" }, { 5, "..............x." } };
            s.fourBeat.fill      = { { 0, "x.x.......x....." }, { 1, "....X..g.g..XxXx" }, { 4, "xoxoxoxoxoxo...." } };
            s.threeBeat.groove    = { { 0, "x.x.......x." }, { 1, "....X..g.g.." }, { 4, "xoxoxoxoxoxo" } };
            s.threeBeat.variation = { { 0, "x.x....x..x." }, { 1, "....X..g..g." }, { 4, "xoxoxoxoxo.o" }, { 5, "..........x." } };
            s.threeBeat.fill      = { { 0, "x.x........." }, { 1, "....X..gXxXx" }, { 4, "xoxoxoxo...." } };
            s.compound.groove    = { { 0, "x..x......x." }, { 1, "......X..g.." }, { 4, "xoxoxoxoxoxo" } };
            s.compound.variation = { { 0, "x..x...x..x." }, { 1, "......X.g..g" }, { 4, "xoxoxoxoxoxo" } };
            s.compound.fill      = { { 0, "x..x........" }, { 1, "......X.gXxX" }, { 4, "xoxoxoxo...." } };
        }
        {
            auto& s = add ("hiphop", "Hip-hop",
                           "Boom-bap with a lazy swing",
                           90, 0.35f, false, 0.2f);
            s.fourBeat.groove    = { { 0, "x......x..x....." }, { 1, "....X.......X..." }, { 4, "x.x.x.x.x.x.x.x." } };
            // The extra lane 4 hit on step 11 fills the gap between steps 10 and 12. It is an odd
            // sixteenth, the kind of step this style's sixteenth swing acts on.
            s.fourBeat.variation = { { 0, "x.x....x..x..x.." }, { 1, "....X.......X..." }, { 4, "x.x.x.x.x.xxx.x." } };
            s.fourBeat.fill      = { { 0, "x......x..x....." }, { 1, "....X.......X.xx" }, { 3, "............x.x." }, { 4, "x.x.x.x.x.x....." } };
            s.threeBeat.groove    = { { 0, "x.....x..x.." }, { 1, "....X......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "x.x....x.x.." }, { 1, "....X......." }, { 4, "x.x.x.xxx.x." } };
            s.threeBeat.fill      = { { 0, "x.....x....." }, { 1, "....X...X.xx" }, { 3, "........x.x." }, { 4, "x.x.x.x....." } };
            s.compound.groove    = { { 0, "x...x.....x." }, { 1, "......X....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "x.x.x.....x." }, { 1, "......X....." }, { 4, "x.x.x.xxx.x." } };
            s.compound.fill      = { { 0, "x...x......." }, { 1, "......X...xx" }, { 3, "........x.x." }, { 4, "x.x.x.x....." } };
        }
        {
            auto& s = add ("rnb", "R&B",
                           "Slow and smooth, snare and clap together",
                           75, 0.25f, false, 0.15f);
            s.fourBeat.groove    = { { 0, "x.....x...x..x.." }, { 1, "....x.......x..." }, { 3, "....x.......x..." }, { 4, "xoxoxoxoxoxoxoxo" } };
            s.fourBeat.variation = { { 0, "x.....x.x.x..x.." }, { 1, "....x.......x..." }, { 3, "....x.......x..." }, { 4, "xoxoxoxoxoxoxxxo" } };
            // Lane 4 is left out altogether, and lane 3 drops its second hit, so the alternating
            // 100 and 44 of lane 1 stands out in the last beat.
            s.fourBeat.fill      = { { 0, "x.....x...x....." }, { 1, "....x.......xgxg" }, { 3, "....x..........." }, { 6, "...............x" } };
            s.threeBeat.groove    = { { 0, "x.....x....." }, { 1, "....x......." }, { 3, "....x......." }, { 4, "xoxoxoxoxoxo" } };
            s.threeBeat.variation = { { 0, "x.....x.x.x." }, { 1, "....x......." }, { 3, "....x......." }, { 4, "xoxoxoxoxxxo" } };
            s.threeBeat.fill      = { { 0, "x.....x....." }, { 1, "....x...xgxg" }, { 3, "....x......." }, { 6, "...........x" } };
            s.compound.groove    = { { 0, "x.....x...x." }, { 1, "......x....." }, { 3, "......x....." }, { 4, "xoxoxoxoxoxo" } };
            s.compound.variation = { { 0, "x...x.x...x." }, { 1, "......x....." }, { 3, "......x....." }, { 4, "xoxoxoxoxxxo" } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......x.xgxg" }, { 3, "......x....." }, { 6, "...........x" } };
        }
        {
            // With swingEighths true, the off-beat eighths (steps 2, 6, 10 and 14 in four beats)
            // are the ones to swing, not the odd sixteenths.
            auto& s = add ("reggae", "Reggae",
                           "One drop: kick and cross-stick on the third beat",
                           75, 0.5f, true, 0.12f);
            // Lanes 0 and 2 both wait for step 8, the third beat, so lane 4 alone sounds on the
            // first beat.
            s.fourBeat.groove    = { { 0, "........x......." }, { 2, "........x......." }, { 4, "x.x.x.x.x.x.x.x." } };
            s.fourBeat.variation = { { 0, "........x......." }, { 2, "........x......." }, { 4, "x.x.x.x.x.xxx.x." }, { 5, "......x........." } };
            s.fourBeat.fill      = { { 0, "........x......." }, { 1, "...........x.xxx" }, { 2, "........x......." }, { 4, "x.x.x.x.x......." } };
            s.threeBeat.groove    = { { 0, "........x..." }, { 2, "........x..." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "........x..." }, { 2, "........x..." }, { 4, "x.x.x.x.xxx." }, { 5, "......x....." } };
            s.threeBeat.fill      = { { 0, "........x..." }, { 1, ".......x.xxx" }, { 2, "........x..." }, { 4, "x.x.x.x....." } };
            s.compound.groove    = { { 0, "......x....." }, { 2, "......x....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "......x....." }, { 2, "......x....." }, { 4, "x.x.x.x.x.x." }, { 5, "....x......." } };
            s.compound.fill      = { { 0, "......x....." }, { 1, ".......x.xxx" }, { 2, "......x....." }, { 4, "x.x.x.x....." } };
        }
        {
            auto& s = add ("ballad", "Ballad",
                           "Soft and open, for slow songs",
                           70, 0.0f, false, 0.12f);
            s.fourBeat.groove    = { { 0, "x.......x.x....." }, { 1, "....x.......x..." }, { 4, "o.o.o.o.o.o.o.o." } };
            // The steady eighths move from lane 4 to lane 10 with the same steps and velocities,
            // so the variation changes the sound but not the pulse.
            s.fourBeat.variation = { { 0, "x.....x.x......." }, { 1, "....x.......x..." }, { 10, "o.o.o.o.o.o.o.o." } };
            s.fourBeat.fill      = { { 0, "x.......x......." }, { 1, "....x.......o.ox" }, { 6, "..............x." }, { 7, ".............x.." }, { 8, "............x..." } };
            s.threeBeat.groove    = { { 0, "x..........." }, { 1, "....o...o..." }, { 4, "o.o.o.o.o.o." } };
            s.threeBeat.variation = { { 0, "x.....x....." }, { 1, "....o...o..." }, { 10, "o.o.o.o.o.o." } };
            s.threeBeat.fill      = { { 0, "x..........." }, { 1, "....o...o.ox" }, { 6, "..........x." }, { 7, "........x..." } };
            s.compound.groove    = { { 0, "x.......x..." }, { 1, "......o....." }, { 4, "o.o.o.o.o.o." } };
            s.compound.variation = { { 0, "x...x......." }, { 1, "......o....." }, { 10, "o.o.o.o.o.o." } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......o...ox" }, { 6, "..........x." }, { 7, ".........x.." }, { 8, "........x..." } };
        }
        {
            auto& s = add ("shuffle", "Shuffle / Blues",
                           "Swung eighths with a heavy backbeat",
                           95, 0.9f, true, 0.12f);
            // The strings are written straight, with hits on even steps. The shuffle feel comes
            // from the swing of 0.9 stored with the style, not from the position of the
            // characters.
            s.fourBeat.groove    = { { 0, "x.......x.x....." }, { 1, "....x.......x..." }, { 4, "x.x.x.x.x.x.x.x." } };
            s.fourBeat.variation = { { 0, "x.x.....x.x....." }, { 1, "....x.......x..." }, { 10, "x.x.x.x.x.x.x.x." } };
            s.fourBeat.fill      = { { 0, "x.......x......." }, { 1, "....x.......x.x." }, { 4, "x.x.x.x.x.x....." }, { 6, "..............x." } };
            s.threeBeat.groove    = { { 0, "x.......x..." }, { 1, "....x......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "x.x.....x..." }, { 1, "....x......." }, { 10, "x.x.x.x.x.x." } };
            s.threeBeat.fill      = { { 0, "x..........." }, { 1, "....x...x.x." }, { 4, "x.x.x.x....." }, { 6, "..........x." } };
            s.compound.groove    = { { 0, "x.....x....." }, { 1, "......x....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "x...x.x....." }, { 1, "......x....." }, { 10, "x.x.x.x.x.x." } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......x.x.x." }, { 4, "x.x.x.x....." }, { 6, "..........x." } };
        }
        {
            auto& s = add ("metal", "Metal",
                           "Double kick under a driving backbeat",
                           140, 0.0f, false, 0.05f);
            s.fourBeat.groove    = { { 0, "xxxxxxxxxxxxxxxx" }, { 1, "....X.......X..." }, { 4, "x.x.x.x.x.x.x.x." } };
            // Lane 4 rests on steps 0 and 8, exactly where lane 9 hits.
            s.fourBeat.variation = { { 0, "xxxxxxxxxxxxxxxx" }, { 1, "....X.......X..." }, { 4, "..x.x.x...x.x.x." }, { 9, "x.......x......." } };
            s.fourBeat.fill      = { { 0, "xxxxxxxx....xxxx" }, { 1, "....X...xxxxXXXX" }, { 4, "x.x.x.x........." } };
            s.threeBeat.groove    = { { 0, "xxxxxxxxxxxx" }, { 1, "....X......." }, { 4, "x.x.x.x.x.x." } };
            s.threeBeat.variation = { { 0, "xxxxxxxxxxxx" }, { 1, "....X......." }, { 4, "..x.x.x...x." }, { 9, "x.......x..." } };
            s.threeBeat.fill      = { { 0, "xxxx....xxxx" }, { 1, "....X...XXXX" }, { 4, "x.x.x.x....." } };
            s.compound.groove    = { { 0, "xxxxxxxxxxxx" }, { 1, "......X....." }, { 4, "x.x.x.x.x.x." } };
            s.compound.variation = { { 0, "xxxxxxxxxxxx" }, { 1, "......X....." }, { 4, "..x.x...x.x." }, { 9, "x.....x....." } };
            s.compound.fill      = { { 0, "xxxxxx....xx" }, { 1, "......X.XXXX" }, { 4, "x.x.x......." } };
        }
        {
            auto& s = add ("bossa", "Bossa nova",
                           "Gentle Brazilian pulse with a cross-stick clave",
                           130, 0.0f, false, 0.12f);
            s.fourBeat.groove    = { { 0, "x..xx..xx..xx..x" }, { 2, "x..x..x...x..x.." }, { 4, "o.o.o.o.o.o.o.o." } };
            // Lane 2 starts later than in the groove: steps 2, 5, 9 and 12 replace 0, 3, 6, 10 and
            // 13. The last four groove hits thus come one step early and the hit on step 0 is
            // gone.
            s.fourBeat.variation = { { 0, "x..xx..xx..xx..x" }, { 2, "..x..x...x..x..." }, { 4, "o.o.o.o.o.o.o.o." } };
            s.fourBeat.fill      = { { 0, "x..xx..xx..x...." }, { 1, "............xxxx" }, { 2, "x..x..x...x....." } };
            s.threeBeat.groove    = { { 0, "x..xx..xx..x" }, { 2, "x..x..x...x." }, { 4, "o.o.o.o.o.o." } };
            s.threeBeat.variation = { { 0, "x..xx..xx..x" }, { 2, "..x..x...x.." }, { 4, "o.o.o.o.o.o." } };
            s.threeBeat.fill      = { { 0, "x..xx..x...." }, { 1, "........xxxx" }, { 2, "x..x..x....." } };
            s.compound.groove    = { { 0, "x..x..x..x.." }, { 2, "x...x...x..." }, { 4, "o.o.o.o.o.o." } };
            s.compound.variation = { { 0, "x..x..x..x.." }, { 2, "..x...x...x." }, { 4, "o.o.o.o.o.o." } };
            s.compound.fill      = { { 0, "x..x..x....." }, { 1, "........xxxx" }, { 2, "x...x......." } };
        }
        {
            auto& s = add ("house", "House",
                           "Four on the floor with off-beat open hats",
                           124, 0.0f, false, 0.05f);
            s.fourBeat.groove    = { { 0, "x...x...x...x..." }, { 3, "....x.......x..." }, { 4, "xx..xx..xx..xx.." }, { 5, "..x...x...x...x." } };
            // Lane 4 fills in the sixteenths but still rests on steps 2, 6, 10 and 14, which
            // belong to lane 5.
            s.fourBeat.variation = { { 0, "x...x...x...x..." }, { 3, "....x.......x..." }, { 4, "xx.xxx.xxx.xxx.x" }, { 5, "..x...x...x...x." } };
            // The roll in lane 1 grows over the second half of the bar: three hits at 72, four at
            // 100 and a final one at 124.
            s.fourBeat.fill      = { { 0, "x...x...x...x..." }, { 1, "........oooxxxxX" }, { 3, "....x..........." } };
            s.threeBeat.groove    = { { 0, "x...x...x..." }, { 3, "....x......." }, { 4, "xx..xx..xx.." }, { 5, "..x...x...x." } };
            s.threeBeat.variation = { { 0, "x...x...x..." }, { 3, "....x......." }, { 4, "xx.xxx.xxx.x" }, { 5, "..x...x...x." } };
            s.threeBeat.fill      = { { 0, "x...x...x..." }, { 1, "........xxxX" }, { 3, "....x......." } };
            s.compound.groove    = { { 0, "x.....x....." }, { 3, "......x....." }, { 4, "x...x.x...x." }, { 5, "..x.....x..." } };
            s.compound.variation = { { 0, "x.....x....." }, { 2, "...x.....x.." }, { 3, "......x....." }, { 4, "x...x.x...x." }, { 5, "..x.....x..." } };
            s.compound.fill      = { { 0, "x.....x....." }, { 1, "......ooxxxX" }, { 3, "......x....." } };
        }
        {
            // The humanize of 0.3 is the largest in the table, and the swing of 0.5 applies to
            // sixteenths because swingEighths is false.
            auto& s = add ("lofi", "Lo-fi",
                           "Dusty, swung and a little late",
                           80, 0.5f, false, 0.3f);
            s.fourBeat.groove    = { { 0, "x.......x.x....." }, { 1, "....x.......x..." }, { 4, "o.o.o.o.o.o.o.o." } };
            s.fourBeat.variation = { { 0, "x.....x...x...x." }, { 1, "....x.......x..." }, { 4, "o.o.o.ooo.o.o.o." } };
            s.fourBeat.fill      = { { 0, "x.......x......." }, { 1, "....x.......x.xo" }, { 4, "o.o.o.o.o.o....." } };
            s.threeBeat.groove    = { { 0, "x.......x..." }, { 1, "....x......." }, { 4, "o.o.o.o.o.o." } };
            s.threeBeat.variation = { { 0, "x.....x...x." }, { 1, "....x......." }, { 4, "o.o.o.ooo.o." } };
            s.threeBeat.fill      = { { 0, "x..........." }, { 1, "....x...x.xo" }, { 4, "o.o.o.o....." } };
            s.compound.groove    = { { 0, "x.......x..." }, { 1, "......x....." }, { 4, "o.o.o.o.o.o." } };
            s.compound.variation = { { 0, "x...x.....x." }, { 1, "......x....." }, { 4, "o.o.o.ooo.o." } };
            s.compound.fill      = { { 0, "x..........." }, { 1, "......x...xo" }, { 4, "o.o.o.o....." } };
        }

            return styles;
        }

        // Returns a reference into the given sections, so it must not outlive the style. Groove
        // leaves the switch and is returned below, which also gives a value outside the enum a
        // defined result.
        const DrumStyle::LaneSteps& sectionSteps (const DrumStyle::Sections& sections, Section section)
        {
            switch (section)
            {
                case Section::variation: return sections.variation;
                case Section::fill:      return sections.fill;
                case Section::groove:    break;
            }

            return sections.groove;
        }

        // Builds one bar without swing or humanize; sectionPattern adds those later. The lane and
        // step limits are left to setVelocity, which ignores a position outside the pattern.
        DrumPattern stepsToPattern (const DrumStyle::LaneSteps& steps, int beats, int stepsPerBeat, int beatUnit)
        {
            DrumPattern pattern (beats, stepsPerBeat, 1, beatUnit);

            for (const auto& [lane, text] : steps)
            {
                // The shorter of text and bar decides, so extra characters are dropped and steps
                // after a short text stay unset.
                const auto count = juce::jmin (text.length(), pattern.stepCount());

                for (int i = 0; i < count; ++i)
                    pattern.setVelocity (lane, i, velocityForStep (text[i]));
            }

            return pattern;
        }

        // Rests are copied as well as hits, in all lanes, so the target range is replaced and not
        // mixed with what was there. The builders rely on this when they lay a fill over a groove.
        // Reading past the end of the source gives 0, and writing past the end of the target does
        // nothing.
        void copySteps (const DrumPattern& source, int sourceStep, DrumPattern& dest, int destStep, int count)
        {
            for (int lane = 0; lane < numLanes; ++lane)
                for (int i = 0; i < count; ++i)
                    dest.setVelocity (lane, destStep + i, source.velocity (lane, sourceStep + i));
        }

        // Eighth-note groups of a compound bar: 2s, with a 3 where 3 or 5 eighths remain, reversed.
        std::vector<int> compoundGroups (int eighths)
        {
            std::vector<int> groups;

            // Seven eighths give 2, then 3 because 5 remain, then 2. Five give 3 and then 2. An
            // even count gives 2s alone.
            for (int remaining = eighths; remaining > 0;)
            {
                // The outer jmin matters for a bar of a single eighth, which would otherwise get a
                // group of 2 and run past the bar.
                const auto group = juce::jmin (remaining, (remaining == 3 || remaining == 5) ? 3 : 2);
                groups.push_back (group);
                remaining -= group;
            }

            // Moves the 3 to the end of a five-eighth bar (2, 3). For seven the order reads the
            // same both ways, and for eleven it becomes 2, 3, 2, 2, 2.
            std::reverse (groups.begin(), groups.end());
            return groups;
        }

        // Generates a compound bar by rule for lengths that can't be spliced from the 6/8 strings,
        // such as 5, 7 or 8 eighths. Of the style's strings it reads just the compound groove, and
        // only to find which lanes carry the back beat and the pulse.
        DrumPattern oddCompoundSection (const DrumStyle& style, Section section, int eighths)
        {
            DrumPattern result (eighths, 2, 1, 8);
            const auto groove = stepsToPattern (style.compound.groove, 6, 2, 8);

            // Step 6 starts the second half of the 6/8 groove. A snare hit there wins over a rim
            // hit, and clap is the fallback when neither lane has one.
            const int backBeat = groove.velocity (snare, 6) > 0 ? snare
                               : groove.velocity (rim, 6) > 0   ? rim
                                                                : clap;
            const int hat = groove.velocity (ride, 0) > 0 ? ride : closedHat;

            const auto groups = compoundGroups (eighths);
            // Start of the current group in eighths. With two steps per eighth, 2 * p is the
            // matching step.
            int p = 0;

            for (size_t g = 0; g < groups.size(); ++g)
            {
                const auto length = groups[g];
                const bool first = g == 0;
                const bool last = g + 1 == groups.size();

                // The test for the first group has to come before the one for the last: a bar of
                // one or two eighths has a single group that is both, and it should start with the
                // kick. Seven eighths, grouped 2, 3, 2, get the kick on step 0, a middle hit on
                // step 4 and the full back beat on step 10. The middle hit is a kick of 90 in a
                // variation, otherwise a soft back beat of 72.
                if (first)                              result.setVelocity (kick, 2 * p, 100);
                else if (last)                          result.setVelocity (backBeat, 2 * p, 100);
                else if (section == Section::variation) result.setVelocity (kick, 2 * p, 90);
                else                                    result.setVelocity (backBeat, 2 * p, 72);

                // One hit per eighth, with 90 at the start of a group and 70 inside it, which
                // makes the grouping audible.
                for (int k = 0; k < length; ++k)
                    result.setVelocity (hat, 2 * (p + k), k == 0 ? 90 : 70);

                // The roll fills the last group in sixteenths, alternating snare and low tom. A
                // group of two gives 80, 88, 96, 104; the group of three in a five-eighth bar
                // climbs to 120, still below the limit of 127. It comes after the back beat, so a
                // snare back beat of 100 on the group's first step is replaced by the opening 80.
                if (last && section == Section::fill)
                    for (int k = 0; k < 2 * length; ++k)
                        result.setVelocity ((k % 2 == 0) ? snare : lowTom, 2 * p + k, 80 + 8 * k);

                p += length;
            }

            return result;
        }

        // Expects n in 1..16, as clamped by sectionPattern. Lengths of 3, 9 and 12 are spliced
        // from halves of the 6/8 bar, six steps each, and 6 is used as written.
        DrumPattern compoundSection (const DrumStyle& style, Section section, int n)
        {
            const auto s = stepsToPattern (sectionSteps (style.compound, section), 6, 2, 8);
            const auto g = stepsToPattern (style.compound.groove, 6, 2, 8);
            const bool fill = section == Section::fill;

            if (n == 6)
                return s;

            DrumPattern result (n, 2, 1, 8);

            switch (n)
            {
                // Half a bar is enough. A fill keeps its second half, steps 6 to 11, so that its
                // ending survives; the other sections keep their opening.
                case 3:
                    copySteps (s, fill ? 6 : 0, result, 0, 6);
                    return result;

                case 9:
                    // The groove's first half leads into the second half of the fill, played twice
                    // on steps 6 to 11 and 12 to 17.
                    if (fill)
                    {
                        copySteps (g, 0, result, 0, 6);
                        copySteps (s, 6, result, 6, 6);
                        copySteps (s, 6, result, 12, 6);
                    }
                    else
                    {
                        // The section's own halves frame the groove's opening half, so a variation
                        // still starts and ends with its own steps.
                        copySteps (s, 0, result, 0, 6);
                        copySteps (g, 0, result, 6, 6);
                        copySteps (s, 6, result, 12, 6);
                    }
                    return result;

                // Two 6/8 bars in a row, with the groove first, so a variation or fill is confined
                // to the second twelve steps.
                case 12:
                    copySteps (g, 0, result, 0, 12);
                    copySteps (s, 0, result, 12, 12);
                    return result;

                default:
                    return oddCompoundSection (style, section, n);
            }
        }

        // Expects n in 1..16. Four and three beats have strings of their own, shorter bars are cut
        // from the four-beat section, and longer ones are extended with beats of the three-beat
        // groove.
        DrumPattern simpleSection (const DrumStyle& style, Section section, int n)
        {
            const auto s = stepsToPattern (sectionSteps (style.fourBeat, section), 4, 4, 4);
            const bool fill = section == Section::fill;

            if (n == 4)
                return s;

            if (n == 3)
                return stepsToPattern (sectionSteps (style.threeBeat, section), 3, 4, 4);

            DrumPattern result (n, 4, 1, 4);

            // A fill is cut from its end: two beats take steps 8 to 15, one beat takes steps 12 to
            // 15. Other sections are cut from their start.
            if (n < 3)
            {
                copySteps (s, fill ? 16 - 4 * n : 0, result, 0, 4 * n);
                return result;
            }

            const auto g3 = stepsToPattern (style.threeBeat.groove, 3, 4, 4);
            // A fill starts from the plain groove here, because its own steps are laid over the
            // end of the bar further down.
            copySteps (fill ? stepsToPattern (style.fourBeat.groove, 4, 4, 4) : s, 0, result, 0, 16);

            // One beat per pass from beat 5 on, cycling through the three beats of the groove.
            // Seven beats copy beats 0, 1 and 2 to steps 16, 20 and 24; an eighth beat takes beat
            // 0 again at step 28.
            for (int k = 0; k <= n - 5; ++k)
                copySteps (g3, 4 * (k % 3), result, 16 + 4 * k, 4);

            // Must follow the loop, since it overwrites the last four beats, added ones included.
            // In seven beats the fill covers steps 12 to 27; in five it leaves just the first beat
            // of groove.
            if (fill)
                copySteps (s, 0, result, 4 * n - 16, 16);

            return result;
        }

        DrumPattern sectionPattern (const DrumStyle& style, Section section, int beats, int beatUnit)
        {
            // The builders index and loop with n unchecked, so the limit is applied before either
            // is called. A beat unit other than 8 is handled as a quarter-note meter.
            const auto n = juce::jlimit (1, 16, beats);
            auto result = beatUnit == 8 ? compoundSection (style, section, n)
                                        : simpleSection (style, section, n);

            // The builders produce steps alone, so the feel of the style is added here for all of
            // their return paths. Compound bars stay unswung.
            result.swing = result.beatUnit == 8 ? 0.0f : style.swing;
            result.swingEighths = style.swingEighths;
            result.humanize = style.humanize;
            return result;
        }
    }

    // The local static is initialised once even when several threads call first. The list never
    // changes afterwards, so references and pointers into it stay valid until the program ends.
    const std::vector<DrumStyle>& allStyles()
    {
        static const std::vector<DrumStyle> styles = makeStyles();
        return styles;
    }

    // Points into the shared list, so the caller must not delete it.
    const DrumStyle* findStyle (const juce::String& id)
    {
        for (const auto& style : allStyles())
            if (style.id == id)
                return &style;

        return nullptr;
    }

    DrumPattern patternForStyle (const DrumStyle& style, int bars, int beatsPerBar, int beatUnit)
    {
        const auto n = juce::jlimit (1, 64, bars);
        // The beat count is passed on unclamped, because sectionPattern limits it in the same way
        // for all three sections.
        const auto groove = sectionPattern (style, Section::groove, beatsPerBar, beatUnit);

        if (n == 1)
            return groove;

        const auto variation = sectionPattern (style, Section::variation, beatsPerBar, beatUnit);
        const auto fill = sectionPattern (style, Section::fill, beatsPerBar, beatUnit);

        // Gives the pattern its full length; the loop then writes the bars one by one.
        auto result = groove.withBars (n);
        // Taken from the finished groove and not from beatsPerBar, which may have been out of
        // range. Variation and fill are built for the same meter, so the count fits them too.
        const auto barSteps = groove.stepCount();

        for (int i = 0; i < n; ++i)
        {
            // The last bar is tested first, so the fill wins when both rules match: in three bars,
            // bar index 2 is the fill. Eight bars have the variation at indexes 2 and 6 and the
            // fill at 7.
            const auto& source = i == n - 1 ? fill : (i % 4 == 2 ? variation : groove);
            copySteps (source, 0, result, i * barSteps, barSteps);
        }

        return result;
    }
}
