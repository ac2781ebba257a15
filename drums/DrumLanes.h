#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace qm::drums
{
    /** The eleven drum lanes, in the order used everywhere: Kick, Snare, Rim, Clap, Closed hat,
        Open hat, Low tom, Mid tom, High tom, Crash, Ride. */
    constexpr int numLanes = 11;

    /** Lane indices by name: drums::lanes::snare is 1. */
    namespace lanes
    {
        enum : int { kick = 0, snare, rim, clap, closedHat, openHat, lowTom, midTom, highTom, crash, ride };
    }

    /** MIDI note of a lane; the lane must be 0..10. */
    int noteForLane (int lane);

    /** The lane whose note this is; empty for any note that is not one of the eleven lane notes. */
    std::optional<int> laneForNote (int note);

    juce::String laneName (int lane);
}
