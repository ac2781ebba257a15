/*
 * Maps decibels to fader travel and back with a power curve and its inverse, and writes levels as
 * text.
 */
#include "studio/FaderLaw.h"

#include <cmath>

namespace qm
{
namespace
{
constexpr float bottomDb = -60.0f, spanDb = 66.0f, curve = 2.2f;
}

float dbToFader (float db)
{
    return db > bottomDb ? std::pow ((db - bottomDb) / spanDb, curve) : 0.0f;
}

float faderToDb (float position)
{
    return position > 0.0f ? std::pow (position, 1.0f / curve) * spanDb + bottomDb : bottomDb;
}

juce::String dbText (float db, bool withPlus)
{
    if (db <= -59.9f)
        return juce::String::fromUTF8 ("-\xe2\x88\x9e dB");

    const auto tenths = std::round (db * 10.0f);
    // The test for 0 also catches -0.0: -0.04 dB becomes -0.4 tenths, rounds to -0.0 and is
    // written as "0.0 dB".
    return (withPlus && tenths > 0.0f ? "+" : "") + juce::String (tenths == 0.0f ? 0.0f : tenths / 10.0f, 1) + " dB";
}
} // namespace qm
