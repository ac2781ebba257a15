#pragma once

#include <juce_core/juce_core.h>

namespace qm
{
/** The mixer faders' travel: -60 dB at the bottom (0), +6 dB at the top (1) and 0 dB at
    (60 / 66) ^ 2.2, so the loud end gets most of the travel. */
float dbToFader (float db);
float faderToDb (float position);

/** A volume as the mixer writes it: "-∞ dB" from -59.9 dB down, else one decimal with a "+" above 0
    (unless withPlus is false) and never "-0.0". */
juce::String dbText (float db, bool withPlus = true);
} // namespace qm
