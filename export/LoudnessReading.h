#pragma once

#include <limits>

namespace qm
{

/** Momentary, short-term and integrated loudness of the master, in LUFS;
    minus infinity while not available. */
struct LoudnessReading
{
    double momentaryLufs = -std::numeric_limits<double>::infinity();
    double shortTermLufs = -std::numeric_limits<double>::infinity();
    double integratedLufs = -std::numeric_limits<double>::infinity();
};

} // namespace qm
