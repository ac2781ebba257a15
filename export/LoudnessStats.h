#pragma once

#include <limits>

namespace qm
{

/** Loudness of a rendered buffer; each value minus infinity when not measurable. */
struct LoudnessStats
{
    double integratedLufs = -std::numeric_limits<double>::infinity();
    double truePeakDb = -std::numeric_limits<double>::infinity();
    double maxShortTermLufs = -std::numeric_limits<double>::infinity();  // highest 3 s loudness
};

} // namespace qm
