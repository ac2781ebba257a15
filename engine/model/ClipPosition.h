#pragma once

#include "engine/core/TimeRange.h"

namespace qm::eng
{

/** Where a clip sits in the edit and where its content starts (offset into the source), in seconds. */
struct ClipPosition
{
    TimeRange time;
    double offset = 0.0;

    double getStart() const noexcept    { return time.getStart(); }
    double getEnd() const noexcept      { return time.getEnd(); }
    double getLength() const noexcept   { return time.getLength(); }
    double getOffset() const noexcept   { return offset; }
};

} // namespace qm::eng
