/*
 * Converts between gain, decibels and fader position with decibels as the middle step, so both
 * fader-gain functions share one floor of -100 dB.
 */
#include "engine/core/Decibels.h"

#include <cmath>

namespace qm::eng
{

namespace
{
    constexpr float minusInfinityDb = -100.0f;
}

float dbToGain (float db) noexcept
{
    return db <= minusInfinityDb ? 0.0f : std::pow (10.0f, db * 0.05f);
}

float gainToDb (float gain) noexcept
{
    return gain <= 0.0f ? minusInfinityDb : std::max (minusInfinityDb, 20.0f * std::log10 (gain));
}

float decibelsToVolumeFaderPosition (float db) noexcept
{
    return db <= minusInfinityDb ? 0.0f : std::exp ((db - 6.0f) / 20.0f);
}

float volumeFaderPositionToDB (float position) noexcept
{
    // Positions under about 0.005 fall below the floor and are raised to it: 0.001 would give -132
    // dB, and 0.5 gives about -7.9 dB.
    return position <= 0.0f ? minusInfinityDb : std::max (minusInfinityDb, 20.0f * std::log (position) + 6.0f);
}

float volumeFaderPositionToGain (float position) noexcept
{
    return dbToGain (volumeFaderPositionToDB (position));
}

float gainToVolumeFaderPosition (float gain) noexcept
{
    return decibelsToVolumeFaderPosition (gainToDb (gain));
}

} // namespace qm::eng
