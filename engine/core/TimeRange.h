/*
 * Half-open arithmetic on edit times: ranges that merely touch, such as 0 to 2 and 2 to 4, do not
 * overlap.
 */
#pragma once

#include <algorithm>

namespace qm::eng
{

/** A half-open range of edit time in seconds. */
struct TimeRange
{
    double start = 0.0, end = 0.0;

    TimeRange() = default;
    // An end before the start is raised to it: (5, 3) becomes the empty range at 5.
    TimeRange (double s, double e) noexcept : start (s), end (std::max (s, e)) {}

    static TimeRange withLength (double s, double length) noexcept     { return { s, s + length }; }

    double getStart() const noexcept        { return start; }
    double getEnd() const noexcept          { return end; }
    double getLength() const noexcept       { return end - start; }
    bool isEmpty() const noexcept           { return end <= start; }
    bool contains (double t) const noexcept { return t >= start && t < end; }
    bool overlaps (TimeRange o) const noexcept  { return o.start < end && start < o.end; }

    bool operator== (const TimeRange& o) const noexcept     { return start == o.start && end == o.end; }
};

} // namespace qm::eng
