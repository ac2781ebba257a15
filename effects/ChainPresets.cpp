/*
 * Builds the list of ready-made effect chains, each with a name, a description and an ordered list
 * of string pairs that pick an effect and one of its presets.
 */
#include "effects/ChainPresets.h"

namespace qm::effects
{

// Each call builds a new list, so a caller can change its own freely. The pairs are plain text
// that the compiler can't check: a misspelt effect or preset name still builds, so renaming either
// means changing it here as well.
std::vector<EffectChain> chainPresets()
{
    return
    {
        { "Vocal", "Gate, de-ess, level, presence and a plate",
          { { "gate", "Vocal" }, { "deesser", "Soft" }, { "compressor", "Vocal Leveler" }, { "eq", "Vocal Presence" }, { "reverb", "Vocal Plate" } } },
        { "Karaoke Voice", "Levelled and lifted, with a plate and a soft echo (nothing that delays what you hear)",
          { { "gate", "Vocal" }, { "compressor", "Karaoke Leveler" }, { "deesser", "Soft" }, { "eq", "Vocal Presence" }, { "reverb", "Karaoke Plate" }, { "delay", "Karaoke Echo" } } },
        { "Acoustic Guitar", "Clarity, gentle glue and a room",
          { { "eq", "Guitar Clarity" }, { "compressor", "Gentle Glue" }, { "reverb", "Room" } } },
        { "Electric Clean", "Clean amp, chorus and slapback",
          { { "gate", "Guitar" }, { "amp", "Clean" }, { "chorus", "Subtle Doubler" }, { "delay", "Slapback" } } },
        { "Electric Crunch", "Drive into a crunchy amp with echo",
          { { "gate", "Guitar" }, { "overdrive", "Light Crunch" }, { "amp", "Crunch" }, { "delay", "Quarter" } } },
        { "Bass DI", "Even, tight and warm",
          { { "compressor", "Bass Squash" }, { "eq", "Bass Tighten" }, { "tape", "Warm Tape" } } },
        { "Master Bus", "Air, polish and a safe ceiling",
          { { "eq", "Air Lift" }, { "multiband", "Master Polish" }, { "limiter", "Master" } } }
    };
}

} // namespace qm::effects
