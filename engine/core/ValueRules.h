#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** The range rules shared by setters and by everything read from a document: a value read from a
    file goes through the same rule as the setter would apply, and a non-finite one gives the
    default, so no document can put NaN, infinity or an out-of-range value into the engine. */
namespace qm::eng::valueRules
{
    /** The longest time anywhere in an edit (a day): far beyond any song, and far from where
        sample positions or render lengths would stop being exact. */
    constexpr double maximumTime = 24.0 * 60.0 * 60.0;

    /** The value clamped into [lowest, highest]; a non-finite one gives the fallback. */
    template <typename Type>
    constexpr Type limited (Type value, Type lowest, Type highest, Type fallback) noexcept
    {
        if (! std::isfinite (value))
            return fallback;

        return juce::jlimit (lowest, highest, value);
    }

    /** A time in an edit: 0 to maximumTime, non-finite gives 0. */
    constexpr double time (double seconds) noexcept
    {
        return limited (seconds, 0.0, maximumTime, 0.0);
    }
}
