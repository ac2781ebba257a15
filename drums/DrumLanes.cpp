/*
 * Translates between drum lanes, their MIDI notes and their display names, using tables indexed by
 * lane.
 */
#include "drums/DrumLanes.h"

#include <array>

namespace qm::drums
{
    namespace
    {
        // The order must match the lanes enum: index 4, closedHat, holds 42.
        constexpr std::array<int, numLanes> laneNotes { 36, 38, 37, 39, 42, 46, 45, 47, 50, 49, 51 };
    }

    int noteForLane (int lane)
    {
        jassert (lane >= 0 && lane < numLanes);
        // Where the assertion is compiled out, a bad lane is clamped, so 12 gives the ride's 51.
        return laneNotes[(size_t) juce::jlimit (0, numLanes - 1, lane)];
    }

    std::optional<int> laneForNote (int note)
    {
        for (int lane = 0; lane < numLanes; ++lane)
            if (laneNotes[(size_t) lane] == note)
                return lane;

        return std::nullopt;
    }

    juce::String laneName (int lane)
    {
        static const char* const names[] { "Kick", "Snare", "Rim", "Clap", "Closed hat", "Open hat",
                                           "Low tom", "Mid tom", "High tom", "Crash", "Ride" };
        return juce::isPositiveAndBelow (lane, numLanes) ? juce::String (names[lane]) : juce::String();
    }
}
