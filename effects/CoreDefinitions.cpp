/*
 * Builds the list of core effects anew on every call. Each entry goes through effectDef, which
 * joins the texts, parameter specs and presets with a processor factory made from the effect's id.
 * Presets refer to parameters by id, so a renamed parameter must be renamed in its presets too.
 * The order of the specs matters as well: the compressor, de-esser and chorus processors read
 * their values by position, through enums in the same order.
 */
#include "effects/CoreDefinitions.h"

#include "effects/DefinitionBuilders.h"
#include "effects/EffectCatalogue.h"

namespace qm::effects
{

namespace
{

// Shared by the ping-pong and mono switches. Index 0 is "Off", so their default of 0 starts them
// switched off.
juce::StringArray offOn()
{
    return { "Off", "On" };
}

} // namespace

// The effects come out in the order of the push_back calls, so a new entry's place here is its
// place in the result.
std::vector<EffectDef> coreDefinitions()
{
    std::vector<EffectDef> result;

    // Every preset sets size, decay, damping, predelay and mix. Only the two plates also set
    // lowcut, to 250 Hz in place of the default 150, and none names width.
    result.push_back (effectDef ("reverb", "Reverb", "Space", "Room, plate and hall sounds",
        {
            numberSpec ("size", "Size", 0, 100, 50, "%", 0),
            numberSpec ("decay", "Decay", 0.2f, 12, 1.8f, "s", 2),
            numberSpec ("damping", "Damping", 0, 100, 40, "%", 0),
            numberSpec ("predelay", "Pre-delay", 0, 200, 10, "ms", 40),
            numberSpec ("width", "Width", 0, 100, 100, "%", 0),
            numberSpec ("lowcut", "Low cut", 20, 1000, 150, "Hz", 200),
            numberSpec ("mix", "Mix", 0, 100, 25, "%", 0)
        },
        {
            { "Room", { { "size", 30 }, { "decay", 0.8f }, { "damping", 50 }, { "predelay", 5 }, { "mix", 20 } } },
            { "Vocal Plate", { { "size", 50 }, { "decay", 1.5f }, { "damping", 55 }, { "predelay", 30 }, { "lowcut", 250 }, { "mix", 13 } } },
            { "Karaoke Plate", { { "size", 60 }, { "decay", 2 }, { "damping", 50 }, { "predelay", 35 }, { "lowcut", 250 }, { "mix", 22 } } },
            { "Hall", { { "size", 85 }, { "decay", 3.5f }, { "damping", 40 }, { "predelay", 30 }, { "mix", 25 } } },
            { "Chamber", { { "size", 55 }, { "decay", 1.6f }, { "damping", 45 }, { "predelay", 15 }, { "mix", 22 } } },
            { "Ambience", { { "size", 20 }, { "decay", 0.5f }, { "damping", 60 }, { "predelay", 0 }, { "mix", 18 } } }
        }));

    // sync is an index into syncDivisionNames(), so reordering those names would change what the
    // default and the presets select. The presets with sync 0 give a time in ms, such as 110 for
    // Slapback; those with a division (2, 3 or 7) leave time out.
    result.push_back (effectDef ("delay", "Delay / Echo", "Space", "Tempo-synced echoes",
        {
            choiceSpec ("sync", "Sync", syncDivisionNames(), 3),
            numberSpec ("time", "Time", 1, 2000, 375, "ms", 300),
            numberSpec ("feedback", "Feedback", 0, 95, 30, "%", 0),
            numberSpec ("lowcut", "Low cut", 20, 2000, 120, "Hz", 300),
            numberSpec ("highcut", "High cut", 1000, 20000, 8000, "Hz", 6000),
            choiceSpec ("pingpong", "Ping-pong", offOn(), 0),
            numberSpec ("mix", "Mix", 0, 100, 25, "%", 0)
        },
        {
            { "Slapback", { { "sync", 0 }, { "time", 110 }, { "feedback", 5 }, { "mix", 30 } } },
            { "Quarter", { { "sync", 3 }, { "feedback", 30 }, { "mix", 25 } } },
            { "Dotted Eighth", { { "sync", 7 }, { "feedback", 35 }, { "mix", 25 } } },
            { "Karaoke Echo", { { "sync", 0 }, { "time", 320 }, { "feedback", 22 }, { "lowcut", 300 }, { "highcut", 5000 }, { "mix", 12 } } },
            { "Long Ambient", { { "sync", 2 }, { "feedback", 55 }, { "highcut", 4000 }, { "mix", 20 } } }
        }));

    // The specs run from low to high: low cut, then frequency, gain and Q for each of four bands,
    // then high cut. By default the gains are 0 dB and the cuts sit at the outer ends of their
    // ranges, 20 and 20000 Hz. Neighbouring bands overlap, as with 100 to 500 Hz for the first
    // two. Telephone narrows the sound with the cuts, to 400 to 3500 Hz, and lifts 1500 Hz between
    // them.
    result.push_back (effectDef ("eq", "EQ", "Tone", "Four bands plus low and high cut",
        {
            numberSpec ("lowcut", "Low cut", 20, 1000, 20, "Hz", 120),
            numberSpec ("b1freq", "Low freq", 30, 500, 100, "Hz", 120),
            numberSpec ("b1gain", "Low", -18, 18, 0, "dB", 0),
            numberSpec ("b1q", "Low Q", 0.3f, 8, 0.8f, "", 1.4f),
            numberSpec ("b2freq", "Low-mid freq", 100, 3000, 500, "Hz", 600),
            numberSpec ("b2gain", "Low-mid", -18, 18, 0, "dB", 0),
            numberSpec ("b2q", "Low-mid Q", 0.3f, 8, 1, "", 1.4f),
            numberSpec ("b3freq", "High-mid freq", 500, 10000, 2500, "Hz", 2500),
            numberSpec ("b3gain", "High-mid", -18, 18, 0, "dB", 0),
            numberSpec ("b3q", "High-mid Q", 0.3f, 8, 1, "", 1.4f),
            numberSpec ("b4freq", "High freq", 2000, 20000, 8000, "Hz", 8000),
            numberSpec ("b4gain", "High", -18, 18, 0, "dB", 0),
            numberSpec ("b4q", "High Q", 0.3f, 8, 0.8f, "", 1.4f),
            numberSpec ("highcut", "High cut", 2000, 20000, 20000, "Hz", 8000)
        },
        {
            { "Vocal Presence", { { "lowcut", 90 }, { "b2freq", 300 }, { "b2gain", -2 }, { "b3freq", 3500 }, { "b3gain", 3 }, { "b4gain", 2 } } },
            { "Guitar Clarity", { { "lowcut", 80 }, { "b2freq", 400 }, { "b2gain", -3 }, { "b3freq", 2500 }, { "b3gain", 2 } } },
            { "Bass Tighten", { { "lowcut", 35 }, { "b1freq", 80 }, { "b1gain", 2 }, { "b2freq", 250 }, { "b2gain", -3 } } },
            { "Air Lift", { { "b4freq", 12000 }, { "b4gain", 4 } } },
            { "Telephone", { { "lowcut", 400 }, { "highcut", 3500 }, { "b3freq", 1500 }, { "b3gain", 4 } } }
        }));

    // Same order as CompressorProcessor::Param. A ratio of 1 gives a slope of 0 and so no
    // compression. With the default ratio of 3, a level 12 dB over the threshold is turned down by
    // 8 dB. Karaoke Leveler works much harder: a 0 dB peak, once the envelope has reached it, is
    // 28 dB over, loses 21 dB at ratio 4 and gets 10 dB back as makeup, ending at -11 dB.
    result.push_back (effectDef ("compressor", "Compressor", "Dynamics", "Evens out levels",
        {
            numberSpec ("threshold", "Threshold", -60, 0, -18, "dB", 0),
            numberSpec ("ratio", "Ratio", 1, 20, 3, ":1", 4),
            numberSpec ("attack", "Attack", 0.1f, 100, 10, "ms", 10),
            numberSpec ("release", "Release", 10, 1000, 120, "ms", 150),
            numberSpec ("knee", "Knee", 0, 12, 6, "dB", 0),
            numberSpec ("makeup", "Makeup", 0, 24, 0, "dB", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Gentle Glue", { { "threshold", -14 }, { "ratio", 2 }, { "attack", 30 }, { "release", 200 }, { "knee", 6 }, { "makeup", 2 } } },
            { "Vocal Leveler", { { "threshold", -18 }, { "ratio", 3 }, { "attack", 5 }, { "release", 120 }, { "knee", 6 }, { "makeup", 4 } } },
            { "Karaoke Leveler", { { "threshold", -28 }, { "ratio", 4 }, { "attack", 3 }, { "release", 140 }, { "knee", 8 }, { "makeup", 10 } } },
            { "Punchy Drums", { { "threshold", -16 }, { "ratio", 4 }, { "attack", 25 }, { "release", 80 }, { "makeup", 3 } } },
            { "Bass Squash", { { "threshold", -20 }, { "ratio", 6 }, { "attack", 5 }, { "release", 150 }, { "makeup", 5 } } }
        }));

    // Both presets name every parameter and share the -1 dB ceiling, an amplitude of about 0.89.
    // Loud Master differs by 6 dB more input gain, about twice the amplitude, and a release of 60
    // ms instead of 100.
    result.push_back (effectDef ("limiter", "Limiter", "Dynamics", "Stops peaks going over a ceiling",
        {
            numberSpec ("ceiling", "Ceiling", -12, 0, -1, "dB", 0),
            numberSpec ("release", "Release", 10, 1000, 100, "ms", 100),
            numberSpec ("gain", "Input gain", 0, 24, 0, "dB", 0)
        },
        {
            { "Master", { { "ceiling", -1 }, { "release", 100 }, { "gain", 0 } } },
            { "Loud Master", { { "ceiling", -1 }, { "release", 60 }, { "gain", 6 } } }
        }));

    // Each preset sets threshold, hold and release, and none names attack. Vocal alone names
    // range: it uses -20 dB, a factor of 0.1, where the default of -80 dB is a factor of 0.0001.
    result.push_back (effectDef ("gate", "Noise Gate", "Dynamics", "Silences hiss and hum between notes",
        {
            numberSpec ("threshold", "Threshold", -80, 0, -50, "dB", 0),
            numberSpec ("range", "Range", -80, 0, -80, "dB", 0),
            numberSpec ("attack", "Attack", 0.1f, 50, 1, "ms", 5),
            numberSpec ("hold", "Hold", 0, 500, 50, "ms", 80),
            numberSpec ("release", "Release", 5, 2000, 150, "ms", 200)
        },
        {
            { "Guitar", { { "threshold", -55 }, { "hold", 30 }, { "release", 120 } } },
            { "Tight Drums", { { "threshold", -35 }, { "hold", 10 }, { "release", 60 } } },
            { "Vocal", { { "threshold", -50 }, { "range", -20 }, { "hold", 80 }, { "release", 250 } } }
        }));

    // Same order as DeEsserProcessor::Param. Neither preset names frequency. For a band level of
    // -20 dB, Soft is 8 dB over its threshold but held to 6 dB of reduction, and Strong is 14 dB
    // over but held to 12.
    result.push_back (effectDef ("deesser", "De-esser", "Dynamics", "Tames harsh S sounds",
        {
            numberSpec ("frequency", "Frequency", 3000, 12000, 6500, "Hz", 6000),
            numberSpec ("threshold", "Threshold", -60, 0, -30, "dB", 0),
            numberSpec ("amount", "Amount", 0, 24, 8, "dB", 0)
        },
        {
            { "Soft", { { "threshold", -28 }, { "amount", 6 } } },
            { "Strong", { { "threshold", -34 }, { "amount", 12 } } }
        }));

    // These ranges lie inside the limits ChorusProcessor applies, so no value from this table is
    // clamped: feedback of 90 % becomes 0.9 against a limit of 0.95, and the delay of 2 to 30 ms
    // fits within 1 to 99. Widening a range past those limits would leave the end of the control
    // without effect.
    result.push_back (effectDef ("chorus", "Chorus", "Modulation", "Thickens and widens",
        {
            numberSpec ("rate", "Rate", 0.05f, 5, 0.6f, "Hz", 0.8f),
            numberSpec ("depth", "Depth", 0, 100, 30, "%", 0),
            numberSpec ("delay", "Delay", 2, 30, 8, "ms", 0),
            numberSpec ("feedback", "Feedback", -90, 90, 0, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 40, "%", 0)
        },
        {
            { "Subtle Doubler", { { "rate", 0.3f }, { "depth", 15 }, { "delay", 12 }, { "mix", 30 } } },
            { "Lush", { { "rate", 0.8f }, { "depth", 55 }, { "delay", 8 }, { "mix", 50 } } }
        }));

    // The presets lower level as drive goes up: -3 dB at 25 %, -6 dB at 60 %.
    result.push_back (effectDef ("overdrive", "Overdrive", "Drive & Amp", "Warm pedal-style drive",
        {
            numberSpec ("drive", "Drive", 0, 100, 40, "%", 0),
            numberSpec ("tone", "Tone", 0, 100, 50, "%", 0),
            numberSpec ("level", "Level", -24, 12, 0, "dB", 0)
        },
        {
            { "Light Crunch", { { "drive", 25 }, { "tone", 55 }, { "level", -3 } } },
            { "Classic Drive", { { "drive", 60 }, { "tone", 50 }, { "level", -6 } } }
        }));

    // The presets pick the cabinet by its index in this list, so a new cabinet belongs at the end,
    // or the numbers in the presets must change. Index 3, "Off", is used by no preset. master
    // comes down as gain goes up, from -3 dB at 15 % to -12 dB at 80 %, and the tone controls
    // start at 5, the middle of their range.
    result.push_back (effectDef ("amp", "Amp + Cabinet", "Drive & Amp", "Guitar and bass amp with speaker cabinet",
        {
            numberSpec ("gain", "Gain", 0, 100, 40, "%", 0),
            numberSpec ("bass", "Bass", 0, 10, 5, "", 0),
            numberSpec ("mid", "Mid", 0, 10, 5, "", 0),
            numberSpec ("treble", "Treble", 0, 10, 5, "", 0),
            numberSpec ("presence", "Presence", 0, 10, 5, "", 0),
            numberSpec ("master", "Master", -24, 12, -6, "dB", 0),
            choiceSpec ("cabinet", "Cabinet", { "Open 1x12", "Closed 4x12", "Bass 1x15", "Off" }, 0)
        },
        {
            { "Clean", { { "gain", 15 }, { "treble", 6 }, { "master", -3 }, { "cabinet", 0 } } },
            { "Crunch", { { "gain", 50 }, { "mid", 6 }, { "treble", 6 }, { "master", -8 }, { "cabinet", 1 } } },
            { "Lead", { { "gain", 80 }, { "bass", 6 }, { "mid", 7 }, { "treble", 6 }, { "presence", 6 }, { "master", -12 }, { "cabinet", 1 } } },
            { "Bass Amp", { { "gain", 30 }, { "bass", 7 }, { "mid", 4 }, { "treble", 4 }, { "master", -4 }, { "cabinet", 2 } } }
        }));

    // The one preset raises drive and warmth above their defaults, repeats the default wow of 10
    // and does not name mix.
    result.push_back (effectDef ("tape", "Tape Saturation", "Drive & Amp", "Warmth and glue of analog tape",
        {
            numberSpec ("drive", "Drive", 0, 100, 30, "%", 0),
            numberSpec ("warmth", "Warmth", 0, 100, 40, "%", 0),
            numberSpec ("wow", "Wow", 0, 100, 10, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Warm Tape", { { "drive", 35 }, { "warmth", 50 }, { "wow", 10 } } }
        }));

    // The preset's list is empty, so it names no value of its own. By default the gain is 0 dB,
    // the polarity normal, mono off and the width 100 %, half of its range.
    result.push_back (effectDef ("utility", "Utility", "Pitch & Utility", "Gain, polarity, mono and width",
        {
            numberSpec ("gain", "Gain", -24, 24, 0, "dB", 0),
            choiceSpec ("polarity", "Polarity", { "Normal", "Inverted" }, 0),
            choiceSpec ("mono", "Mono", offOn(), 0),
            numberSpec ("width", "Width", 0, 200, 100, "%", 0)
        },
        {
            { "Utility", {} }
        }));
    return result;
}

} // namespace qm::effects
