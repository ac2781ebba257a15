/*
 * Holds the effect catalogue to a text table of its effects, parameters, presets and chains, and
 * checks the rules that its content and lookups keep. The table is parsed into the same record
 * types the catalogue uses, so both sides can be compared field by field and by position. Further
 * tests cover the grouping by category, exact id lookup, tempo divisions, slider ranges and the
 * spec builders. Several of them rely on the catalogue being one shared object whose records keep
 * their addresses, and the last one has two threads ask for it at the same moment.
 */
#include <gtest/gtest.h>

#include "effects/ChainPresets.h"
#include "effects/CoreDefinitions.h"
#include "effects/DefinitionBuilders.h"
#include "effects/Dsp.h"
#include "effects/EffectCatalogue.h"
#include "effects/ExtendedDefinitions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using namespace qm;

namespace
{

// Every definition, parameter, preset and chain as the program must ship them, in definition order
// (core set, then extended set). A choice lists its names, or SYNC for the tempo-sync divisions.
const char* const expectedCatalogue = R"(
effect reverb | Reverb | Space | Room, plate and hall sounds
  number size | Size | 0 | 100 | 50 | % | 0
  number decay | Decay | 0.2 | 12 | 1.8 | s | 2
  number damping | Damping | 0 | 100 | 40 | % | 0
  number predelay | Pre-delay | 0 | 200 | 10 | ms | 40
  number width | Width | 0 | 100 | 100 | % | 0
  number lowcut | Low cut | 20 | 1000 | 150 | Hz | 200
  number mix | Mix | 0 | 100 | 25 | % | 0
  preset Room | size=30; decay=0.8; damping=50; predelay=5; mix=20
  preset Vocal Plate | size=50; decay=1.5; damping=55; predelay=30; lowcut=250; mix=13
  preset Karaoke Plate | size=60; decay=2; damping=50; predelay=35; lowcut=250; mix=22
  preset Hall | size=85; decay=3.5; damping=40; predelay=30; mix=25
  preset Chamber | size=55; decay=1.6; damping=45; predelay=15; mix=22
  preset Ambience | size=20; decay=0.5; damping=60; predelay=0; mix=18
effect delay | Delay / Echo | Space | Tempo-synced echoes
  choice sync | Sync | 3 | SYNC
  number time | Time | 1 | 2000 | 375 | ms | 300
  number feedback | Feedback | 0 | 95 | 30 | % | 0
  number lowcut | Low cut | 20 | 2000 | 120 | Hz | 300
  number highcut | High cut | 1000 | 20000 | 8000 | Hz | 6000
  choice pingpong | Ping-pong | 0 | Off; On
  number mix | Mix | 0 | 100 | 25 | % | 0
  preset Slapback | sync=0; time=110; feedback=5; mix=30
  preset Quarter | sync=3; feedback=30; mix=25
  preset Dotted Eighth | sync=7; feedback=35; mix=25
  preset Karaoke Echo | sync=0; time=320; feedback=22; lowcut=300; highcut=5000; mix=12
  preset Long Ambient | sync=2; feedback=55; highcut=4000; mix=20
effect eq | EQ | Tone | Four bands plus low and high cut
  number lowcut | Low cut | 20 | 1000 | 20 | Hz | 120
  number b1freq | Low freq | 30 | 500 | 100 | Hz | 120
  number b1gain | Low | -18 | 18 | 0 | dB | 0
  number b1q | Low Q | 0.3 | 8 | 0.8 |  | 1.4
  number b2freq | Low-mid freq | 100 | 3000 | 500 | Hz | 600
  number b2gain | Low-mid | -18 | 18 | 0 | dB | 0
  number b2q | Low-mid Q | 0.3 | 8 | 1 |  | 1.4
  number b3freq | High-mid freq | 500 | 10000 | 2500 | Hz | 2500
  number b3gain | High-mid | -18 | 18 | 0 | dB | 0
  number b3q | High-mid Q | 0.3 | 8 | 1 |  | 1.4
  number b4freq | High freq | 2000 | 20000 | 8000 | Hz | 8000
  number b4gain | High | -18 | 18 | 0 | dB | 0
  number b4q | High Q | 0.3 | 8 | 0.8 |  | 1.4
  number highcut | High cut | 2000 | 20000 | 20000 | Hz | 8000
  preset Vocal Presence | lowcut=90; b2freq=300; b2gain=-2; b3freq=3500; b3gain=3; b4gain=2
  preset Guitar Clarity | lowcut=80; b2freq=400; b2gain=-3; b3freq=2500; b3gain=2
  preset Bass Tighten | lowcut=35; b1freq=80; b1gain=2; b2freq=250; b2gain=-3
  preset Air Lift | b4freq=12000; b4gain=4
  preset Telephone | lowcut=400; highcut=3500; b3freq=1500; b3gain=4
effect compressor | Compressor | Dynamics | Evens out levels
  number threshold | Threshold | -60 | 0 | -18 | dB | 0
  number ratio | Ratio | 1 | 20 | 3 | :1 | 4
  number attack | Attack | 0.1 | 100 | 10 | ms | 10
  number release | Release | 10 | 1000 | 120 | ms | 150
  number knee | Knee | 0 | 12 | 6 | dB | 0
  number makeup | Makeup | 0 | 24 | 0 | dB | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Gentle Glue | threshold=-14; ratio=2; attack=30; release=200; knee=6; makeup=2
  preset Vocal Leveler | threshold=-18; ratio=3; attack=5; release=120; knee=6; makeup=4
  preset Karaoke Leveler | threshold=-28; ratio=4; attack=3; release=140; knee=8; makeup=10
  preset Punchy Drums | threshold=-16; ratio=4; attack=25; release=80; makeup=3
  preset Bass Squash | threshold=-20; ratio=6; attack=5; release=150; makeup=5
effect limiter | Limiter | Dynamics | Stops peaks going over a ceiling
  number ceiling | Ceiling | -12 | 0 | -1 | dB | 0
  number release | Release | 10 | 1000 | 100 | ms | 100
  number gain | Input gain | 0 | 24 | 0 | dB | 0
  preset Master | ceiling=-1; release=100; gain=0
  preset Loud Master | ceiling=-1; release=60; gain=6
effect gate | Noise Gate | Dynamics | Silences hiss and hum between notes
  number threshold | Threshold | -80 | 0 | -50 | dB | 0
  number range | Range | -80 | 0 | -80 | dB | 0
  number attack | Attack | 0.1 | 50 | 1 | ms | 5
  number hold | Hold | 0 | 500 | 50 | ms | 80
  number release | Release | 5 | 2000 | 150 | ms | 200
  preset Guitar | threshold=-55; hold=30; release=120
  preset Tight Drums | threshold=-35; hold=10; release=60
  preset Vocal | threshold=-50; range=-20; hold=80; release=250
effect deesser | De-esser | Dynamics | Tames harsh S sounds
  number frequency | Frequency | 3000 | 12000 | 6500 | Hz | 6000
  number threshold | Threshold | -60 | 0 | -30 | dB | 0
  number amount | Amount | 0 | 24 | 8 | dB | 0
  preset Soft | threshold=-28; amount=6
  preset Strong | threshold=-34; amount=12
effect chorus | Chorus | Modulation | Thickens and widens
  number rate | Rate | 0.05 | 5 | 0.6 | Hz | 0.8
  number depth | Depth | 0 | 100 | 30 | % | 0
  number delay | Delay | 2 | 30 | 8 | ms | 0
  number feedback | Feedback | -90 | 90 | 0 | % | 0
  number mix | Mix | 0 | 100 | 40 | % | 0
  preset Subtle Doubler | rate=0.3; depth=15; delay=12; mix=30
  preset Lush | rate=0.8; depth=55; delay=8; mix=50
effect overdrive | Overdrive | Drive & Amp | Warm pedal-style drive
  number drive | Drive | 0 | 100 | 40 | % | 0
  number tone | Tone | 0 | 100 | 50 | % | 0
  number level | Level | -24 | 12 | 0 | dB | 0
  preset Light Crunch | drive=25; tone=55; level=-3
  preset Classic Drive | drive=60; tone=50; level=-6
effect amp | Amp + Cabinet | Drive & Amp | Guitar and bass amp with speaker cabinet
  number gain | Gain | 0 | 100 | 40 | % | 0
  number bass | Bass | 0 | 10 | 5 |  | 0
  number mid | Mid | 0 | 10 | 5 |  | 0
  number treble | Treble | 0 | 10 | 5 |  | 0
  number presence | Presence | 0 | 10 | 5 |  | 0
  number master | Master | -24 | 12 | -6 | dB | 0
  choice cabinet | Cabinet | 0 | Open 1x12; Closed 4x12; Bass 1x15; Off
  preset Clean | gain=15; treble=6; master=-3; cabinet=0
  preset Crunch | gain=50; mid=6; treble=6; master=-8; cabinet=1
  preset Lead | gain=80; bass=6; mid=7; treble=6; presence=6; master=-12; cabinet=1
  preset Bass Amp | gain=30; bass=7; mid=4; treble=4; master=-4; cabinet=2
effect tape | Tape Saturation | Drive & Amp | Warmth and glue of analog tape
  number drive | Drive | 0 | 100 | 30 | % | 0
  number warmth | Warmth | 0 | 100 | 40 | % | 0
  number wow | Wow | 0 | 100 | 10 | % | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Warm Tape | drive=35; warmth=50; wow=10
effect utility | Utility | Pitch & Utility | Gain, polarity, mono and width
  number gain | Gain | -24 | 24 | 0 | dB | 0
  choice polarity | Polarity | 0 | Normal; Inverted
  choice mono | Mono | 0 | Off; On
  number width | Width | 0 | 200 | 100 | % | 0
  preset Utility | 
effect convolution | Convolution Reverb | Space | Real-space reverb from impulse responses
  choice impulse | Space | 1 | Small Room; Medium Room; Large Hall; Plate; Spring
  number predelay | Pre-delay | 0 | 200 | 0 | ms | 40
  number lowcut | Low cut | 20 | 1000 | 100 | Hz | 200
  number highcut | High cut | 2000 | 20000 | 12000 | Hz | 8000
  number mix | Mix | 0 | 100 | 30 | % | 0
  preset Small Room | impulse=0; mix=25
  preset Big Hall | impulse=2; predelay=20; mix=30
effect pingpong | Ping-Pong Delay | Space | Echoes bouncing left and right
  choice sync | Sync | 4 | SYNC
  number time | Time | 1 | 2000 | 300 | ms | 300
  number feedback | Feedback | 0 | 95 | 40 | % | 0
  number spread | Spread | 0 | 100 | 100 | % | 0
  number tone | Tone | 1000 | 20000 | 6000 | Hz | 5000
  number mix | Mix | 0 | 100 | 25 | % | 0
  preset Wide | sync=3; feedback=40; spread=100
  preset Eighth | sync=4; feedback=35
effect tapeecho | Tape Echo | Space | Warm, wobbly echoes like a tape machine
  choice sync | Sync | 0 | SYNC
  number time | Time | 20 | 1500 | 350 | ms | 300
  number feedback | Feedback | 0 | 95 | 45 | % | 0
  number wow | Wow | 0 | 100 | 20 | % | 0
  number flutter | Flutter | 0 | 100 | 15 | % | 0
  number saturation | Saturation | 0 | 100 | 30 | % | 0
  number tone | Tone | 1000 | 12000 | 3500 | Hz | 3500
  number mix | Mix | 0 | 100 | 30 | % | 0
  preset Vintage | time=320; feedback=40; wow=20; saturation=30
  preset Dub | sync=7; feedback=70; tone=2500; saturation=50; mix=35
effect tilt | Tilt EQ | Tone | One knob from darker to brighter
  number tilt | Tilt | -6 | 6 | 0 | dB | 0
  number pivot | Pivot | 200 | 5000 | 1000 | Hz | 1000
  preset Warmer | tilt=-2
  preset Brighter | tilt=2
effect filter | Filter | Tone | Low, high or band-pass with an optional sweep
  choice type | Type | 0 | Low-pass; High-pass; Band-pass
  number cutoff | Cutoff | 20 | 20000 | 2000 | Hz | 1000
  number resonance | Resonance | 0 | 100 | 20 | % | 0
  choice lfoSync | Sweep sync | 0 | SYNC
  number lfoRate | Sweep rate | 0.05 | 10 | 0.5 | Hz | 1
  number lfoDepth | Sweep depth | 0 | 100 | 0 | % | 0
  preset Low-pass Sweep | type=0; cutoff=800; resonance=40; lfoSync=2; lfoDepth=60
  preset High-pass Clean-up | type=1; cutoff=120; resonance=0
effect autowah | Auto-Wah | Tone | A wah that follows how hard you play
  number sensitivity | Sensitivity | 0 | 100 | 50 | % | 0
  number low | Low | 100 | 1000 | 300 | Hz | 300
  number high | High | 500 | 5000 | 2500 | Hz | 2000
  number resonance | Resonance | 0 | 100 | 60 | % | 0
  number attack | Attack | 1 | 100 | 5 | ms | 10
  number release | Release | 10 | 500 | 80 | ms | 100
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Funk Wah | sensitivity=60; resonance=70
  preset Quack | sensitivity=80; resonance=85; low=400; high=3000
effect transient | Transient Shaper | Dynamics | More or less punch on each hit
  number attack | Attack | -100 | 100 | 40 | % | 0
  number sustain | Sustain | -100 | 100 | 0 | % | 0
  number output | Output | -24 | 12 | 0 | dB | 0
  preset More Attack | attack=60
  preset Softer Hits | attack=-50; sustain=20
effect multiband | Multiband Compressor | Dynamics | Separate control of lows, mids and highs
  number lowXover | Low/mid | 60 | 1000 | 200 | Hz | 200
  number highXover | Mid/high | 1000 | 12000 | 3000 | Hz | 3000
  number lowThresh | Low threshold | -60 | 0 | -24 | dB | 0
  number lowRatio | Low ratio | 1 | 10 | 2 | :1 | 0
  number lowGain | Low gain | -12 | 12 | 0 | dB | 0
  number midThresh | Mid threshold | -60 | 0 | -24 | dB | 0
  number midRatio | Mid ratio | 1 | 10 | 2 | :1 | 0
  number midGain | Mid gain | -12 | 12 | 0 | dB | 0
  number highThresh | High threshold | -60 | 0 | -24 | dB | 0
  number highRatio | High ratio | 1 | 10 | 2 | :1 | 0
  number highGain | High gain | -12 | 12 | 0 | dB | 0
  number attack | Attack | 1 | 100 | 10 | ms | 10
  number release | Release | 20 | 1000 | 150 | ms | 150
  preset Master Polish | lowThresh=-20; lowRatio=2; midThresh=-18; midRatio=1.8; highThresh=-22; highRatio=2; highGain=1
effect flanger | Flanger | Modulation | Jet-plane sweep
  number rate | Rate | 0.02 | 5 | 0.25 | Hz | 0.5
  number depth | Depth | 0 | 100 | 60 | % | 0
  number delay | Delay | 0.1 | 10 | 2 | ms | 0
  number feedback | Feedback | -95 | 95 | 50 | % | 0
  number mix | Mix | 0 | 100 | 50 | % | 0
  preset Jet | rate=0.15; depth=90; feedback=75
  preset Subtle | rate=0.3; depth=30; feedback=20; mix=35
effect phaser | Phaser | Modulation | Swirling phase sweep
  number rate | Rate | 0.02 | 5 | 0.4 | Hz | 0.5
  number depth | Depth | 0 | 100 | 60 | % | 0
  number centre | Centre | 200 | 2000 | 800 | Hz | 700
  number feedback | Feedback | -95 | 95 | 40 | % | 0
  number mix | Mix | 0 | 100 | 50 | % | 0
  preset Slow Swirl | rate=0.15; depth=70
  preset Fast | rate=2.5; depth=50; feedback=20
effect tremolo | Tremolo | Modulation | Pulsing volume
  choice sync | Sync | 0 | SYNC
  number rate | Rate | 0.5 | 15 | 5 | Hz | 4
  number depth | Depth | 0 | 100 | 50 | % | 0
  choice shape | Shape | 0 | Sine; Triangle; Square
  number stereo | Stereo | 0 | 180 | 0 | deg | 0
  preset Surf | rate=6; depth=60; shape=0
  preset Chop | sync=5; depth=100; shape=2
effect vibrato | Vibrato | Modulation | Wavering pitch
  number rate | Rate | 0.5 | 10 | 5 | Hz | 4
  number depth | Depth | 0 | 100 | 30 | % | 0
  preset Warble | rate=4; depth=40
effect rotary | Rotary Speaker | Modulation | Spinning organ speaker
  choice speed | Speed | 0 | Slow; Fast
  number accel | Spin-up | 0.2 | 5 | 1 | s | 0
  number drive | Drive | 0 | 100 | 20 | % | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Slow | speed=0
  preset Fast | speed=1
effect widener | Stereo Widener | Modulation | Wider stereo image
  number width | Width | 0 | 200 | 150 | % | 0
  number haas | Haas delay | 0 | 30 | 0 | ms | 0
  number lowMono | Mono below | 20 | 500 | 120 | Hz | 120
  preset Wide Vocals | width=160; haas=8
effect distortion | Distortion / Fuzz | Drive & Amp | From gritty to fuzzy
  choice type | Type | 0 | Distortion; Fuzz
  number drive | Drive | 0 | 100 | 60 | % | 0
  number tone | Tone | 0 | 100 | 50 | % | 0
  number level | Level | -24 | 12 | -6 | dB | 0
  preset Fuzz | type=1; drive=80
  preset Heavy | type=0; drive=85; tone=45
effect bitcrusher | Bitcrusher | Drive & Amp | Lo-fi digital crunch
  number bits | Bits | 1 | 16 | 8 |  | 0
  number downsample | Downsample | 1 | 32 | 4 | x | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Lo-fi | bits=12; downsample=3; mix=60
  preset 8-bit | bits=8; downsample=6
effect denoise | Noise Reduction | Dynamics | Removes steady hiss, hum and room noise
  number reduction | Reduction | 0 | 40 | 18 | dB | 0
  number sensitivity | Sensitivity | 0 | 100 | 50 | % | 0
  preset Gentle | reduction=10; sensitivity=35
  preset Hiss and Hum | reduction=18; sensitivity=55
  preset Strong | reduction=30; sensitivity=80
effect pitch | Pitch Shifter | Pitch & Utility | Shift pitch without changing speed
  number semitones | Semitones | -24 | 24 | 0 | st | 0
  number cents | Cents | -100 | 100 | 0 | ct | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Octave Down | semitones=-12
  preset Fifth Up | semitones=7; mix=50
effect autotune | Auto-Tune | Pitch & Utility | Pulls the voice onto the notes of a key, from natural to robotic
  choice key | Key | 0 | C; C#; D; D#; E; F; F#; G; G#; A; A#; B
  choice scale | Scale | 0 | Chromatic; Major; Minor
  number retune | Retune speed | 0 | 400 | 40 | ms | 60
  number amount | Amount | 0 | 100 | 100 | % | 0
  number mix | Mix | 0 | 100 | 100 | % | 0
  preset Natural | retune=60; amount=90
  preset Pop | retune=20; amount=100
  preset Hard Tune | retune=0; amount=100
  preset Gentle | retune=150; amount=70
chain Vocal | Gate, de-ess, level, presence and a plate | gate=Vocal; deesser=Soft; compressor=Vocal Leveler; eq=Vocal Presence; reverb=Vocal Plate
chain Karaoke Voice | Levelled and lifted, with a plate and a soft echo (nothing that delays what you hear) | gate=Vocal; compressor=Karaoke Leveler; deesser=Soft; eq=Vocal Presence; reverb=Karaoke Plate; delay=Karaoke Echo
chain Acoustic Guitar | Clarity, gentle glue and a room | eq=Guitar Clarity; compressor=Gentle Glue; reverb=Room
chain Electric Clean | Clean amp, chorus and slapback | gate=Guitar; amp=Clean; chorus=Subtle Doubler; delay=Slapback
chain Electric Crunch | Drive into a crunchy amp with echo | gate=Guitar; overdrive=Light Crunch; amp=Crunch; delay=Quarter
chain Bass DI | Even, tight and warm | compressor=Bass Squash; eq=Bass Tighten; tape=Warm Tape
chain Master Bus | Air, polish and a safe ceiling | eq=Air Lift; multiband=Master Polish; limiter=Master
)";

// The parsed table. Both lists keep the order of the text, which matters because the definitions
// and chains are compared by index.
struct Expected
{
    std::vector<EffectDef> effects;
    std::vector<EffectChain> chains;
};

// Splits at each separator character and trims the parts. Empty parts between separators are kept,
// so a parameter without a suffix still has its centre at index 6. An empty text gives no parts at
// all, which is how the preset "Utility", with nothing after its bar, ends up with an empty value
// list.
juce::StringArray fields (const juce::String& text, const char* separator)
{
    juce::StringArray parts;
    parts.addTokens (text, separator, "");
    parts.trim();
    return parts;
}

// Turns the table into records, one line at a time. The first word of a line picks the record type
// and the rest is split at the bars. Parameter and preset lines go to the effect added last, so an
// effect line has to come before them; with no effect yet, back() would be called on an empty
// vector.
Expected parseExpected()
{
    Expected expected;

    for (auto line : juce::StringArray::fromLines (expectedCatalogue))
    {
        line = line.trim();
        if (line.isEmpty())
            continue;

        // For "number mix | Mix | 0 | 100 | 25 | % | 0" the keyword is "number" and f holds "mix",
        // "Mix", "0", "100", "25", "%" and "0". The id needs no bar in front of it because the
        // first space has already cut off the keyword.
        const auto keyword = line.upToFirstOccurrenceOf (" ", false, false);
        const auto f = fields (line.fromFirstOccurrenceOf (" ", false, false), "|");

        if (keyword == "effect")
        {
            // The table has no column for the processor factory, so it stays unset here and
            // expectSameDefinition checks it on the actual record alone.
            EffectDef def;
            def.id = f[0];
            def.name = f[1];
            def.category = f[2];
            def.description = f[3];
            expected.effects.push_back (def);
        }
        else if (keyword == "number")
        {
            // The columns run id, name, minimum, maximum, default, suffix, centre. A column added
            // or moved in the table has to be matched by these indices.
            ParamSpec paramSpec;
            paramSpec.id = f[0];
            paramSpec.name = f[1];
            paramSpec.min = f[2].getFloatValue();
            paramSpec.max = f[3].getFloatValue();
            paramSpec.defaultValue = f[4].getFloatValue();
            paramSpec.suffix = f[5];
            paramSpec.centre = f[6].getFloatValue();
            expected.effects.back().params.push_back (paramSpec);
        }
        else if (keyword == "choice")
        {
            // A choice line gives neither minimum nor centre. Both keep the ParamSpec default of
            // 0, which SpecBuildersFillEveryField checks on a blank spec.
            ParamSpec paramSpec;
            paramSpec.id = f[0];
            paramSpec.name = f[1];
            paramSpec.defaultValue = f[2].getFloatValue();
            // The order of these names is part of the expectation, because a sync value is an
            // index into them: sync=3 means "1/4" and sync=7 means "1/8 dotted".
            paramSpec.choices = f[3] == "SYNC" ? juce::StringArray { "Free", "1/1", "1/2", "1/4", "1/8", "1/16", "1/4 dotted",
                                                                 "1/8 dotted", "1/4 triplet", "1/8 triplet" }
                                          : fields (f[3], ";");
            // The value of a choice is an index, so the maximum is the last index: the ten sync
            // names give 9, and "Off; On" gives 1.
            paramSpec.max = (float) (paramSpec.choices.size() - 1);
            expected.effects.back().params.push_back (paramSpec);
        }
        else if (keyword == "preset")
        {
            // Each pair is cut at its "=" sign, so "size=30; decay=0.8" becomes { size, 30 } and {
            // decay, 0.8 }. The pairs keep their written order, and the comparison later depends
            // on it. Parameters a preset does not mention are not filled in here.
            EffectPreset preset { f[0], {} };
            for (const auto& pair : fields (f[1], ";"))
                preset.values.push_back ({ pair.upToFirstOccurrenceOf ("=", false, false),
                                           pair.fromFirstOccurrenceOf ("=", false, false).getFloatValue() });
            expected.effects.back().presets.push_back (preset);
        }
        else if (keyword == "chain")
        {
            // Chain pairs look like preset pairs, but the right side is the name of a preset and
            // stays text: "gate=Vocal" means the preset "Vocal" of the effect "gate".
            EffectChain chain { f[0], f[1], {} };
            for (const auto& pair : fields (f[2], ";"))
                chain.entries.emplace_back (pair.upToFirstOccurrenceOf ("=", false, false),
                                            pair.fromFirstOccurrenceOf ("=", false, false));
            expected.chains.push_back (chain);
        }
        else
        {
            // A misspelt keyword fails the test but does not stop the parsing, so one run reports
            // every bad line.
            ADD_FAILURE() << "bad expectation line: " << line;
        }
    }

    return expected;
}

// Compares two definitions field by field, with parameters, presets and preset values matched by
// position, so a changed order fails as well as a changed value. The ASSERT lines leave only this
// function, which is why it returns void; the calling test goes on to the next effect. The traces
// add the effect, parameter or preset id or name to each failure message.
void expectSameDefinition (const EffectDef& actual, const EffectDef& expected)
{
    SCOPED_TRACE (expected.id.toStdString());
    EXPECT_EQ (actual.id, expected.id);
    EXPECT_EQ (actual.name, expected.name);
    EXPECT_EQ (actual.category, expected.category);
    EXPECT_EQ (actual.description, expected.description);

    // The sizes must agree before the loop, since it indexes both lists with the expected count.
    ASSERT_EQ (actual.params.size(), expected.params.size());
    for (size_t i = 0; i < expected.params.size(); ++i)
    {
        const auto& a = actual.params[i];
        const auto& e = expected.params[i];
        SCOPED_TRACE (e.id.toStdString());
        EXPECT_EQ (a.id, e.id);
        EXPECT_EQ (a.name, e.name);
        EXPECT_EQ (a.suffix, e.suffix);
        // The expected numbers were parsed from text, so they are compared with a tolerance of a
        // few float steps and not bit for bit.
        EXPECT_FLOAT_EQ (a.min, e.min);
        EXPECT_FLOAT_EQ (a.max, e.max);
        EXPECT_FLOAT_EQ (a.defaultValue, e.defaultValue);
        EXPECT_FLOAT_EQ (a.centre, e.centre);
        EXPECT_EQ (a.choices, e.choices);
    }

    ASSERT_EQ (actual.presets.size(), expected.presets.size());
    for (size_t i = 0; i < expected.presets.size(); ++i)
    {
        const auto& a = actual.presets[i];
        const auto& e = expected.presets[i];
        SCOPED_TRACE (e.name.toStdString());
        EXPECT_EQ (a.name, e.name);
        // A difference in length ends the whole comparison of this effect here, so later presets
        // are not looked at until it is resolved.
        ASSERT_EQ (a.values.size(), e.values.size());
        for (size_t k = 0; k < e.values.size(); ++k)
        {
            EXPECT_EQ (a.values[k].id, e.values[k].id);
            EXPECT_FLOAT_EQ (a.values[k].value, e.values[k].value) << e.values[k].id;
        }
    }

    // A definition without a factory could not create its processor. Only its presence is tested;
    // nothing is created here.
    EXPECT_TRUE (actual.processorFactory);
}

// Finds a parameter through the public lookup and gives back a pointer into the catalogue's own
// record, not a copy. The result is nullptr when either the effect or the parameter is unknown, so
// callers assert on it or pass it to positionOf, which accepts null.
const ParamSpec* findParam (const juce::String& effectId, const juce::String& paramId)
{
    if (const auto* def = effects::findEffect (effectId))
        for (const auto& p : def->params)
            if (p.id == paramId)
                return &p;

    return nullptr;
}

// Gives the slider position of a value, from 0 to 1, under the range built for the parameter. A
// missing parameter gives -1, which no real position can equal, so a comparison with 0.5 fails
// instead of crashing.
float positionOf (const ParamSpec* paramSpec, float value)
{
    return paramSpec != nullptr ? effects::rangeForParam (*paramSpec).convertTo0to1 (value) : -1.0f;
}

} // namespace



// Checks the two definition sets in build order, then the combined catalogue by id, then the
// chains. The table lists the core set first and the extended set after it, so one expected list
// serves both.
TEST (EffectCatalogue, DefinitionSetsAndChainsMatchTheShippedTables)
{
    const auto expected = parseExpected();
    // These counts are asserted first because the loops below index the expected list by the size
    // of the actual sets: 12 core and 19 extended records need exactly 31 entries.
    ASSERT_EQ (expected.effects.size(), 31u);
    ASSERT_EQ (expected.chains.size(), 7u);

    const auto core = effects::coreDefinitions();
    const auto extended = effects::extendedDefinitions();
    ASSERT_EQ (core.size(), 12u);
    ASSERT_EQ (extended.size(), 19u);

    for (size_t i = 0; i < core.size(); ++i)
        expectSameDefinition (core[i], expected.effects[i]);

    // The extended set starts after the 12 core records, so extended[0] is compared with
    // expected.effects[12], which is "convolution".
    for (size_t i = 0; i < extended.size(); ++i)
        expectSameDefinition (extended[i], expected.effects[12 + i]);

    // The catalogue holds the same records, only regrouped.
    for (const auto& e : expected.effects)
    {
        // Looked up by id and not by index, because the catalogue's order differs from the
        // table's: "eq" is third in the table but sixth in the catalogue.
        const auto* def = effects::findEffect (e.id);
        ASSERT_NE (def, nullptr) << e.id;
        expectSameDefinition (*def, e);
    }

    const auto& chains = effects::effectChains();
    ASSERT_EQ (chains.size(), expected.chains.size());
    for (size_t i = 0; i < chains.size(); ++i)
    {
        SCOPED_TRACE (expected.chains[i].name.toStdString());
        EXPECT_EQ (chains[i].name, expected.chains[i].name);
        EXPECT_EQ (chains[i].description, expected.chains[i].description);
        // Compares the effect and preset pairs together with their order, so swapping two effects
        // within a chain fails too.
        EXPECT_EQ (chains[i].entries, expected.chains[i].entries);
    }
}

// Categories follow their display order, and inside a category the build order is kept. In
// "Dynamics" the core effects compressor, limiter, gate and deesser therefore come before
// transient, multiband and denoise from the extended set.
TEST (EffectCatalogue, IsGroupedByCategoryInDisplayOrderKeepingBuildOrder)
{
    // One line per category. A new effect belongs at the end of its category's line if it is built
    // last, and its place also decides which records LookupIsExactAndRecordsStayPut finds at the
    // front, at the back and at index 4.
    const juce::StringArray order {
        "reverb", "delay", "convolution", "pingpong", "tapeecho",
        "eq", "tilt", "filter", "autowah",
        "compressor", "limiter", "gate", "deesser", "transient", "multiband", "denoise",
        "chorus", "flanger", "phaser", "tremolo", "vibrato", "rotary", "widener",
        "overdrive", "amp", "tape", "distortion", "bitcrusher",
        "utility", "pitch", "autotune" };

    const auto& all = effects::allEffects();
    ASSERT_EQ ((int) all.size(), order.size());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ (all[i].id, order[(int) i]) << i;

    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ (effects::effectCategories(),
               (juce::StringArray { "Space", "Tone", "Dynamics", "Modulation", "Drive & Amp", "Pitch & Utility" }));

    // The category position may stay the same or rise from one effect to the next, but not fall.
    // An unknown category has position -1, which is below the starting value of 0 or any later
    // one.
    int lastPosition = 0;
    for (const auto& def : all)
    {
        const int position = effects::effectCategories().indexOf (def.category);
        EXPECT_GE (position, lastPosition) << def.id;
        lastPosition = position;
    }

    // A caller's copy of the categories is its own.
    auto categories = effects::effectCategories();
    categories.set (0, "Changed");
    categories.add ("Extra");
    EXPECT_EQ (effects::effectCategories().size(), 6);
    EXPECT_EQ (effects::effectCategories()[0], "Space");
}

// Checks rules that hold for the content whatever the table says: unique ids, defaults and preset
// values inside their ranges, whole numbers for choices, and chains that name existing presets. A
// mistake made both in the table and in the definitions would pass the comparison test but can
// still fail here.
TEST (EffectCatalogue, ContentKeepsItsInvariants)
{
    const auto categories = effects::effectCategories();
    std::set<juce::String> ids;

    for (const auto& def : effects::allEffects())
    {
        SCOPED_TRACE (def.id.toStdString());
        // insert() reports false in second when the id is already in the set, so the first repeat
        // is caught as it is added.
        EXPECT_TRUE (ids.insert (def.id).second) << "duplicate id";
        EXPECT_EQ (def.id, def.id.toLowerCase());
        EXPECT_TRUE (categories.contains (def.category));

        // The set is made anew for each effect, because parameter ids need to be unique only
        // within one effect; "mix" appears in many of them.
        std::set<juce::String> paramIds;
        for (const auto& p : def.params)
        {
            SCOPED_TRACE (p.id.toStdString());
            EXPECT_TRUE (paramIds.insert (p.id).second) << "duplicate parameter";
            EXPECT_LT (p.min, p.max);
            EXPECT_GE (p.defaultValue, p.min);
            EXPECT_LE (p.defaultValue, p.max);
            // A centre of 0 is left out of the bounds check, since it is also the value of a
            // parameter that asks for no centre, such as reverb's "mix" from 0 to 100. Any other
            // centre has to lie strictly inside the range, or the slider could not have it at mid
            // travel.
            if (p.centre != 0.0f)
            {
                EXPECT_GT (p.centre, p.min);
                EXPECT_LT (p.centre, p.max);
            }
            // A choice stores an index, so its range must run from 0 to the last name in whole
            // steps, with no unit and no centre to bend the scale.
            if (! p.choices.isEmpty())
            {
                EXPECT_GE (p.choices.size(), 2);
                EXPECT_EQ (p.min, 0.0f);
                EXPECT_EQ (p.max, (float) (p.choices.size() - 1));
                EXPECT_EQ (p.defaultValue, std::round (p.defaultValue));
                EXPECT_TRUE (p.suffix.isEmpty());
                EXPECT_EQ (p.centre, 0.0f);
            }
        }

        EXPECT_FALSE (def.presets.empty());
        // Preset names must be unique within an effect because chains refer to a preset by name.
        // Different effects may share one: "Vocal" belongs to the gate, and "Gentle" to both
        // denoise and autotune.
        std::set<juce::String> presetNames;
        for (const auto& preset : def.presets)
        {
            SCOPED_TRACE (preset.name.toStdString());
            EXPECT_TRUE (presetNames.insert (preset.name).second) << "duplicate preset";
            for (const auto& v : preset.values)
            {
                const auto* paramSpec = findParam (def.id, v.id);
                // An unknown parameter id ends the test at once, since the next lines read through
                // the pointer.
                ASSERT_NE (paramSpec, nullptr) << v.id;
                EXPECT_GE (v.value, paramSpec->min) << v.id;
                EXPECT_LE (v.value, paramSpec->max) << v.id;
                if (! paramSpec->choices.isEmpty())
                {
                    EXPECT_EQ (v.value, std::round (v.value)) << v.id;
                }
            }
        }
    }

    EXPECT_EQ (ids.size(), 31u);

    for (const auto& chain : effects::effectChains())
    {
        SCOPED_TRACE (chain.name.toStdString());
        EXPECT_FALSE (chain.entries.empty());
        for (const auto& [effectId, presetName] : chain.entries)
        {
            const auto* def = effects::findEffect (effectId);
            ASSERT_NE (def, nullptr) << effectId;
            // Counting, and not just searching, makes both a missing preset and a doubled one
            // fail: exactly one match is wanted.
            const auto named = std::count_if (def->presets.begin(), def->presets.end(),
                                              [&] (const EffectPreset& p) { return p.name == presetName; });
            EXPECT_EQ (named, 1) << effectId << ": " << presetName;
        }
    }
}

// Pins the lookup to exact ids and the catalogue to fixed addresses. Pointers are compared, not
// contents, so a lookup that returned a copy or a list rebuilt on each call would fail even with
// equal values.
TEST (EffectCatalogue, LookupIsExactAndRecordsStayPut)
{
    const auto* reverb = effects::findEffect ("reverb");
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (reverb->name, "Reverb");
    // "reverb" opens the first category and "autotune" closes the last, so the two lookups must
    // give the very first and last records of the list.
    EXPECT_EQ (reverb, &effects::allEffects().front());
    EXPECT_EQ (effects::findEffect ("autotune"), &effects::allEffects().back());

    // Ids differing in case, prefix or surrounding spaces must find nothing. The prefixed form is
    // what pluginTypeFor returns, so a plugin type cannot stand in for an effect id.
    for (const char* id : { "Reverb", "quillmere.reverb", "", " reverb", "reverb " })
        EXPECT_EQ (effects::findEffect (id), nullptr) << id;

    // Two calls must refer to the same object. Code that holds a pointer from findEffect depends
    // on this.
    EXPECT_EQ (&effects::allEffects(), &effects::allEffects());
    EXPECT_EQ (&effects::effectChains(), &effects::effectChains());
    EXPECT_EQ (&effects::syncDivisionNames(), &effects::syncDivisionNames());
    EXPECT_EQ (effects::findEffect ("tapeecho"), &effects::allEffects()[4]);

    // The plugin type is a fixed prefix plus whatever text is given. There is no check against the
    // catalogue, so an empty or unknown id also gets a type.
    EXPECT_EQ (effects::pluginTypeFor ("reverb"), "quillmere.reverb");
    EXPECT_EQ (effects::pluginTypeFor (""), "quillmere.");
    EXPECT_EQ (effects::pluginTypeFor ("not-an-effect"), "quillmere.not-an-effect");
}

TEST (EffectCatalogue, SyncDivisionsHaveNamesAndBeats)
{
    const auto& names = effects::syncDivisionNames();
    ASSERT_EQ (names.size(), 10);
    EXPECT_EQ (names[0], "Free");
    EXPECT_EQ (names[6], "1/4 dotted");
    EXPECT_EQ (names[9], "1/8 triplet");

    // Lengths are in quarter notes and share their index with the names. A dotted note is 1.5
    // times its plain length and a triplet two thirds of it: "1/8 dotted" is 0.5 * 1.5 = 0.75,
    // "1/8 triplet" is 0.5 * 2 / 3 = 1/3. "Free" has 0 beats because it follows no tempo.
    const double beats[] = { 0.0, 4.0, 2.0, 1.0, 0.5, 0.25, 1.5, 0.75, 2.0 / 3.0, 1.0 / 3.0 };
    for (int i = 0; i < 10; ++i)
        EXPECT_DOUBLE_EQ (effects::syncDivisionBeats[i], beats[i]) << names[i];
}

// A range maps a value to position p^skew, where p is the value's linear share of the range.
// Putting the centre at 0.5 therefore needs skew = log(0.5) / log(p). For the reverb decay, p is
// (2 - 0.2) / (12 - 0.2) = 0.153, which gives a skew of about 0.369.
TEST (EffectCatalogue, RangesSkewSoTheCentreSitsMidTravel)
{
    const auto sync = effects::rangeForParam (*findParam ("delay", "sync"));
    EXPECT_EQ (sync.start, 0.0f);
    EXPECT_EQ (sync.end, 9.0f);
    // A choice moves in whole steps with no skew, so its ten names sit evenly along the slider.
    EXPECT_EQ (sync.interval, 1.0f);
    EXPECT_EQ (sync.skew, 1.0f);
    EXPECT_FALSE (sync.symmetricSkew);

    // Overdrive "level" and transient "output" both run from -24 to 12 with centre 0, so p is 24 /
    // 36 and both skews are about 1.7095; one row spells out the formula and the other the number.
    struct Case { const char* effect; const char* param; float centreValue; float skew; };
    const Case cases[] = {
        { "reverb", "decay", 2.0f, (float) (std::log (0.5) / std::log (1.8 / 11.8)) },
        { "eq", "b1gain", 0.0f, 1.0f },                                  // symmetric about 0: linear
        { "overdrive", "level", 0.0f, (float) (std::log (0.5) / std::log (24.0 / 36.0)) },
        { "transient", "output", 0.0f, 1.7095113f },
        { "filter", "cutoff", 1000.0f, (float) (std::log (0.5) / std::log (980.0 / 19980.0)) },
        { "pitch", "cents", 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto* paramSpec = findParam (c.effect, c.param);
        ASSERT_NE (paramSpec, nullptr) << c.effect << " " << c.param;
        const auto range = effects::rangeForParam (*paramSpec);
        EXPECT_EQ (range.start, paramSpec->min);
        EXPECT_EQ (range.end, paramSpec->max);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_NEAR (range.skew, c.skew, 1e-5f) << c.effect << " " << c.param;
        // Checks the effect of the skew as well as its value: the centre has to land halfway along
        // the slider.
        EXPECT_NEAR (positionOf (paramSpec, c.centreValue), 0.5f, 1e-5f) << c.effect << " " << c.param;
    }

    // A centre of 0 outside the range, or on its edge, leaves it linear.
    EXPECT_EQ (effects::rangeForParam (*findParam ("reverb", "mix")).skew, 1.0f);
    // With the centre on the minimum, p is 0 and the formula would give a skew of 0; with 25 in a
    // range of 10 to 20, p is 1.5 and the skew would be negative. Neither makes a usable scale, so
    // both must stay linear.
    EXPECT_EQ (effects::rangeForParam (effects::numberSpec ("x", "X", 10, 20, 15, "", 10)).skew, 1.0f);
    EXPECT_EQ (effects::rangeForParam (effects::numberSpec ("x", "X", 10, 20, 15, "", 25)).skew, 1.0f);
}

// Each argument is given a value of its own where possible, so two swapped fields would show. The
// arguments follow the column order of the table above.
TEST (EffectCatalogue, SpecBuildersFillEveryField)
{
    const auto number = effects::numberSpec ("time", "Time", 1, 2000, 375, "ms", 300);
    EXPECT_EQ (number.id, "time");
    EXPECT_EQ (number.name, "Time");
    EXPECT_EQ (number.suffix, "ms");
    EXPECT_EQ (number.min, 1.0f);
    EXPECT_EQ (number.max, 2000.0f);
    EXPECT_EQ (number.defaultValue, 375.0f);
    EXPECT_EQ (number.centre, 300.0f);
    EXPECT_TRUE (number.choices.isEmpty());

    // Two names give a range of 0 to 1: choiceSpec works out the maximum itself, and the caller
    // passes only the names and the default index.
    const auto choice = effects::choiceSpec ("mono", "Mono", { "Off", "On" }, 0);
    EXPECT_EQ (choice.id, "mono");
    EXPECT_EQ (choice.name, "Mono");
    EXPECT_EQ (choice.min, 0.0f);
    EXPECT_EQ (choice.max, 1.0f);
    EXPECT_EQ (choice.defaultValue, 0.0f);
    EXPECT_TRUE (choice.suffix.isEmpty());
    EXPECT_EQ (choice.centre, 0.0f);
    EXPECT_EQ (choice.choices, (juce::StringArray { "Off", "On" }));

    // parseExpected relies on these defaults, since it sets neither minimum nor centre for a
    // choice.
    const ParamSpec blank;
    EXPECT_EQ (blank.min, 0.0f);
    EXPECT_EQ (blank.max, 1.0f);
    EXPECT_EQ (blank.defaultValue, 0.0f);
    EXPECT_EQ (blank.centre, 0.0f);
}

// Run alone (as ctest does) this is the catalogue's first use: both threads race to build it.
TEST (EffectCatalogue, ConcurrentFirstUseSharesOneBuild)
{
    // Counts the threads that have started. Both wait on it, so neither can finish its calls
    // before the other has begun.
    std::atomic<int> ready { 0 };
    const std::vector<EffectDef>* seen[2] {};
    const EffectDef* found[2] {};
    const std::vector<EffectChain>* chains[2] {};

    // Each worker adds itself to the count and spins until the other has done the same, then makes
    // its three calls. Results go into the slot with the worker's own index, so the threads never
    // write to the same element and need no lock.
    auto worker = [&] (int i)
    {
        ++ready;
        while (ready.load() < 2) {}
        found[i] = effects::findEffect ("limiter");
        seen[i] = &effects::allEffects();
        chains[i] = &effects::effectChains();
    };

    std::thread a (worker, 0), b (worker, 1);
    // Both joins have to come before the results are read. They make the threads' writes visible
    // here and keep the captured locals alive until the workers are done.
    a.join();
    b.join();

    // Equal addresses show that both threads got the same catalogue, record and chain list, and
    // not one build each.
    EXPECT_EQ (seen[0], seen[1]);
    EXPECT_EQ (found[0], found[1]);
    EXPECT_EQ (chains[0], chains[1]);
    ASSERT_NE (found[0], nullptr);
    EXPECT_EQ (found[0]->name, "Limiter");
    EXPECT_EQ (seen[0]->size(), 31u);
    EXPECT_EQ (chains[0]->size(), 7u);
}
