/*
 * Builds the definitions of the extended effects, each with its id, texts, parameters and presets.
 * The id ties an entry to its type name in the registration table and to its row in the second
 * processor set, so it must be spelled the same in all three. Parameter order is the order in
 * which the processor reads its values. Preset values are in the parameter's own unit, or a
 * zero-based position for a choice. The catalogue later regroups the list by category, so the
 * order here matters only within a category.
 */
#include "effects/ExtendedDefinitions.h"

#include "effects/DefinitionBuilders.h"
#include "effects/EffectCatalogue.h"

namespace qm::effects
{

// Each call builds a new vector, so buildCatalogue can move the entries out. This runs while the
// static in allEffects is being initialised, so calling allEffects or findEffect from here would
// re-enter that initialisation; syncDivisionNames has a static of its own and can be used.
std::vector<EffectDef> extendedDefinitions()
{
    std::vector<EffectDef> result;

    // Big Hall picks impulse 2, "Large Hall", while the default 1 is "Medium Room". Small Room
    // leaves out the pre-delay, so choosing it after Big Hall takes the pre-delay from 20 back to
    // 0 ms.
    result.push_back (effectDef ("convolution", "Convolution Reverb", "Space", "Real-space reverb from impulse responses",
        {
            choiceSpec ("impulse", "Space", { "Small Room", "Medium Room", "Large Hall", "Plate", "Spring" }, 1),
            numberSpec ("predelay", "Pre-delay", 0, 200, 0, "ms", 40),
            numberSpec ("lowcut", "Low cut", 20, 1000, 100, "Hz", 200),
            numberSpec ("highcut", "High cut", 2000, 20000, 12000, "Hz", 8000),
            numberSpec ("mix", "Mix", 0, 100, 30, "%", 0)
        },
        {
            { "Small Room", { { "impulse", 0 }, { "mix", 25 } } },
            { "Big Hall", { { "impulse", 2 }, { "predelay", 20 }, { "mix", 30 } } }
        }));

    // The default sync 4 is "1/8", so a new instance starts on a tempo division, not on "Free".
    // Wide picks 3, "1/4"; Eighth names 4 explicitly and so would keep its division if the default
    // changed.
    result.push_back (effectDef ("pingpong", "Ping-Pong Delay", "Space", "Echoes bouncing left and right",
        {
            choiceSpec ("sync", "Sync", syncDivisionNames(), 4),
            numberSpec ("time", "Time", 1, 2000, 300, "ms", 300),
            numberSpec ("feedback", "Feedback", 0, 95, 40, "%", 0),
            numberSpec ("spread", "Spread", 0, 100, 100, "%", 0),
            numberSpec ("tone", "Tone", 1000, 20000, 6000, "Hz", 5000),
            numberSpec ("mix", "Mix", 0, 100, 25, "%", 0)
        },
        {
            { "Wide", { { "sync", 3 }, { "feedback", 40 }, { "spread", 100 } } },
            { "Eighth", { { "sync", 4 }, { "feedback", 35 } } }
        }));

    // Vintage does not list sync, so it returns to 0, "Free", alongside its 320 ms time. Dub picks
    // 7, "1/8 dotted", and leaves the time, wow and flutter at their defaults.
    result.push_back (effectDef ("tapeecho", "Tape Echo", "Space", "Warm, wobbly echoes like a tape machine",
        {
            choiceSpec ("sync", "Sync", syncDivisionNames(), 0),
            numberSpec ("time", "Time", 20, 1500, 350, "ms", 300),
            numberSpec ("feedback", "Feedback", 0, 95, 45, "%", 0),
            numberSpec ("wow", "Wow", 0, 100, 20, "%", 0),
            numberSpec ("flutter", "Flutter", 0, 100, 15, "%", 0),
            numberSpec ("saturation", "Saturation", 0, 100, 30, "%", 0),
            numberSpec ("tone", "Tone", 1000, 12000, 3500, "Hz", 3500),
            numberSpec ("mix", "Mix", 0, 100, 30, "%", 0)
        },
        {
            { "Vintage", { { "time", 320 }, { "feedback", 40 }, { "wow", 20 }, { "saturation", 30 } } },
            { "Dub", { { "sync", 7 }, { "feedback", 70 }, { "tone", 2500 }, { "saturation", 50 }, { "mix", 35 } } }
        }));

    // A centre of 0 between -6 and 6 gives a ratio of 0.5 and a skew of 1, so tilt stays linear.
    // The pivot's centre equals its default of 1000 Hz, so that control starts in the middle of
    // its travel.
    result.push_back (effectDef ("tilt", "Tilt EQ", "Tone", "One knob from darker to brighter",
        {
            numberSpec ("tilt", "Tilt", -6, 6, 0, "dB", 0),
            numberSpec ("pivot", "Pivot", 200, 5000, 1000, "Hz", 1000)
        },
        {
            { "Warmer", { { "tilt", -2 } } },
            { "Brighter", { { "tilt", 2 } } }
        }));

    // The parameters must stay in the order of FilterProcessor::Param and the types in that of
    // FilterProcessor::Type; a fourth type would be clamped to band-pass there. A sweep depth of 0
    // holds the cutoff still. Low-pass Sweep uses division 2, "1/2", and a depth of 60, which is
    // 1.8 octaves: about 230 to 2790 Hz around 800 Hz.
    result.push_back (effectDef ("filter", "Filter", "Tone", "Low, high or band-pass with an optional sweep",
        {
            choiceSpec ("type", "Type", { "Low-pass", "High-pass", "Band-pass" }, 0),
            numberSpec ("cutoff", "Cutoff", 20, 20000, 2000, "Hz", 1000),
            numberSpec ("resonance", "Resonance", 0, 100, 20, "%", 0),
            choiceSpec ("lfoSync", "Sweep sync", syncDivisionNames(), 0),
            numberSpec ("lfoRate", "Sweep rate", 0.05f, 10, 0.5f, "Hz", 1),
            numberSpec ("lfoDepth", "Sweep depth", 0, 100, 0, "%", 0)
        },
        {
            { "Low-pass Sweep", { { "type", 0 }, { "cutoff", 800 }, { "resonance", 40 }, { "lfoSync", 2 }, { "lfoDepth", 60 } } },
            { "High-pass Clean-up", { { "type", 1 }, { "cutoff", 120 }, { "resonance", 0 } } }
        }));

    // The ranges of low and high overlap between 500 and 1000 Hz, so a user can set low above
    // high. Quack moves both limits, to 400 and 3000 Hz, while Funk Wah returns them to 300 and
    // 2500 Hz.
    result.push_back (effectDef ("autowah", "Auto-Wah", "Tone", "A wah that follows how hard you play",
        {
            numberSpec ("sensitivity", "Sensitivity", 0, 100, 50, "%", 0),
            numberSpec ("low", "Low", 100, 1000, 300, "Hz", 300),
            numberSpec ("high", "High", 500, 5000, 2500, "Hz", 2000),
            numberSpec ("resonance", "Resonance", 0, 100, 60, "%", 0),
            numberSpec ("attack", "Attack", 1, 100, 5, "ms", 10),
            numberSpec ("release", "Release", 10, 500, 80, "ms", 100),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Funk Wah", { { "sensitivity", 60 }, { "resonance", 70 } } },
            { "Quack", { { "sensitivity", 80 }, { "resonance", 85 }, { "low", 400 }, { "high", 3000 } } }
        }));

    // Attack starts at 40, not at its neutral-looking 0, so a preset that wants another value has
    // to list it, as both do. For output, centre 0 between -24 and 12 gives a ratio of 2/3 and a
    // skew of about 1.71: half the travel covers the 24 dB below zero and half the 12 dB above.
    result.push_back (effectDef ("transient", "Transient Shaper", "Dynamics", "More or less punch on each hit",
        {
            numberSpec ("attack", "Attack", -100, 100, 40, "%", 0),
            numberSpec ("sustain", "Sustain", -100, 100, 0, "%", 0),
            numberSpec ("output", "Output", -24, 12, 0, "dB", 0)
        },
        {
            { "More Attack", { { "attack", 60 } } },
            { "Softer Hits", { { "attack", -50 }, { "sustain", 20 } } }
        }));

    // The crossover ranges meet at 1000 Hz, so the low one can equal the high one but not pass it;
    // widening either range would lose that. The thresholds have their centre at their maximum of
    // 0, which is not strictly inside the range, so they stay linear.
    result.push_back (effectDef ("multiband", "Multiband Compressor", "Dynamics", "Separate control of lows, mids and highs",
        {
            numberSpec ("lowXover", "Low/mid", 60, 1000, 200, "Hz", 200),
            numberSpec ("highXover", "Mid/high", 1000, 12000, 3000, "Hz", 3000),
            numberSpec ("lowThresh", "Low threshold", -60, 0, -24, "dB", 0),
            numberSpec ("lowRatio", "Low ratio", 1, 10, 2, ":1", 0),
            numberSpec ("lowGain", "Low gain", -12, 12, 0, "dB", 0),
            numberSpec ("midThresh", "Mid threshold", -60, 0, -24, "dB", 0),
            numberSpec ("midRatio", "Mid ratio", 1, 10, 2, ":1", 0),
            numberSpec ("midGain", "Mid gain", -12, 12, 0, "dB", 0),
            numberSpec ("highThresh", "High threshold", -60, 0, -24, "dB", 0),
            numberSpec ("highRatio", "High ratio", 1, 10, 2, ":1", 0),
            numberSpec ("highGain", "High gain", -12, 12, 0, "dB", 0),
            numberSpec ("attack", "Attack", 1, 100, 10, "ms", 10),
            numberSpec ("release", "Release", 20, 1000, 150, "ms", 150)
        },
        {
            { "Master Polish", { { "lowThresh", -20 }, { "lowRatio", 2 }, { "midThresh", -18 }, { "midRatio", 1.8f }, { "highThresh", -22 }, { "highRatio", 2 }, { "highGain", 1 } } }
        }));

    // Feedback stops at 95 in both directions, short of the 100 % at which a feedback loop no
    // longer dies away. The delay's centre of 0 lies below its minimum of 0.1, so its range is
    // linear, while the rate is skewed to put 0.5 Hz in the middle.
    result.push_back (effectDef ("flanger", "Flanger", "Modulation", "Jet-plane sweep",
        {
            numberSpec ("rate", "Rate", 0.02f, 5, 0.25f, "Hz", 0.5f),
            numberSpec ("depth", "Depth", 0, 100, 60, "%", 0),
            numberSpec ("delay", "Delay", 0.1f, 10, 2, "ms", 0),
            numberSpec ("feedback", "Feedback", -95, 95, 50, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 50, "%", 0)
        },
        {
            { "Jet", { { "rate", 0.15f }, { "depth", 90 }, { "feedback", 75 } } },
            { "Subtle", { { "rate", 0.3f }, { "depth", 30 }, { "feedback", 20 }, { "mix", 35 } } }
        }));

    // The parameter called "centre" is a frequency in Hz and has nothing to do with the centre
    // field of ParamSpec. Neither preset lists it, so both return it to 800 Hz.
    result.push_back (effectDef ("phaser", "Phaser", "Modulation", "Swirling phase sweep",
        {
            numberSpec ("rate", "Rate", 0.02f, 5, 0.4f, "Hz", 0.5f),
            numberSpec ("depth", "Depth", 0, 100, 60, "%", 0),
            numberSpec ("centre", "Centre", 200, 2000, 800, "Hz", 700),
            numberSpec ("feedback", "Feedback", -95, 95, 40, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 50, "%", 0)
        },
        {
            { "Slow Swirl", { { "rate", 0.15f }, { "depth", 70 } } },
            { "Fast", { { "rate", 2.5f }, { "depth", 50 }, { "feedback", 20 } } }
        }));

    // Chop combines division 5, "1/16", with shape 2, "Square". Surf leaves sync out and so goes
    // back to "Free", with its own rate of 6 Hz.
    result.push_back (effectDef ("tremolo", "Tremolo", "Modulation", "Pulsing volume",
        {
            choiceSpec ("sync", "Sync", syncDivisionNames(), 0),
            numberSpec ("rate", "Rate", 0.5f, 15, 5, "Hz", 4),
            numberSpec ("depth", "Depth", 0, 100, 50, "%", 0),
            choiceSpec ("shape", "Shape", { "Sine", "Triangle", "Square" }, 0),
            numberSpec ("stereo", "Stereo", 0, 180, 0, "deg", 0)
        },
        {
            { "Surf", { { "rate", 6 }, { "depth", 60 }, { "shape", 0 } } },
            { "Chop", { { "sync", 5 }, { "depth", 100 }, { "shape", 2 } } }
        }));

    // Warble lists both parameters, so it does not depend on the defaults.
    result.push_back (effectDef ("vibrato", "Vibrato", "Modulation", "Wavering pitch",
        {
            numberSpec ("rate", "Rate", 0.5f, 10, 5, "Hz", 4),
            numberSpec ("depth", "Depth", 0, 100, 30, "%", 0)
        },
        {
            { "Warble", { { "rate", 4 }, { "depth", 40 } } }
        }));

    // Slow names the default speed, so choosing it amounts to a full reset: spin-up 1 s, drive 20
    // and mix 100. Fast differs from it in speed alone.
    result.push_back (effectDef ("rotary", "Rotary Speaker", "Modulation", "Spinning organ speaker",
        {
            choiceSpec ("speed", "Speed", { "Slow", "Fast" }, 0),
            numberSpec ("accel", "Spin-up", 0.2f, 5, 1, "s", 0),
            numberSpec ("drive", "Drive", 0, 100, 20, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Slow", { { "speed", 0 } } },
            { "Fast", { { "speed", 1 } } }
        }));

    // The width's centre of 0 is also its minimum, so the control is linear and 100 sits halfway.
    // Wide Vocals keeps the default 120 Hz for "lowMono".
    result.push_back (effectDef ("widener", "Stereo Widener", "Modulation", "Wider stereo image",
        {
            numberSpec ("width", "Width", 0, 200, 150, "%", 0),
            numberSpec ("haas", "Haas delay", 0, 30, 0, "ms", 0),
            numberSpec ("lowMono", "Mono below", 20, 500, 120, "Hz", 120)
        },
        {
            { "Wide Vocals", { { "width", 160 }, { "haas", 8 } } }
        }));

    // Neither preset lists the level, so both play at the default of -6 dB. Heavy names type 0
    // although it is the default, which pins it to "Distortion".
    result.push_back (effectDef ("distortion", "Distortion / Fuzz", "Drive & Amp", "From gritty to fuzzy",
        {
            choiceSpec ("type", "Type", { "Distortion", "Fuzz" }, 0),
            numberSpec ("drive", "Drive", 0, 100, 60, "%", 0),
            numberSpec ("tone", "Tone", 0, 100, 50, "%", 0),
            numberSpec ("level", "Level", -24, 12, -6, "dB", 0)
        },
        {
            { "Fuzz", { { "type", 1 }, { "drive", 80 } } },
            { "Heavy", { { "type", 0 }, { "drive", 85 }, { "tone", 45 } } }
        }));

    // Number ranges have no step, so bits and downsample can take fractional values between their
    // whole numbers. Their centre of 0 is below the minimum of 1, which leaves both linear.
    result.push_back (effectDef ("bitcrusher", "Bitcrusher", "Drive & Amp", "Lo-fi digital crunch",
        {
            numberSpec ("bits", "Bits", 1, 16, 8, "", 0),
            numberSpec ("downsample", "Downsample", 1, 32, 4, "x", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Lo-fi", { { "bits", 12 }, { "downsample", 3 }, { "mix", 60 } } },
            { "8-bit", { { "bits", 8 }, { "downsample", 6 } } }
        }));

    // As a Dynamics effect, this ends up after the multiband compressor in the catalogue, despite
    // its place between the bitcrusher and the pitch shifter here.
    result.push_back (effectDef ("denoise", "Noise Reduction", "Dynamics", "Removes steady hiss, hum and room noise",
        {
            numberSpec ("reduction", "Reduction", 0, 40, 18, "dB", 0),
            numberSpec ("sensitivity", "Sensitivity", 0, 100, 50, "%", 0)
        },
        {
            { "Gentle", { { "reduction", 10 }, { "sensitivity", 35 } } },
            { "Hiss and Hum", { { "reduction", 18 }, { "sensitivity", 55 } } },
            { "Strong", { { "reduction", 30 }, { "sensitivity", 80 } } }
        }));

    // A hundred cents make one semitone, so the fine control reaches one semitone either way.
    // Octave Down is 12 semitones at the default full mix; Fifth Up is 7 semitones at half mix.
    result.push_back (effectDef ("pitch", "Pitch Shifter", "Pitch & Utility", "Shift pitch without changing speed",
        {
            numberSpec ("semitones", "Semitones", -24, 24, 0, "st", 0),
            numberSpec ("cents", "Cents", -100, 100, 0, "ct", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Octave Down", { { "semitones", -12 } } },
            { "Fifth Up", { { "semitones", 7 }, { "mix", 50 } } }
        }));

    // Key positions count semitones above C, so 9 is "A". No preset lists key or scale, so
    // choosing any of them returns the song's setting to C and "Chromatic"; a preset meant for one
    // key would have to list both.
    result.push_back (effectDef ("autotune", "Auto-Tune", "Pitch & Utility", "Pulls the voice onto the notes of a key, from natural to robotic",
        {
            choiceSpec ("key", "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0),
            choiceSpec ("scale", "Scale", { "Chromatic", "Major", "Minor" }, 0),
            numberSpec ("retune", "Retune speed", 0, 400, 40, "ms", 60),
            numberSpec ("amount", "Amount", 0, 100, 100, "%", 0),
            numberSpec ("mix", "Mix", 0, 100, 100, "%", 0)
        },
        {
            { "Natural", { { "retune", 60 }, { "amount", 90 } } },
            { "Pop", { { "retune", 20 }, { "amount", 100 } } },
            { "Hard Tune", { { "retune", 0 }, { "amount", 100 } } },
            { "Gentle", { { "retune", 150 }, { "amount", 70 } } }
        }));
    return result;
}

} // namespace qm::effects
